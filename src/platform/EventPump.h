#pragma once

#include <functional>

namespace pelm {

// Lets pending window and socket events run while the caller waits on the GUI thread.
void processMessages();

// Runs the call on the GUI thread and returns when it has run; on the GUI thread itself it runs at once.
// Without an application object it runs on the calling thread.
void runOnGuiThreadBlocking(const std::function<void()>& call);

bool isGuiThread();

// Pumps events until the condition holds or the time runs out, checking every pollMs. Answers the condition.
bool waitPumping(const std::function<bool()>& condition, int timeoutMs, int pollMs = 100);

} // namespace pelm
