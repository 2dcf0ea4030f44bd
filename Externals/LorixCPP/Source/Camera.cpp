/*
 * Passes each call on a camera to the CameraImpl behind it and answers LrxErrorInvalidHandle when
 * there is none. The identity getters read the description given at construction, so they work on
 * a closed camera too. Listing and finding features need the session that Open creates and Close
 * removes, and answer LrxErrorDeviceNotOpen without one.
 */
#include "LorixCPP/Camera.h"

#include "CameraImpl.h"
#include "CameraSession.h"
#include "Guarded.h"
#include "SystemImpl.h"
#include "TwoCall.h"

namespace KPX {
namespace LrxAPI {

Camera::Camera(CameraImpl* pImpl) : m_pImpl(pImpl) {}

Camera::Camera(const CameraPtr& pCamera)
{
    // Both objects then refer to the same CameraImpl, so opening or closing through one shows in
    // the other.
    if (pCamera)
        m_pImpl = pCamera->m_pImpl;
}

Camera::~Camera() = default;

LrxErrorType Camera::Open(LrxAccessModeType eAccessMode)
{
    return Guarded([&]() -> LrxErrorType {
        if (!m_pImpl)
            return LrxErrorInvalidHandle;
        if (!SystemImpl::Instance().IsStarted())
            return LrxErrorNotStarted;
        return m_pImpl->Open(eAccessMode);
    });
}

LrxErrorType Camera::Close()
{
    return Guarded([&]() -> LrxErrorType {
        if (!m_pImpl)
            return LrxErrorInvalidHandle;
        // Unlike Open, this does not ask whether the API is started: CameraImpl::Close itself
        // answers LrxErrorDeviceNotOpen when there is no session.
        return m_pImpl->Close();
    });
}

LrxErrorType Camera::GetID(char* pID, unsigned int& nSize) const
{
    if (!m_pImpl)
        return LrxErrorInvalidHandle;
    return CopyText(m_pImpl->Description().id, pID, nSize);
}

LrxErrorType Camera::GetName(char* pName, unsigned int& nSize) const
{
    if (!m_pImpl)
        return LrxErrorInvalidHandle;
    return CopyText(m_pImpl->Description().name, pName, nSize);
}

LrxErrorType Camera::GetSerialNumber(char* pSerial, unsigned int& nSize) const
{
    if (!m_pImpl)
        return LrxErrorInvalidHandle;
    return CopyText(m_pImpl->Description().serialNumber, pSerial, nSize);
}

LrxErrorType Camera::GetInterfaceID(char* pInterfaceID, unsigned int& nSize) const
{
    if (!m_pImpl)
        return LrxErrorInvalidHandle;
    return CopyText(m_pImpl->Description().interfaceId, pInterfaceID, nSize);
}

LrxErrorType Camera::GetInterfaceType(LrxInterfaceType& eInterfaceType) const
{
    if (!m_pImpl)
        return LrxErrorInvalidHandle;
    eInterfaceType = m_pImpl->Description().interfaceType;
    return LrxErrorSuccess;
}

LrxErrorType Camera::ListFeatures(std::vector<FeaturePtr>& features)
{
    return Guarded([&]() -> LrxErrorType {
        if (!m_pImpl)
            return LrxErrorInvalidHandle;
        // The local pointer keeps the session and its feature list alive if another thread closes
        // the camera meanwhile.
        std::shared_ptr<CameraSession> session = m_pImpl->Session();
        if (!session)
            return LrxErrorDeviceNotOpen;
        features = session->Features();
        return LrxErrorSuccess;
    });
}

LrxErrorType Camera::FindFeature(const char* pName, FeaturePtr& pFeature)
{
    return Guarded([&]() -> LrxErrorType {
        if (!m_pImpl)
            return LrxErrorInvalidHandle;
        std::shared_ptr<CameraSession> session = m_pImpl->Session();
        if (!session)
            return LrxErrorDeviceNotOpen;
        FeaturePtr found = session->Find(pName);
        if (!found)
            return LrxErrorNotFound;
        // Written only on a hit, so a failed search leaves the caller's pointer as it was.
        pFeature = found;
        return LrxErrorSuccess;
    });
}

} // namespace LrxAPI
} // namespace KPX
