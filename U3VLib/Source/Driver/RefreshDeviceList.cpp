// One enumeration pass: identify what appeared, read its details, clean
// stale table records, probe what is not open here, publish, then signal the
// differences with no lock held.
#include "Driver/DeviceData.h"
#include "Driver/DeviceInfoList.h"
#include "Driver/DeviceObjects.h"
#include "Driver/InterfacePlan.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/DeviceInfoList.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/Library.h"
#include "KPX/USBTools/LibUSB/NoDeviceException.h"

#include <GenTL.h>
#include <algorithm>
#include <boost/format.hpp>
#include <chrono>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

namespace {

constexpr uint32_t Present = 1;
constexpr uint32_t Available = 2;

uint32_t StateOf(const DriverHandler::DeviceInfo& info)
{
    const uint32_t status = info.GetAccessStatus();
    return (status == DEVICE_ACCESS_STATUS_READWRITE || status == DEVICE_ACCESS_STATUS_READONLY)
               ? Present | Available
               : Present;
}

// A failed string read holds the enumeration lock for a transfer time-out:
// the pause before the next read of the same device doubles up to 16 s.
std::chrono::steady_clock::duration RetryPause(uint32_t failures)
{
    return std::chrono::seconds(1u << std::min<uint32_t>(failures - 1, 4));
}

// A pass that fails is made again after this pause: what it did not get to
// (a camera plugged in, a read again that was due) is not left to the
// interval, and a pass that fails at once is not followed by the next at once.
constexpr std::chrono::seconds FailedPassPause(1);

void LogIdentificationError()
{
    try {
        throw;
    } catch (const KPX::System::Exception& exception) {
        KPX::Tools::Logger::Log((boost::format("Device identification error: %1%") % exception.ToString()).str());
    } catch (...) {
        KPX::Tools::Logger::Log("Unknown device identification error.");
    }
}

} // namespace

uint32_t DriverHandler::ProbeAccess(const boost::shared_ptr<DeviceData>& data, bool& gone) const
{
    gone = false;
    try {
        const boost::shared_ptr<KPX::USBTools::LibUSB::Device> device = data->GetDeviceInfo()->Open();
        if (!device)
            return DEVICE_ACCESS_STATUS_UNKNOWN;
        InterfacePlan::Endpoints endpoints;
        for (const DeviceData::Endpoint& endpoint :
             {data->GetControlIn(), data->GetControlOut(), data->GetEvent(), data->GetStream(), data->GetAuxiliary()})
            if (endpoint)
                endpoints.insert(endpoint);
        const InterfacePlan plan(endpoints);
        plan.SelectConfiguration(*device);
        plan.Claim(*device);
        return DEVICE_ACCESS_STATUS_READWRITE;
    } catch (const KPX::USBTools::LibUSB::Interface::DeviceBusyException&) {
        return DEVICE_ACCESS_STATUS_BUSY;
    } catch (const KPX::USBTools::LibUSB::NoDeviceException&) {
        gone = true;
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    } catch (...) {
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    }
}

void DriverHandler::QueueChanges(const PublishedDevices& before, const PublishedDevices& after,
                                 const std::set<std::string>& restored, std::vector<DeviceChange>& changes)
{
    PublishedDevices::const_iterator a = before.begin(), b = after.begin();
    while (a != before.end() || b != after.end()) {
        if (b == after.end() || (a != before.end() && a->first < b->first)) {
            if (a->second)
                changes.push_back({a->first, StateOf(*a->second), 0});
            ++a;
        } else if (a == before.end() || b->first < a->first) {
            if (b->second)
                changes.push_back({b->first, StateOf(*b->second), StateOf(*b->second)});
            ++b;
        } else {
            if (a->second && b->second) {
                const uint32_t oldState = StateOf(*a->second), newState = StateOf(*b->second);
                if (a->second->Compare(*b->second, false) != 0) {
                    changes.push_back({a->first, oldState, 0});
                    changes.push_back({b->first, newState, newState});
                } else if (a->second->GetAccessStatus() != b->second->GetAccessStatus() ||
                           restored.count(a->first) != 0) {
                    changes.push_back({b->first, Available, newState});
                }
            }
            ++a;
            ++b;
        }
    }
}

