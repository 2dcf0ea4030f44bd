#include "PasswordInput.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <cstddef>
#include <iostream>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings from before echo was turned off, for the signal
// handler: written before the handler is installed, read only by it.
termios g_SavedTerminal;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_PreviousActions[sizeof(kEndingSignals) / sizeof(kEndingSignals[0])];

// A signal that ends the program while echo is off: echo on again,
// then the signal's previous action. Only async-signal-safe calls.
void RestoreEchoAndRaise(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_SavedTerminal);
    for (std::size_t i = 0; i < sizeof(kEndingSignals) / sizeof(kEndingSignals[0]); ++i) {
        if (kEndingSignals[i] == signal)
            ::sigaction(signal, &g_PreviousActions[i], nullptr);
    }
    ::raise(signal);
}

// Turns the terminal's echo off for the object's life, also when a signal
// ends the program meanwhile; does nothing when standard input is no terminal.
class EchoOff
{
public:
    EchoOff() : m_bChanged(false)
    {
        if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &m_Saved) != 0)
            return;
        g_SavedTerminal = m_Saved;
        struct sigaction action = {};
        action.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < sizeof(kEndingSignals) / sizeof(kEndingSignals[0]); ++i)
            ::sigaction(kEndingSignals[i], &action, &g_PreviousActions[i]);
        termios quiet = m_Saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_bChanged = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!m_bChanged)
            RestoreActions();
    }
    ~EchoOff()
    {
        if (m_bChanged) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_Saved);
            RestoreActions();
            std::cerr << std::endl;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Interactive() const { return m_bChanged; }

private:
    static void RestoreActions()
    {
        for (std::size_t i = 0; i < sizeof(kEndingSignals) / sizeof(kEndingSignals[0]); ++i)
            ::sigaction(kEndingSignals[i], &g_PreviousActions[i], nullptr);
    }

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
