/*
 * Compiles the included description text in and returns a pointer to it.
 */
#include "SupervisorDescription.h"

#include "kSupervisorDescription.inc"

namespace lrx {

const char* SupervisorDescriptionText()
{
    return kSupervisorDescription;
}

} // namespace lrx
