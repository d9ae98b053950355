#pragma once

#include <QString>

// Number-to-name tables shared by every subsystem.
QString ApplicationTypeToString(int type);
QString MessageStatusToString(int state);
QString ClientTypeToString(int type);

// Application types this program uses.
namespace ApplicationType {
constexpr int Global = -1;
constexpr int Push = 0;
constexpr int Pull = 2;
constexpr int Control = 3;
constexpr int PelmView = 14;
}

// Client and device types this program uses.
namespace ClientType {
constexpr int OptexAIO = 13;
constexpr int WebRelayDevice = 16;
}
