#pragma once

#include <QString>
#include <cstdint>

// One relay to switch, built for a single switching of the access-control or entry-control lights.
struct WebRelayConfigClass {
    QString IPAddress = QStringLiteral("0.0.0.0");
    bool NormallyOpen = true;
    int32_t RelayNumber = 1; // 0 a single-relay box, 1 to 16 the numbered relays
    QString TriggerType = QStringLiteral("RED"); // the light at which the relay is active

    // 1 to make the relay active, 0 to release it, for the given light.
    int32_t StateFor(const QString& lightState) const
    {
        const bool triggered = TriggerType == lightState;
        return NormallyOpen == triggered ? 1 : 0;
    }
};
