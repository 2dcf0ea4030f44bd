// The list cameras example program.
#include "CameraText.h"
#include "ListCameras.h"

int main(int argc, char* argv[])
{
    (void)argv;
    // Only the argument count is handed on, as the arguments' text plays no part. Print can be
    // passed as a plain function pointer because it is static.
    return KPX::LrxAPI::Examples::RunConsoleExample(argc,
                                                    "//////////////////////////////////////\n"
                                                    "/// Lorix API List Cameras Example ///\n"
                                                    "//////////////////////////////////////\n\n",
                                                    &KPX::LrxAPI::Examples::ListCameras::Print);
}
