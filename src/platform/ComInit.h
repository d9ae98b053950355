#pragma once

namespace pelm {

// Linux has no COM; owners still pair their start-up and clean-up, and code that asks whether its own
// call did the initialisation gets the same answer Windows would give: only the first call of a thread.
class ComInit {
public:
    // True when this call initialised the calling thread.
    static bool initialise();
    static void uninitialise();
    static int depth(); // for tests
};

// Initialises for the lifetime of the object and undoes it only when this object did it.
class ComScope {
public:
    ComScope()
        : m_initialised(ComInit::initialise())
    {
    }
    ~ComScope()
    {
        if (m_initialised)
            ComInit::uninitialise();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool initialisedHere() const { return m_initialised; }

private:
    bool m_initialised;
};

} // namespace pelm
