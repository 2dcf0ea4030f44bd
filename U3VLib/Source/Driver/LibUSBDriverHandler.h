// The libusb driver handler: owns the libusb library, follows the USB3
// Vision cameras on the buses through hot-plug and a periodic enumeration,
// gives each a device ID, hands out device lists and opens devices.
//
// Thread-safe. Made by the USB system module, completed by Create and held
// through a shared pointer; Create's failure leaves a handler that only its
// destructor may use. Threads: the library's event and hot-plug threads, the
// enumeration thread, and the device info list's table watcher and worker.
// Lock order: enumeration mutex, then one of the table mutex, the device list
// mutex and the thread state's mutex; no lock is held while the device change
// signal runs.
#ifndef KPX_U3VLIB_DRIVER_LIBUSBDRIVERHANDLER_H
#define KPX_U3VLIB_DRIVER_LIBUSBDRIVERHANDLER_H

#include "Driver/Interfaces.h"
#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"

#include <atomic>
#include <chrono>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KPX {
namespace USBTools {
namespace LibUSB {
class ConfigDescriptor;
class DeviceInfo;
class EndpointDescriptor;
class Library;
class PnPRegistration;
} // namespace LibUSB
} // namespace USBTools

namespace U3VLib {
namespace LibUSB {

class DriverHandler : public virtual KPX::Tools::BasicLockable<KPX::U3VLib::DriverHandler>
{
public:
    // Shared by the handler, its enumeration thread, the table watcher and the
    // hot-plug function.
    class ThreadState
    {
    public:
        ThreadState();
        ~ThreadState();
        KPX::System::Mutex mutex; // protects: state, refreshPending, the device info list's tickets
        KPX::System::Condition condition;
        int32_t state;  // 0 stopped, 1 running, 2 stop requested
        bool refreshPending;
    };

    struct DeviceInfoStruct;
    class MutexLock;
    class DeviceInfoList;
    class DeviceInfoDescriptor;
    class DeviceData;
    class DeviceDetails;
    class DeviceInfo;
    class DeviceList;
    class Device;
    class AccessStatusHold;

    struct DeviceChange
    {
        std::string id;
        uint32_t changed;
        uint32_t state;
    };

    typedef std::map<boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>, boost::shared_ptr<DeviceDetails>>
        KnownDevices;
    typedef std::map<std::string, boost::shared_ptr<DeviceDetails>> DetailsByID;
    typedef std::map<std::string, boost::shared_ptr<DeviceInfo>> PublishedDevices;
    typedef std::map<std::string, uint32_t> AccessStatusMap;
    // A device whose details could not be read: its failed reads so far and
    // when the next may be made.
    struct DetailsRetry
    {
        uint32_t failures;
        std::chrono::steady_clock::time_point next;
    };
    typedef std::map<boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>, DetailsRetry> DetailsRetries;

    DriverHandler();
    ~DriverHandler() override;
    DriverHandler(const DriverHandler&) = delete;
    DriverHandler& operator=(const DriverHandler&) = delete;

    // Starts the table watcher, the libusb library, hot-plug, one synchronous
    // enumeration pass and the enumeration thread, in this order.
    void Create(const std::string& prefix, uint32_t maxTransferSize, uint32_t maxTransferCount,
                uint32_t maxTransferCountEventChannel, uint32_t enumerationInterval, uint32_t extraReceiveTimeout,
                uint32_t sendTimeout);

    boost::shared_ptr<KPX::U3VLib::Device> OpenDevice(const std::string& id, bool readOnly) override;
    boost::shared_ptr<KPX::U3VLib::DeviceList> GetDeviceList(bool* changed) override;
    DeviceChangeSignal& GetDeviceChangeSignal() override;

    // Transfer size of an endpoint handler: 262144 for a maximum of 0, else
    // the maximum rounded down to whole packets, at least one packet.
    uint32_t GetTransferSize(const boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor>& endpoint) const;

    // One enumeration pass; raises nothing.
    void RefreshDeviceList();
    // Passes run so far (diagnostics).
    uint64_t GetPassCount() const { return m_passCount; }
    // The hot-plug function: marks a refresh as pending.
    static void RequestRefresh(const boost::shared_ptr<ThreadState>& threadState);

