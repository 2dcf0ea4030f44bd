// Wrapper class for the features of one camera, written by LorixClassGenerator.
#ifndef ### HEADER_FILE_MACRO_NAME ###
#define ### HEADER_FILE_MACRO_NAME ###

#include "LorixCPP/LorixCPP.h"

#include <string>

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

#endif
