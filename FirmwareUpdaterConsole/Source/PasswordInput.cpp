#include "PasswordInput.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {
KPX::System::_StaticDataInitializer staticDataInitializer;

// Turns the terminal's echo off for the object's life; does nothing when
// standard input is no terminal.
class EchoOff
{
public:
    EchoOff() : m_bChanged(false)
    {
        if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &m_Saved) == 0) {
            termios quiet = m_Saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            m_bChanged = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_bChanged) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_Saved);
            std::cerr << std::endl;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Interactive() const { return m_bChanged; }

private:
    termios m_Saved;
    bool m_bChanged;
};
} // namespace

void ReadPasswordsFromInput(std::vector<std::string>& passwords, std::istream& input)
{
    for (std::string& password : passwords) {
        if (password != "-") {
            continue;
        }
        std::string line;
        if (&input == &std::cin) {
            EchoOff echo;
            if (echo.Interactive()) {
                std::cerr << "Password: " << std::flush;
            }
            std::getline(input, line);
        } else {
            std::getline(input, line);
        }
        if (input.fail() && line.empty()) {
            throw KPX::System::Exception("Could not read password from standard input");
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        password = line;
    }
}
