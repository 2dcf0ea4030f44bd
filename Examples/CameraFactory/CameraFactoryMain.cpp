// The camera factory example program.
#include "CameraText.h"
#include "FindCameras.h"

int main(int argc, char* argv[])
{
    (void)argv;
    // Print can be passed as a plain function pointer because it is static. Only argc goes along:
    // arguments are counted for the notice and their text is not read.
    return KPX::LrxAPI::Examples::RunConsoleExample(argc,
                                                    "///////////////////////////////////////\n"
                                                    "/// Lorix API CameraFactory Example ///\n"
                                                    "///////////////////////////////////////\n\n",
                                                    &KPX::LrxAPI::Examples::FindCameras::Print);
}
