// Text of one log line, apart so that it can be checked without a clock.
#pragma once

#include <ctime>
#include <string>

namespace KPX {
namespace Tools {

// "YYYY-MM-DD hh:mm:ss.uuuuuu: message\n"; the fraction is left out on a
// whole second. The message is taken up to its first NUL.
std::string FormatLogLine(const std::tm& localTime, long microseconds, const std::string& message);

} // namespace Tools
} // namespace KPX
