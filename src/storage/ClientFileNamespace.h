#pragma once

namespace pelm {

// Client files declare the "Brindlecot" prefix with the same namespace as the settings files; no reader
// looks at it.
inline constexpr const char* ClientFileNamespace = "http://www.brindlecot.com/PelmConfig";

} // namespace pelm
