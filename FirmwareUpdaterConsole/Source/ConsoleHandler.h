// Step announcements, result words, information lines and error blocks of
// the console updater. Stateless; copies are interchangeable.
#pragma once

#include <string>

class ConsoleHandler
{
public:
    void ShowFunctionMessage(std::string text) const;
    // 0 "Success", -1 "Fail", 1 "Valid", -2 "Invalid"; other values write nothing.
    void ShowFunctionResult(int result) const;
    void ShowInfoMessage(std::string text) const;
    // To standard error.
    void ShowFailureMessage(std::string text) const;
};
