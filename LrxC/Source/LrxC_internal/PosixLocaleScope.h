// Switches the calling thread to the POSIX locale for its lifetime, so that numbers in settings
// documents always carry "." whatever the process's locale; back to the global locale at the end,
// also when an exception passes. Without a locale object the thread's locale stays as it is.
#pragma once

#include <locale.h>

namespace lrx {

class PosixLocaleScope
{
public:
    PosixLocaleScope();
    ~PosixLocaleScope();
    PosixLocaleScope(const PosixLocaleScope&) = delete;
    PosixLocaleScope& operator=(const PosixLocaleScope&) = delete;

private:
    locale_t mLocale;
};

} // namespace lrx
