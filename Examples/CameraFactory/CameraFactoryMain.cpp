// The camera factory example program.
#include "FindCameras.h"

#include <iostream>

int main(int argc, char* argv[])
{
    (void)argv;
    std::cout << "\n";
    std::cout << "///////////////////////////////////////\n";
    std::cout << "/// Lorix API CameraFactory Example ///\n";
    std::cout << "///////////////////////////////////////\n\n";
    if (argc > 1)
        std::cout << "No parameters expected. Execution will not be affected by the provided parameter(s).\n\n";
    KPX::LrxAPI::Examples::FindCameras::Print();
    std::cout << "\n";
    return 0;
}
