/*
 * Builds exception texts of the form "kind : description" and formats messages in a 512-byte
 * buffer, which cuts longer ones to 511 characters.
 */
#include "NodeExceptions.h"

#include <cstdarg>
#include <cstdio>

namespace GenICam {

GenericException::GenericException(const char* kind, const gcstring& description)
    : mDescription(description), mWhat(gcstring(kind) + " : " + description)
{
}

gcstring FormatMessage(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

} // namespace GenICam
