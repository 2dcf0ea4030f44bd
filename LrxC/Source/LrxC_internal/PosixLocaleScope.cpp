/*
 * Gives the thread a locale object of its own and detaches it before freeing it.
 */
#include "PosixLocaleScope.h"

namespace lrx {

PosixLocaleScope::PosixLocaleScope() : mLocale(newlocale(LC_ALL_MASK, "POSIX", locale_t(0)))
{
    if (mLocale)
        uselocale(mLocale);
}

PosixLocaleScope::~PosixLocaleScope()
{
    if (!mLocale)
        return;
    uselocale(LC_GLOBAL_LOCALE);
    freelocale(mLocale);
}

} // namespace lrx
