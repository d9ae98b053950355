#include "platform/ComInit.h"

namespace pelm {

namespace {
    thread_local int t_depth = 0;
}

bool ComInit::initialise()
{
    // A call that finds the thread initialised did nothing, and its owner will not undo it.
    if (t_depth > 0)
        return false;
    t_depth = 1;
    return true;
}

void ComInit::uninitialise()
{
    if (t_depth > 0)
        --t_depth;
}

int ComInit::depth()
{
    return t_depth;
}

} // namespace pelm
