// Wrapper class for the features of one camera, written by LorixClassGenerator.
#ifndef ### HEADER_FILE_MACRO_NAME ###
#define ### HEADER_FILE_MACRO_NAME ###

#include "LorixCPP/LorixCPP.h"

#include <string>

class ### CLASS_NAME ### : public KPX::LrxAPI::Camera
{
public:
    typedef KPX::LrxAPI::shared_ptr<### CLASS_NAME ###> Ptr;

    explicit ### CLASS_NAME ### (KPX::LrxAPI::CameraImpl* pImpl) : KPX::LrxAPI::Camera (pImpl) {}

    ### ENUM_DECLARATIONS ###
    ### METHOD_DECLARATIONS ###

private:
    ### VARIABLE_DECLARATIONS ###
};

#endif
