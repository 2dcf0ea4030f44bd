#include "CameraProxy.h"

#include "Aggregate.h"
#include "Producer.h"
#include "llk/String.h"

namespace lrx {

namespace {

constexpr DEVICE_ACCESS_FLAGS kConfigurationAccess = 1000;

} // namespace

cCameraProxy* cCameraProxy::New(cInterfaceProxy*, llk::cString* id, cAggregate* aggregate, IF_HANDLE handle,
                                uint32_t accessMode, int32_t* code)
{
    int32_t result = 7;
    cCameraProxy* proxy = llk::tFactory::Make<cCameraProxy>([&](cCameraProxy* p) -> uint32_t {
        if (id == nullptr || aggregate == nullptr || aggregate->Producer() == nullptr || handle == nullptr)
            return llk::kNoMemory;
        p->pProxy::Init(aggregate->Global(), id, aggregate);
        result = p->Open(handle, id->Text(), accessMode, aggregate->InterfaceKind());
        return result == 0 ? llk::kOK : llk::kNoMemory;
    });
    if (code != nullptr)
        *code = proxy != nullptr ? 0 : result;
    return proxy;
}

int32_t cCameraProxy::Open(IF_HANDLE handle, const char* id, uint32_t accessMode, uint32_t interfaceKind)
{
    cProducer* producer = Aggregate()->Producer();
    int32_t code = 0;
    switch (accessMode) {
    case 1:
    case 8:
        if (!producer->IFOpenDevice(handle, id, DEVICE_ACCESS_CONTROL, &mDevice, &code) &&
            code == GC_ERR_NOT_IMPLEMENTED)
            producer->IFOpenDevice(handle, id, DEVICE_ACCESS_EXCLUSIVE, &mDevice, &code);
        break;
    case 2:
        producer->IFOpenDevice(handle, id, DEVICE_ACCESS_READONLY, &mDevice, &code);
        break;
    case 4:
        if (interfaceKind != kInterfaceGEV)
            return 8;
        producer->IFOpenDevice(handle, id, kConfigurationAccess, &mDevice, &code);
        break;
    default:
        return 8;
    }
    if (code != 0)
        mDevice = nullptr;
    return code;
}

cCameraProxy::~cCameraProxy()
{
    if (mDevice != nullptr)
        Aggregate()->Producer()->DevClose(mDevice);
}

int32_t cCameraProxy::MarkOpen()
{
    mOpen.store(true);
    return 0;
}

int32_t cCameraProxy::Close()
{
    mOpen.store(false);
    return 0;
}

} // namespace lrx
