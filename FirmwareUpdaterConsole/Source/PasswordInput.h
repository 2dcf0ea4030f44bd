// Passwords given as "-" on the command line are read from standard input,
// one line each, so that they appear neither in the process list nor on the
// screen.
#pragma once

#include <istream>
#include <string>
#include <vector>

// Replaces every "-" entry by the next line of `input` (without its line
// end). When `input` is the terminal, echo is off while a line is typed and
// the prompt goes to standard error. Throws KPX::System::Exception when the
// input ends before a line was read.
void ReadPasswordsFromInput(std::vector<std::string>& passwords, std::istream& input);
