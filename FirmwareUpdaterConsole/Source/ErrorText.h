// The text of the exception being handled: ToString() of a library
// exception, what() of a standard one, else the fallback.
#pragma once

#include "KPX/System/Exception.h"

#include <exception>
#include <string>

inline std::string CurrentErrorText(const std::string& fallback)
{
    try {
        throw;
    } catch (const KPX::System::Exception& e) {
        return e.ToString();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return fallback;
    }
}
