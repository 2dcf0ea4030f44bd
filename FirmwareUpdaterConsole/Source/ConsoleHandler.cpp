/*
 * Writes progress to standard output and errors to standard error, composing each text before it
 * is sent. ShowFunctionMessage leaves its line open, and ShowFunctionResult completes it: "Stop"
 * followed by result 0 reads "--> Stop...Success".
 */
#include "ConsoleHandler.h"

#include <iostream>
#include <sstream>

void ConsoleHandler::ShowFunctionMessage(std::string text) const
{
    std::ostringstream line;
    line << "--> " << text << "...";
    std::cout << line.str();
}

void ConsoleHandler::ShowFunctionResult(int result) const
{
    const char* word = nullptr;
    switch (result) {
    case 0: word = "Success"; break;
    case -1: word = "Fail"; break;
    case 1: word = "Valid"; break;
    case -2: word = "Invalid"; break;
    default: return;
    }
    std::cout << word << std::endl;
}

void ConsoleHandler::ShowInfoMessage(std::string text) const
{
    std::ostringstream line;
    line << "    " << text << "...";
    std::cout << line.str();
}

void ConsoleHandler::ShowFailureMessage(std::string text) const
{
    std::ostringstream block;
    block << "\n*** Error..." << text << "...\n";
    std::cerr << block.str() << std::endl << std::endl;
}
