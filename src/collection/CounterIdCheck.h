#pragma once

#include <QString>

namespace pelm {

// Counter ids come from sensors and from "PelmPull.xml". Before one becomes part of a path it must pass
// the file store's id check (not empty, no "/" or "\", no "..", no control character). The records keep
// whatever the file holds; the check belongs to the code that builds the path.
bool isPathSafeCounterId(const QString& id);

} // namespace pelm
