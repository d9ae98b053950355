/*
 * Turns application, message-status and client type numbers into display names by indexing fixed
 * tables of names; each function checks the range first and answers a fallback text for any number
 * outside it.
 */
#include "core/NameTables.h"

#include <array>

// The table starts at type -1, so the index is type + 1: -1 gives "PelmGlobal", and 14 reads
// names[15], "PelmView".
QString ApplicationTypeToString(int type)
{
    // Type 11 is kept for a family member that this program never talks to.
    static const std::array<const char*, 21> names = { "PelmGlobal", "PelmPush", "PelmSend", "PelmPull",
        "PelmControl", "PelmWatchdog", "PelmFaker", "Reporting", "P-Video", "PelmHelper", "PelmPullLite", "Weather",
        "PelmReserved", "PPushLite", "KDVViewer", "PelmView", "StatusReporting", "KDVCollector", "PelmPOS",
        "WebReporting", "PelmTemp" };
    // Only types -1 to 19 are looked up; any other number answers "unknown".
    if (type < -1 || type > 19)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[size_t(type + 1)]);
}

QString MessageStatusToString(int state)
{
    static const std::array<const char*, 5> names = { "Incomplete", "Queued", "Processed", "Fail",
        "Not Authorised" };
    // An out-of-range status answers an empty string, not "unknown".
    if (state < 0 || state > 4)
        return QString();
    return QString::fromLatin1(names[size_t(state)]);
}

QString ClientTypeToString(int type)
{
    static const std::array<const char*, 28> names = { "any", "FootFall Microcomm", "Brickstream Clarity",
        "PointSix Manager", "Brindlecot Client", "Irisys Gazelle", "FootFall Microcomm (Email)", "Pelm Video",
        "PelmSend", "Watchdog Client", "P-Control", "Weather", "Dadadozu", "Optex AIO", "Mobotix (Email)",
        "Database Counter", "WebRelay Device", "Eurecam", "Delopt", "Xovis", "Bio Device", "BEA Device",
        "Irisys Vector", "BrightSign", "Scala Player", "Brindlecot Heartbeat", "Vega ANPR", "Milesight" };
    // Types map one to one onto the names, so 13 gives "Optex AIO".
    if (type < 0 || type > 27)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[size_t(type)]);
}
