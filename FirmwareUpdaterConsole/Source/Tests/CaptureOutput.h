// Captures what the code under test writes to std::cout and std::cerr, and
// feeds std::cin, for the object's life.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class CaptureOutput
{
public:
    // An empty input, the default, puts std::cin at end of file at once, so code that prompts gets
    // end of input instead of waiting on the terminal.
    explicit CaptureOutput(const std::string& input = std::string())
        : m_In(input),
          m_OldOut(std::cout.rdbuf(m_Out.rdbuf())),
          m_OldErr(std::cerr.rdbuf(m_Err.rdbuf())),
          m_OldIn(std::cin.rdbuf(m_In.rdbuf()))
    {
    }
    ~CaptureOutput()
    {
        // Runs before the member buffers are destroyed; otherwise std::cout would be left writing
        // into a dead buffer.
        std::cout.rdbuf(m_OldOut);
        std::cerr.rdbuf(m_OldErr);
        std::cin.rdbuf(m_OldIn);
        std::cin.clear();
    }
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    std::string Out() const { return m_Out.str(); }
    std::string Err() const { return m_Err.str(); }

private:
    // Declared ahead of the saved pointers because members are initialised in declaration order:
    // the buffers must exist before the streams are redirected to them.
    std::ostringstream m_Out;
    std::ostringstream m_Err;
    std::istringstream m_In;
    std::streambuf* m_OldOut;
    std::streambuf* m_OldErr;
    std::streambuf* m_OldIn;
};
