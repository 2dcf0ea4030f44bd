// The text of the exception being handled: ToString() of a library
// exception, what() of a standard one, else the fallback.
#pragma once

#include "KPX/System/Exception.h"

#include <exception>
#include <string>

// The fallbacks of the steps that list cameras and stop the API.
inline constexpr char kCameraStepFallback[] = "Unknown exception with receiving device list";
inline constexpr char kStopFallback[] = "Unknown exception during stopping Lorix";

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
