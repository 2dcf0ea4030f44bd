/*
 * Passes the arguments on and returns the result as exit code.
 */
#include "ConsoleCommandLine.h"
#include "KPX/System/StaticData.h"

int main(int argc, char** argv)
{
    return RunConsoleCommandLine(argc, argv);
}
