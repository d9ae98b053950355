#include "support/ScopedEnvironment.h"

#include <QtGlobal>

namespace testsupport {

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, so a variable set twice gets its first saved value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first, *it->second);
        else
            qunsetenv(it->first);
    }
}

void ScopedEnvironment::set(const char* name, const QString& value)
{
    m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value.toUtf8());
}

} // namespace testsupport