    // ---- Identification (the handler keeps no state for it) ----------------
    static boost::shared_ptr<DeviceData>
    IdentifyDevice(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo);
    static boost::shared_ptr<DeviceData>
    IdentifyConfiguration(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo,
                          const boost::shared_ptr<KPX::USBTools::LibUSB::ConfigDescriptor>& configuration);

    // ---- Details and IDs ------------------------------------------------------
    // Empty when the device cannot be opened.
    static boost::shared_ptr<DeviceDetails> ReadDeviceDetails(const boost::shared_ptr<DeviceData>& data,
                                                              const std::string& prefix, const DetailsByID& inUse);
    // From this handler's opened-device table; empty when no record matches.
    static boost::shared_ptr<DeviceDetails> ReadOpenedDeviceDetails(DeviceInfoList& list,
                                                                    const boost::shared_ptr<DeviceData>& data,
                                                                    const std::string& prefix,
                                                                    const DetailsByID& inUse);
    static std::string Sha1Hex(const std::string& bytes);

    // Thread-safe snapshot of the published devices (for tests and modules).
    boost::shared_ptr<DeviceInfoList> GetDeviceInfoList() const { return m_pDeviceInfoList; }

private:
    friend class AccessStatusHold;

    void EnumerationThread();
    // The probe of one device not open here: 1 accessible, 4 busy, 0 otherwise;
    // gone is set when the device was found unplugged.
    uint32_t ProbeAccess(const boost::shared_ptr<DeviceData>& data, bool& gone) const;
    static void QueueChanges(const PublishedDevices& before, const PublishedDevices& after,
                             const std::set<std::string>& restored, std::vector<DeviceChange>& changes);
    // Under the device list mutex: drops the open entry of id and gives its
    // published info the status it had before the open.
    void RestoreAccessStatus(const std::string& id, uint32_t openStatus, uint32_t previousStatus);

    boost::shared_ptr<KPX::USBTools::LibUSB::Library> m_pLibrary;
    boost::shared_ptr<KPX::USBTools::LibUSB::PnPRegistration> m_pRegistration;
    boost::shared_ptr<ThreadState> m_pThreadState;
    KPX::Tools::BasicSignal<void(const std::string&, uint32_t, uint32_t)> m_deviceChangeSignal;
    std::string m_prefix;
    uint32_t m_maxTransferSize;
    uint32_t m_maxTransferCount;
    uint32_t m_maxTransferCountEventChannel;
    uint32_t m_enumerationInterval;
    uint32_t m_extraReceiveTimeout;
    uint32_t m_sendTimeout;
    // Replaced by each pass under both the enumeration and the device list mutex.
    KnownDevices m_knownDevices;
    DetailsByID m_detailsByID;
    DetailsRetries m_detailsRetries;
    boost::shared_ptr<KPX::System::Mutex> m_pDeviceListMutex; // protects: the maps below (and, with the
                                                              // enumeration mutex, the two above)
    PublishedDevices m_publishedDevices;
    PublishedDevices m_lastHandedOut;
    AccessStatusMap m_accessStatus;
    // IDs closed since the last pass: their return to the available state is
    // signalled by the next pass.
    std::set<std::string> m_restored;
    boost::shared_ptr<DeviceInfoList> m_pDeviceInfoList;
    std::atomic<uint64_t> m_passCount{0};
    // When the earliest read again of a camera whose details failed is due
    // (steady clock); the enumeration thread makes a pass then, however long
    // its interval. Set by each pass; one that fails sets it a pause ahead.
    std::atomic<std::chrono::steady_clock::rep> m_retryDue{
        std::chrono::steady_clock::duration::max().count()};
    // Whether the passes have failed since the last that ended normally: a
    // run of failed passes is logged once.
    std::atomic<bool> m_passesFailing{false};
    // Holds the handler's members for opened devices that outlive a call.
    boost::shared_ptr<DriverHandler*> m_pSelf;
    boost::shared_ptr<KPX::System::Mutex> m_pSelfMutex; // protects: *m_pSelf
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
