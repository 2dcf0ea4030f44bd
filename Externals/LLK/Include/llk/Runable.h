// A work item that some thread runs.
#pragma once

namespace llk {

// Not reference counted: whoever holds an item deletes it (the buffer producer after running it).
class Runable
{
public:
    virtual ~Runable() = default;
    // Performs the item's work on the thread that runs it.
    virtual void Run() = 0;
};

} // namespace llk
