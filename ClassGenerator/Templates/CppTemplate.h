// Wrapper class for the features of one camera, written by LorixClassGenerator.
#ifndef ### HEADER_FILE_MACRO_NAME ###
#define ### HEADER_FILE_MACRO_NAME ###

#include "LorixCPP/LorixCPP.h"

#include <string>

// The names the class declares are kept free of the macros of headers included before this one
// (GLib's ABS, <sys/time.h>'s timeradd, ...); after the class those macros hold again.
### PUSH_MACROS ###

class ### CLASS_NAME ### : public KPX::LrxAPI::Camera
{
public:
    typedef KPX::LrxAPI::shared_ptr<### CLASS_NAME ###> Ptr;

    // Binds the wrapper to a camera that the system lists (LorixSystem::GetCameras,
    // GetCameraByID or OpenCameraByID): the two objects share that camera.
    explicit ### CLASS_NAME ### (const KPX::LrxAPI::CameraPtr& pCamera) : KPX::LrxAPI::Camera (pCamera) {}

    ### ENUM_DECLARATIONS ###
    ### METHOD_DECLARATIONS ###

private:
    ### VARIABLE_DECLARATIONS ###
};

### POP_MACROS ###

#endif
