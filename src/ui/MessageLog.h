#pragma once

#include <QString>
#include <functional>

// The message log window, reached from the parts of the program below the shell (the reports window
// switching its relays, say): the log installs itself as the handler when it is created. Without a handler
// (no log window, as in a test that does not ask) a message goes nowhere.
namespace pelm {

using MessageLogHandler = std::function<void(const QString& text)>;
// Adds the text to the log and shows the log.
void addToMessageLog(const QString& text);
void setMessageLogHandler(MessageLogHandler handler);

} // namespace pelm
