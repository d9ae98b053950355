#pragma once

#include <QString>
#include <cstdint>

// The last status document read from a web relay box. Every read and every switch starts from the reset
// values, so after a failed read, and after any switch, the relays read 0.
class WebRelayStateClass {
public:
    WebRelayStateClass() { Reset(); }

    // Numbers 0, texts "0.0".
    void Reset();

    int32_t Input1State;
    int32_t Input2State;
    int32_t Input3State;
    int32_t Input4State;
    int32_t Relay1State;
    int32_t Relay2State;
    int32_t Relay3State;
    int32_t Relay4State;
    float HighTime1;
    float HighTime2;
    int32_t Count1;
    int32_t Count2;
    int32_t Count3;
    int32_t Count4;
    QString ExtVar0;
    QString ExtVar1;
    QString ExtVar2;
    QString ExtVar3;
    QString ExtVar4;
    QString SerialNumber;
    int32_t Time;
};
