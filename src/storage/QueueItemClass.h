#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QStringList>
#include <vector>

// One queued message, incoming or outgoing.
class QueueItemClass {
public:
    QStringList Message; // the message document, one entry per line
    double MessageTimeStamp = pelm::now().value();
    int Attempt = 1;
    double LastAttemptTime = 0;
    int MessageStatus = 1;
    QString MessageKey; // the database row's key; in the file store the full path of the queue file
};

using QueueItemList = std::vector<QueueItemClass>;
