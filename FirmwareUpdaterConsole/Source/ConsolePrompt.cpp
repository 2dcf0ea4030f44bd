/*
 * Takes standard input one character at a time, so typing "ok y" writes the prompt three times
 * before the y counts.
 */
#include "ConsolePrompt.h"

#include "KPX/System/StaticData.h"

#include <iostream>

bool ReadConfirmation()
{
    for (;;) {
        std::cout << ">> " << std::flush;
        char answer = 0;
        if (!(std::cin >> answer)) {
            std::cout << std::endl;
            return false;
        }
        if (answer == 'y' || answer == 'Y') {
            return true;
        }
        if (answer == 'n' || answer == 'N') {
            return false;
        }
    }
}
