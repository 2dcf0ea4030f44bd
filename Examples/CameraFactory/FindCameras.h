// Finds each listed camera again by its ID and opens it, the way a camera
// factory hands out camera objects, and prints what it found.
#pragma once

namespace KPX {
namespace LrxAPI {
namespace Examples {

class FindCameras
{
public:
    // Starts the API, prints the cameras found by ID, shuts the API down;
    // false when the API could not start or list.
    static bool Print();
};

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
