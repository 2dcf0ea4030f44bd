/*
 * Holds what the console examples share: starting the API, listing cameras, describing one as text
 * and framing the output. RunConsoleExample prints the banner and calls the example's function,
 * which can use StartAndListCameras and then DescribeCamera. After a successful listing the caller
 * has to shut the API down.
 */
#include "CameraText.h"

#include <iostream>
#include <sstream>

namespace KPX {
namespace LrxAPI {
namespace Examples {

std::string DescribeCamera(const CameraPtr& camera)
{
    LrxErrorType code = LrxErrorSuccess;
    std::ostringstream out;
    const std::string name = ReadText([&](char* b, unsigned int& s) { return camera->GetName(b, s); }, code);
    // Each text is judged by its own code, so a failed read shows as, for example, <error -3> in
    // its line and the other lines still appear.
    out << "/// Camera Name    : " << (code == LrxErrorSuccess ? name : ErrorText(code)) << "\n";
    const std::string id = ReadText([&](char* b, unsigned int& s) { return camera->GetID(b, s); }, code);
    out << "/// Camera ID      : " << (code == LrxErrorSuccess ? id : ErrorText(code)) << "\n";
    const std::string serial = ReadText([&](char* b, unsigned int& s) { return camera->GetSerialNumber(b, s); }, code);
    out << "/// Serial Number  : " << (code == LrxErrorSuccess ? serial : ErrorText(code)) << "\n";
    const std::string interfaceId =
        ReadText([&](char* b, unsigned int& s) { return camera->GetInterfaceID(b, s); }, code);
    out << "/// @ Interface ID : " << (code == LrxErrorSuccess ? interfaceId : ErrorText(code)) << "\n";
    return out.str();
}

std::string ErrorText(LrxErrorType code)
{
    return "<error " + std::to_string(code) + ">";
}

bool StartAndListCameras(std::vector<CameraPtr>& cameras)
{
    LorixSystem& system = LorixSystem::GetInstance();
    LrxErrorType code = system.Startup();
    if (code != LrxErrorSuccess) {
        std::cout << "Could not start system. Error code: " << code << "\n";
        return false;
    }
    unsigned int count = 0;
    code = system.GetCameras(nullptr, count);
    // The first call gives the count; the vector needs that many null pointers for the second call
    // to fill.
    cameras.assign(count, CameraPtr());
    if (code == LrxErrorSuccess && count > 0)
        code = system.GetCameras(cameras.data(), count);
    if (code != LrxErrorSuccess) {
        std::cout << "Could not list cameras. Error code: " << code << "\n";
        system.Shutdown();
        return false;
    }
    // The second call can lower count, and the entries beyond it would stay null.
    cameras.resize(count);
    return true;
}

int RunConsoleExample(int argc, const char* banner, bool (*print)())
{
    std::cout << "\n" << banner;
    if (argc > 1)
        std::cout << "No parameters expected. Execution will not be affected by the provided parameter(s).\n\n";
    // The result is not used: the exit code is 0 even when print returns false, and a failure
    // shows in the output alone.
    print();
    std::cout << "\n";
    return 0;
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
