/*
 * Holds one process-wide log handler in a function-local static; a message sent while no handler
 * is set is dropped.
 */
#include "ui/MessageLog.h"

namespace pelm {

namespace {
    MessageLogHandler& handlerSlot()
    {
        static MessageLogHandler handler;
        return handler;
    }
}

void addToMessageLog(const QString& text)
{
    if (handlerSlot())
        handlerSlot()(text);
}

void setMessageLogHandler(MessageLogHandler handler) { handlerSlot() = std::move(handler); }

} // namespace pelm
