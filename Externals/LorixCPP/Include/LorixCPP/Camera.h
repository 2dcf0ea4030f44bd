// One camera as the system lists it. A camera object stands for one camera ID
// while the system is started; its features exist while it is open.
// Thread-safe.
#pragma once

#include "LorixCPP/FeatureContainer.h"
#include "LorixCPP/Types.h"

#include <memory>

namespace KPX {
namespace LrxAPI {

class CameraImpl;
class SystemImpl;

class LRXCPP_API Camera : public FeatureContainer
{
public:
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // eAccessMode: LrxAccessModeFull (1) or another LrxAccessModes value.
    // Opening an open camera answers LrxErrorInvalidCall; closing a closed one
    // LrxErrorDeviceNotOpen.
    virtual LrxErrorType Open(LrxAccessModeType eAccessMode);
    virtual LrxErrorType Close();

    // Texts in two calls (see Feature.h).
    LrxErrorType GetID(char* pID, unsigned int& nSize) const;
    LrxErrorType GetName(char* pName, unsigned int& nSize) const;
    LrxErrorType GetSerialNumber(char* pSerial, unsigned int& nSize) const;
    LrxErrorType GetInterfaceID(char* pInterfaceID, unsigned int& nSize) const;
    // 1 IIDC, 2 GigE Vision, 3 USB3 Vision, 4 Camera Link, 5 CSI-2, 0 unknown.
    LrxErrorType GetInterfaceType(LrxInterfaceType& eInterfaceType) const;

    CameraImpl& Impl() const { return *m_pImpl; }

protected:
    // Binds an object of a class derived from Camera (such as the wrapper class
    // that LorixClassGenerator writes) to the camera that pCamera stands for:
    // both objects then act on that one camera and share its state (open or
    // closed, features), and either may go first. Without a camera every call
    // answers LrxErrorInvalidHandle.
    explicit Camera(const CameraPtr& pCamera);

    LrxErrorType ListFeatures(std::vector<FeaturePtr>& features) override;
    LrxErrorType FindFeature(const char* pName, FeaturePtr& pFeature) override;

private:
    friend class SystemImpl;
    // Made by the system only; takes ownership of pImpl.
    explicit Camera(CameraImpl* pImpl);

    std::shared_ptr<CameraImpl> m_pImpl;
};

} // namespace LrxAPI
} // namespace KPX
