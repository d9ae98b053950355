/*
 * Holds the part every back-end shares: the constructor fixes the owner value, application type
 * and minimum log level from the global settings, and RaiseEvent hands each event to the owner's
 * callback first.
 */
#include "storage/IDataHandler.h"

#include "storage/GlobalSettings.h"

IDataHandler::IDataHandler(const QString& configurationFolder, int ownerValue, int applicationType)
    : OwnerValue(ownerValue)
    , MinimumLogLevel(pelm::readMinimumLogLevel(configurationFolder))
    , ApplicationType(applicationType)
{
}

IDataHandler::~IDataHandler() = default;

bool IDataHandler::RaiseEvent(int code, int level, int subCode, const QString& message, const QString& source)
{
    if (EventCallback) {
        try {
            EventCallback(this, OwnerValue, level, code, subCode, message, source);
        } catch (...) {
            // An owner's callback must not stop the event from being stored.
        }
    }
    // Answered whether or not a callback is set or threw, so storing depends on the level alone.
    return IsLogLevelEnabled(level);
}
