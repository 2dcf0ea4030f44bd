#include "ConsoleCommandLine.h"
#include "KPX/System/StaticData.h"

namespace {
KPX::System::_StaticDataInitializer staticDataInitializer;
}

int main(int argc, char** argv)
{
    return RunConsoleCommandLine(argc, argv);
}