void DriverHandler::RefreshDeviceList()
{
    const boost::shared_ptr<DeviceInfoList> list = m_pDeviceInfoList;
    if (!list)
        return;
    std::vector<DeviceChange> changes;
    bool unread = false;
    struct PassCounter
    {
        std::atomic<uint64_t>& count;
        ~PassCounter() { ++count; }
    } counter{m_passCount};
    const auto retrySoon = [this] {
        m_retryDue = (std::chrono::steady_clock::now() + FailedPassPause).time_since_epoch().count();
    };
    // A cause that stays (libusb failing for good) would log every pass.
    const auto failed = [&](const std::string& message) {
        if (!m_passesFailing.exchange(true))
            KPX::Tools::Logger::Log(message);
        retrySoon();
    };
    try {
        const boost::shared_ptr<MutexLock> enumeration = DeviceInfoList::LockEnumeration(list.get());
        if (!enumeration) {
            retrySoon();
            return;
        }
        // Declared after the lock, so that it runs before the lock is let go.
        struct Handover
        {
            DeviceInfoList& list;
            ~Handover()
            {
                try {
                    list.LetWaitersFirst();
                } catch (...) {
                    // The waiters then compete with the next pass as before.
                }
            }
        } handover{*list};
        const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfoList> usbDevices = m_pLibrary->GetDeviceInfoList();
        KnownDevices known;
        DetailsByID detailsByID;
        PublishedDevices published;
        AccessStatusMap accessStatus;
        std::vector<boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>> newDevices;
        for (int64_t i = 0; i < usbDevices->GetCount(); ++i) {
            const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo> device = usbDevices->GetDeviceInfo(i);
            const KnownDevices::const_iterator entry = m_knownDevices.find(device);
            if (entry == m_knownDevices.end()) {
                newDevices.push_back(device);
                continue;
            }
            known.insert(*entry);
            if (entry->second)
                detailsByID[entry->second->GetID()] = entry->second;
        }

        const std::set<std::pair<uint8_t, uint8_t>> open = list->CleanStaleRecords();

        // A camera that does not answer holds the enumeration lock for a
        // transfer time-out at each read. The devices never read come first;
        // after the first read that fails, and while anyone waits for the
        // lock, the rest stay unread and unlisted until the next pass, which
        // follows at once. Devices whose details failed before: one of them
        // is read again in a pass, once its pause is over; the others wait as
        // they are.
        std::stable_partition(newDevices.begin(), newDevices.end(),
                              [this](const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& device) {
                                  return m_detailsRetries.count(device) == 0;
                              });
        DetailsRetries retries;
        bool retried = false;
        bool readFailed = false;
        const std::chrono::steady_clock::time_point passStart = std::chrono::steady_clock::now();
        for (const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& device : newDevices) {
            const DetailsRetries::const_iterator failed = m_detailsRetries.find(device);
            if (readFailed || list->IsEnumerationWanted()) {
                if (failed != m_detailsRetries.end())
                    retries.insert(*failed);
                else
                    unread = true;
                continue;
            }
            if (failed != m_detailsRetries.end()) {
                if (retried || passStart < failed->second.next) {
                    retries.insert(*failed);
                    continue;
                }
                retried = true;
            }
            const boost::shared_ptr<DeviceData> data = IdentifyDevice(device);
            if (!data) {
                known[device].reset();
                continue;
            }
            try {
                const std::pair<uint8_t, uint8_t> place(libusb_get_bus_number(device->GetDevice()),
                                                        libusb_get_device_address(device->GetDevice()));
                boost::shared_ptr<DeviceDetails> details;
                if (open.count(place) != 0) {
                    details = ReadOpenedDeviceDetails(*list, data, m_prefix, detailsByID);
                } else {
                    details = ReadDeviceDetails(data, m_prefix, detailsByID);
                    if (!details) {
                        // Cannot be opened now: new again next pass. One
                        // waiting for its read again waits a longer pause,
                        // or the passes would follow one another at once.
                        if (failed != m_detailsRetries.end()) {
                            DetailsRetry retry = failed->second;
                            ++retry.failures;
                            retry.next = std::chrono::steady_clock::now() + RetryPause(retry.failures);
                            retries[device] = retry;
                        }
                        continue;
                    }
                }
                known[device] = details;
                if (details)
                    detailsByID[details->GetID()] = details;
            } catch (...) {
                // A string read can fail for a moment (a busy or resetting
                // camera): the device is tried again after a pause rather
                // than hidden for as long as it stays connected. Logged once
                // per connection.
                DetailsRetry retry = {0, passStart};
                if (failed != m_detailsRetries.end())
                    retry = failed->second;
                else
                    LogIdentificationError();
                ++retry.failures;
                retry.next = std::chrono::steady_clock::now() + RetryPause(retry.failures);
                retries[device] = retry;
                readFailed = true;
            }
        }

        // Unplugged while this pass ran: libusb may list a camera for a while
        // after it is gone. It leaves now, with the state it was last
        // published with, and is looked at afresh while libusb still lists it.
        std::vector<std::string> gone;
        for (const auto& entry : detailsByID) {
            const boost::shared_ptr<DeviceDetails>& details = entry.second;
            if (!details || !details->GetDeviceData() || !details->GetDeviceData()->GetDeviceInfo())
                continue;
            libusb_device* const device = details->GetDeviceData()->GetDeviceInfo()->GetDevice();
            const std::pair<uint8_t, uint8_t> place(libusb_get_bus_number(device), libusb_get_device_address(device));
            uint32_t status;
            bool accessible = false;
            if (open.count(place) != 0) {
                KPX::System::SharedMutexGuard guard(m_pDeviceListMutex);
                const AccessStatusMap::const_iterator recorded = m_accessStatus.find(entry.first);
                if (recorded != m_accessStatus.end()) {
                    status = recorded->second;
                    accessStatus[entry.first] = status;
                } else {
                    status = DEVICE_ACCESS_STATUS_BUSY;
                }
            } else {
                bool unplugged = false;
                status = ProbeAccess(details->GetDeviceData(), unplugged);
                if (unplugged) {
                    gone.push_back(entry.first);
                    known.erase(details->GetDeviceData()->GetDeviceInfo());
                    continue;
                }
                accessible = status == DEVICE_ACCESS_STATUS_READWRITE;
            }
            published[entry.first].reset(new DeviceInfo(status, details, accessible));
        }
        for (const std::string& id : gone)
            detailsByID.erase(id);

        KPX::System::SharedMutexGuard guard(m_pDeviceListMutex);
        QueueChanges(m_publishedDevices, published, m_restored, changes);
        m_restored.clear();
        m_accessStatus.swap(accessStatus);
        m_knownDevices.swap(known);
        m_detailsByID.swap(detailsByID);
        m_detailsRetries.swap(retries);
        m_publishedDevices.swap(published);
        std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::max();
        for (const auto& entry : m_detailsRetries)
            due = std::min(due, entry.second.next);
        m_retryDue = due.time_since_epoch().count();
        m_passesFailing = false;
    } catch (const KPX::System::Exception& exception) {
        failed((boost::format("Device enumeration error: %1%") % exception.ToString()).str());
        return;
    } catch (...) {
        failed("Unknown device enumeration error.");
        return;
    }
    for (const DeviceChange& change : changes) {
        try {
            m_deviceChangeSignal(change.id, change.changed, change.state);
        } catch (...) {
            // A receiver's failure does not keep the others from their changes.
        }
    }
    if (unread)
        RequestRefresh(m_pThreadState);
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
