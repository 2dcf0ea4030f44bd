// Prints every camera the class API lists.
#pragma once

namespace KPX {
namespace LrxAPI {
namespace Examples {

class ListCameras
{
public:
    // Starts the API, prints the cameras, shuts the API down; false when the
    // API could not start or list.
    static bool Print();
};

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
