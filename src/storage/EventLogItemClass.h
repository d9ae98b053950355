#pragma once

#include "platform/Clock.h"

#include <QString>
#include <vector>

// One event of the event log as the stores read it back.
class EventLogItemClass {
public:
    int EventID = 0; // the database row's id; 0 in the file store
    int EventProcessID = -1; // application type of the program that wrote the event
    int EventCode = 0;
    int EventItem = 0; // sub-code
    int EventLevel = 5;
    QString EventMessage;
    QString EventSessionID; // the event's source
    double EventDateTime = pelm::now().value();
};

using EventLogItemList = std::vector<EventLogItemClass>;
