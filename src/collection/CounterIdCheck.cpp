/*
 * Forwards the counter-id path check to FileHandler::IsSafePathId.
 */
#include "collection/CounterIdCheck.h"

#include "storage/FileHandler.h"

namespace pelm {

bool isPathSafeCounterId(const QString& id) { return FileHandler::IsSafePathId(id); }

} // namespace pelm
