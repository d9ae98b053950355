/*
 * Reset puts every status field back to its starting value: numbers to 0, and the ExtVar texts and
 * the serial number to "0.0".
 */
#include "reporting/WebRelayStateClass.h"

void WebRelayStateClass::Reset()
{
    Input1State = Input2State = Input3State = Input4State = 0;
    Relay1State = Relay2State = Relay3State = Relay4State = 0;
    HighTime1 = HighTime2 = 0.0f;
    Count1 = Count2 = Count3 = Count4 = 0;
    const QString zero = QStringLiteral("0.0");
    ExtVar0 = ExtVar1 = ExtVar2 = ExtVar3 = ExtVar4 = zero;
    SerialNumber = zero;
    Time = 0;
}
