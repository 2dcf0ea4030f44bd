// The interface and device operations.
#include "CallHelpers.h"

#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/Device.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/Base/System.h"

#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

GC_ERROR BasicTransportLayer::IFClose(IF_HANDLE hIface)
{
    return Frame("Could not close interface.", [&] {
        // The owning pointer is declared before the guard, so it is destroyed after it: the
        // interface still exists when its mutex is released, even if closing drops other
        // references to it.
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        iface->Close();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                        void* pBuffer, size_t* piSize)
{
    // The return type is spelled out because the lambda returns both a constant and the result of
    // StoreFailure, and deduction would need the two to have the same type.
    return Frame("Could not get interface info.", [&]() -> GC_ERROR {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        // A null buffer is a pure size query: the size and, if wanted, the type are reported and
        // no data is copied.
        if (pBuffer == nullptr) {
            *piSize = iface->GetInfo(iInfoCmd, piType);
            return GC_ERR_SUCCESS;
        }
        const boost::shared_ptr<const Info> answer = iface->GetInfo(iInfoCmd);
        // A missing answer ends the call through a returned code, with the caller's buffer, size
        // and type left as they were.
        if (!answer) {
            // Recorded and logged, but not raised.
            const std::string text = (boost::format("Could not get interface info (%1%).") % iInfoCmd).str();
            KPX::Tools::Logger::Log(text);
            return StoreFailure(Exception(text, GC_ERR_ERROR));
        }
        answer->GetData(pBuffer, piSize);
        // The type is written after the copy, so a copy that throws leaves it unchanged.
        if (piType != nullptr)
            *piType = answer->GetDataType();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return Frame("Could not get number of devices.", [&] {
        // The output pointer is checked ahead of the handle, so a call with both wrong reports the
        // pointer.
        Required(piNumDevices, "No number of devices passed.");
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        *piNumDevices = iface->GetNumDevices();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    return Frame("Could not get device ID.", [&] {
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        // The ID is fetched and copied under one lock, so the index refers to the same device list
        // throughout.
        CopyString(iface->GetDeviceID(iIndex), sIDeviceID, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout)
{
    return Frame("Could not update device list.", [&] {
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        // The update runs whether or not the caller wants to know the outcome; pbChanged is
        // optional and is written after the update has succeeded.
        const bool changed = iface->UpdateDeviceList(iTimeout);
        if (pbChanged != nullptr)
            *pbChanged = changed ? 1 : 0;
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Frame("Could not get device info.", [&] {
        Required(sDeviceID, "No device ID passed.");
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        // Both callbacks below need the ID, so it is turned into a string once and captured by
        // reference.
        const std::string id(sDeviceID);
        // The first callback returns a size and fills in the type, the second returns the answer
        // itself. Both capture locals by reference, so they may run during this call but must not
        // be kept beyond it.
        CopyInfo([&](INFO_DATATYPE* type) { return iface->GetDeviceInfo(id, iInfoCmd, type); },
                 [&] { return iface->GetDeviceInfo(id, iInfoCmd); }, "Could not get device info.", piType, pBuffer,
                 piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag,
                                           DEV_HANDLE* phDevice)
{
    return Frame("Could not open device.", [&] {
        Required(sDeviceID, "No device ID passed.");
        // This must come before the open: otherwise a device could be opened with nowhere to put
        // its handle, and the caller would have no means to close it.
        Required(phDevice, "No device handle passed.");
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        Guard guard(iface->GetMutex());
        // The new device's handle is obtained while the interface is still locked. That takes
        // parent before child, the same order as closing, so the two cannot block each other.
        WriteHandle(phDevice, iface->OpenDevice(sDeviceID, iOpenFlag), "Could not open device.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
    return Frame("Could not get parent TL.", [&] {
        Required(phSystem, "No system handle passed.");
        const boost::shared_ptr<Interface> iface = Lookup<Interface>(hIface);
        // Declared outside the inner block so that this reference keeps the parent alive once the
        // child is unlocked and could be closed by another thread.
        boost::shared_ptr<System> parent;
        {
            Guard guard(iface->GetMutex());
            parent = iface->GetParentTL();
        }
        // The parent's handle is read under the parent's mutex, which must not
        // be taken while the child's is held: closing takes parent then child.
        WriteHandle(phSystem, parent, "Invalid system returned.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    return Frame("Could not get remote device.", [&] {
        Required(phRemoteDevice, "No remote device handle passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        // The remote device's handle is written while the device stays locked, so the device
        // cannot be closed between fetching the port and publishing its handle.
        WriteHandle(phRemoteDevice, device->GetPort(), "Could not get remote device.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    return Frame("Could not get number of data streams.", [&] {
        Required(piNumDataStreams, "No number of data streams passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        *piNumDataStreams = device->GetNumDataStreams();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                                 size_t* piSize)
{
    return Frame("Could not get data stream ID.", [&] {
        // Checked before the lookup, so a missing size is reported even when the handle is invalid
        // as well.
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        CopyString(device->GetDataStreamID(iIndex), sDataStreamID, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                DS_HANDLE* phDataStream)
{
    return Frame("Could not open data stream.", [&] {
        Required(sDataStreamID, "No data stream ID passed.");
        // As in IFOpenDevice, the output pointer is checked before anything is opened, so a stream
        // is not left open without a handle.
        Required(phDataStream, "No data stream handle passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        // The device's mutex is held from the open until the handle is written, and the stream's
        // own mutex is taken inside it, again parent before child.
        WriteHandle(phDataStream, device->OpenDataStream(sDataStreamID), "Could not open data stream.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize)
{
    return Frame("Could not get device info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        // Either callback calls into the device, so CopyInfo has to run while the guard above is
        // alive.
        CopyInfo([&](INFO_DATATYPE* type) { return device->GetInfo(iInfoCmd, type); },
                 [&] { return device->GetInfo(iInfoCmd); }, "Could not get device info.", piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevClose(DEV_HANDLE hDevice)
{
    return Frame("Could not close device.", [&] {
        // Lookup's reference has to last beyond Close, since the guard unlocks a mutex that
        // belongs to the device when the lambda ends.
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        Guard guard(device->GetMutex());
        device->Close();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
    return Frame("Could not get parent interface.", [&] {
        Required(phIface, "No interface handle passed.");
        const boost::shared_ptr<Device> device = Lookup<Device>(hDevice);
        // Holds the interface across the gap between the two locks; without it the parent could be
        // destroyed before its handle is read.
        boost::shared_ptr<Interface> parent;
        {
            Guard guard(device->GetMutex());
            parent = device->GetParentIF();
        }
        // As IFGetParentTL: the child's mutex is gone before the parent's is taken.
        WriteHandle(phIface, parent, "Invalid interface returned.");
        return GC_ERR_SUCCESS;
    });
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
