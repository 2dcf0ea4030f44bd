/*
 * Turns each reported progress value into one console line, keeping a step counter between calls
 * to turn the spinner.
 */
#include "FirmwareTaskObserver.h"

#include "KPX/System/StaticData.h"

#include <iostream>
#include <sstream>

FirmwareTaskObserver::FirmwareTaskObserver()
    : m_SpinnerStep(0)
{
}

void FirmwareTaskObserver::ProgressChanged(double progress)
{
    ++m_SpinnerStep;
    // Truncated toward zero; values far outside 0..1 are clamped first so the
    // conversion stays defined, and still draw the full bar.
    double scaled = progress * 100.0;
    // Written as a negation so that NaN, which fails the comparison, also becomes -1000.
    if (!(scaled > -1000.0)) {
        scaled = -1000.0;
    } else if (scaled > 1000.0) {
        scaled = 1000.0;
    }
    const int percent = static_cast<int>(scaled);

    char spinner = '|';
    // A turn takes seven calls: step 1 draws a bar, 2 and 3 a slash, 4 and 5 a dash, 6 and 7 a
    // backslash.
    if (m_SpinnerStep >= 7) {
        spinner = '\\';
        m_SpinnerStep = 0;
    } else if (m_SpinnerStep == 6) {
        spinner = '\\';
    } else if (m_SpinnerStep >= 4) {
        spinner = '-';
    } else if (m_SpinnerStep >= 2) {
        spinner = '/';
    }

    std::string bar = "|##########|";
    // Progress 0.456 gives 45 percent, so 4 cells and 6 blanks; 100 keeps the full bar.
    if (percent >= 0 && percent <= 99) {
        const int filled = percent / 10;
        bar = "|" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(10 - filled), ' ') + "|";
    }
    std::ostringstream line;
    // The carriage return without a newline lets the next call overwrite this line.
    line << "  " << spinner << " " << bar << " " << percent << "%\r";
    std::cout << line.str() << std::flush;
}

void FirmwareTaskObserver::MessageNotified(const std::string&)
{
}

bool FirmwareTaskObserver::IsAborting() const
{
    return false;
}
