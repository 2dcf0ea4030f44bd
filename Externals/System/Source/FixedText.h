// The library is built twice: with its fixed message texts, and (with
// KPX_SYSTEM_NO_TEXT) without them, where every such failure is a
// default-constructed exception reading "Unknown exception.".
#pragma once

#include "KPX/System/Exception.h"

#ifdef KPX_SYSTEM_NO_TEXT
#define KPX_SYSTEM_FAIL(text) throw ::KPX::System::Exception()
#else
#define KPX_SYSTEM_FAIL(text) throw ::KPX::System::Exception(text)
#endif
