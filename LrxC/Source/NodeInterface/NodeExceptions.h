// The exceptions of the node interface. Every failure of a node operation raises one of these
// kinds; GetDescription gives the message alone, what() the kind and the message.
#pragma once

#include "NodeTypes.h"

#include <exception>

namespace GenICam {

class GenericException : public std::exception
{
public:
    GenericException(const char* kind, const gcstring& description);
    const char* GetDescription() const noexcept { return mDescription.c_str(); }
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    gcstring mDescription;
    gcstring mWhat;
};

#define LRX_NODE_EXCEPTION(Kind)                                                                    \
    class Kind : public GenericException                                                            \
    {                                                                                               \
    public:                                                                                         \
        explicit Kind(const gcstring& description) : GenericException(#Kind, description) {}        \
    }

LRX_NODE_EXCEPTION(BadAllocException);
LRX_NODE_EXCEPTION(InvalidArgumentException);
LRX_NODE_EXCEPTION(OutOfRangeException);
LRX_NODE_EXCEPTION(PropertyException);
LRX_NODE_EXCEPTION(RuntimeException);
LRX_NODE_EXCEPTION(LogicalErrorException);
LRX_NODE_EXCEPTION(AccessException);
LRX_NODE_EXCEPTION(TimeoutException);
LRX_NODE_EXCEPTION(DynamicCastException);

#undef LRX_NODE_EXCEPTION

// printf-style message text (never a format taken from outside data).
gcstring FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace GenICam
