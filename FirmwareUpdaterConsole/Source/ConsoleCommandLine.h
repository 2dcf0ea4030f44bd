// One run of the console updater over its command line: title, parse, check,
// load the container, one operation. Returns the process's exit status: 0
// when the operation succeeded or help was shown, else -1.
#pragma once

int RunConsoleCommandLine(int argc, const char* const* argv);
