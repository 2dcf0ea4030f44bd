/*
 * Serves the answers of the driver handler's device infos, device lists and opened devices from
 * data fixed when those objects are built. An info forwards its identity questions to the shared
 * DeviceDetails and holds only the access status and accessibility itself. A list is filled
 * through Add, which feeds one ordered sequence and five text indexes; lookups then resolve a text
 * to a device ID and the ID to an info. An opened device hands out its channels and copies of its
 * optional texts. Absent optional values raise GC_ERR_NOT_AVAILABLE, so callers ask the matching
 * Has method first.
 */
#include "Driver/DeviceObjects.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "U3V/ControlChannel.h"

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;

namespace {

bool HasText(const boost::optional<std::string>& text)
{
    return static_cast<bool>(text);
}

// Turns an absent text into an exception that carries the caller's message. A text that is present
// but empty is returned as it is, because only presence is tested.
std::string GetText(const boost::optional<std::string>& text, const char* message)
{
    if (!text)
        throw Exception(message, GC_ERR_NOT_AVAILABLE);
    return *text;
}

// On USB no driver path exists.
std::string NoDriverPath()
{
    throw Exception("No driver path available.", GC_ERR_NOT_AVAILABLE);
}

// Reduces the result of std::string::compare, whose magnitude is unspecified, to exactly -1, 0 or
// 1. The comparison is case-sensitive, so "Cam" and "cam" differ.
int32_t CompareTexts(const std::string& a, const std::string& b)
{
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace

// ---- DeviceInfo ---------------------------------------------------------------

DriverHandler::DeviceInfo::DeviceInfo(uint32_t accessStatus, const boost::shared_ptr<DeviceDetails>& details,
                                      bool accessible)
    : m_accessStatus(accessStatus)
    , m_pDetails(details)
    , m_accessible(accessible)
{
    // The getters dereference m_pDetails without a test of their own. They rely on this check and
    // on the member being const.
    if (!details)
        throw Exception("No device passed.", GC_ERR_INVALID_PARAMETER);
}

std::string DriverHandler::DeviceInfo::GetModelName() const { return m_pDetails->GetModelName(); }
std::string DriverHandler::DeviceInfo::GetVendorName() const { return m_pDetails->GetVendorName(); }
bool DriverHandler::DeviceInfo::HasSerialNumber() const { return HasText(m_pDetails->SerialNumberText()); }
std::string DriverHandler::DeviceInfo::GetSerialNumber() const { return m_pDetails->GetSerialNumber(); }
bool DriverHandler::DeviceInfo::HasDriverPath() const { return false; }
std::string DriverHandler::DeviceInfo::GetDriverPath() const { return NoDriverPath(); }
bool DriverHandler::DeviceInfo::HasDeviceLocation() const { return HasText(m_pDetails->DeviceLocationText()); }
uint32_t DriverHandler::DeviceInfo::GetAccessStatus() const { return m_accessStatus; }
void DriverHandler::DeviceInfo::SetAccessStatus(uint32_t status) { m_accessStatus = status; }
std::string DriverHandler::DeviceInfo::GetDeviceLocation() const { return m_pDetails->GetDeviceLocation(); }
bool DriverHandler::DeviceInfo::IsAccessible() const { return m_accessible; }
bool DriverHandler::DeviceInfo::HasUserDefinedName() const { return HasText(m_pDetails->UserDefinedNameText()); }
std::string DriverHandler::DeviceInfo::GetUserDefinedName() const { return m_pDetails->GetUserDefinedName(); }

// Gives a three-way order in which the first differing criterion decides. With equal vendors and
// models "A" and "B" the result is -1, and neither accessibility nor serial number is looked at.
int32_t DriverHandler::DeviceInfo::Compare(const DeviceInfo& other, bool withAccessible) const
{
    int32_t result = CompareTexts(GetVendorName(), other.GetVendorName());
    if (result == 0)
        result = CompareTexts(GetModelName(), other.GetModelName());
    if (result != 0)
        return result;
    // An accessible device ranks above an inaccessible one with the same vendor and model, so it
    // comes later in an ascending order. Without withAccessible the difference is ignored and the
    // serial numbers decide.
    if (withAccessible && m_accessible != other.m_accessible)
        return m_accessible ? 1 : -1;
    const auto& mine = m_pDetails->SerialNumberText();
    const auto& theirs = other.m_pDetails->SerialNumberText();
    // A missing serial number ranks below a present one: present against missing gives 1, the
    // reverse gives -1. Two missing ones compare as 0, so a result of 0 does not prove that both
    // infos describe the same device.
    if (!mine || !theirs)
        return mine ? 1 : (theirs ? -1 : 0);
    return CompareTexts(*mine, *theirs);
}

// ---- DeviceList ----------------------------------------------------------------

void DriverHandler::DeviceList::Add(const std::string& id, const boost::shared_ptr<DeviceInfo>& info)
{
    m_sequence.push_back(info);
    // Unlike the emplace calls below, this assignment replaces the entry of an ID that is already
    // known. The id should equal the ID in the details, because GetID and FindDeviceID report the
    // latter while GetDeviceInfo searches by this key.
    m_byID[id] = info;
    const DeviceDetails& details = *info->GetDetails();
    // emplace keeps an existing key: the first device in ID order wins.
    if (details.GuidText())
        m_byGUID.emplace(*details.GuidText(), info);
    if (details.SerialNumberText())
        m_bySerialNumber.emplace(*details.SerialNumberText(), info);
    if (details.DeviceLocationText())
        m_byLocation.emplace(*details.DeviceLocationText(), info);
    if (details.UserDefinedNameText())
        m_byUserDefinedName.emplace(*details.UserDefinedNameText(), info);
}

uint64_t DriverHandler::DeviceList::GetSize() const
{
    return m_sequence.size();
}

std::string DriverHandler::DeviceList::GetID(uint64_t index) const
{
    // The index is unsigned, so one comparison covers the whole range: with three devices 0 to 2
    // are valid, and an empty list rejects every index.
    if (index >= m_sequence.size())
        throw Exception("Invalid index passed.", GC_ERR_INVALID_INDEX);
    return m_sequence[index]->GetDetails()->GetID();
}

bool DriverHandler::DeviceList::FindDeviceID(const std::string& identifier, std::string& id) const
{
    // The order of the indexes settles ambiguous texts. If "42" is the serial number of one device
    // and the user-defined name of another, the serial number is met first and that device's ID is
    // returned.
    for (const Index* index : {&m_byID, &m_byGUID, &m_bySerialNumber, &m_byLocation, &m_byUserDefinedName}) {
        const Index::const_iterator found = index->find(identifier);
        if (found != index->end()) {
            id = found->second->GetDetails()->GetID();
            return true;
        }
    }
    return false;
}

boost::shared_ptr<KPX::U3VLib::DeviceInfo> DriverHandler::DeviceList::GetDeviceInfo(const std::string& id) const
{
    // Searches device IDs alone. A serial number or user-defined name must first go through
    // FindDeviceID.
    const Index::const_iterator found = m_byID.find(id);
    if (found == m_byID.end())
        throw Exception("Invalid ID passed.", GC_ERR_INVALID_ID);
    return found->second;
}

// ---- Device ---------------------------------------------------------------------

DriverHandler::Device::Device(const boost::shared_ptr<ControlChannel>& control,
                              const boost::shared_ptr<EventChannel>& event,
                              const boost::shared_ptr<StreamChannel>& stream, const Text& location,
                              const Text& serialNumber, const Text& userDefinedName)
    : m_pControlChannel(control)
    , m_pEventChannel(event)
    , m_pStreamChannel(stream)
    , m_location(location)
    , m_serialNumber(serialNumber)
    , m_userDefinedName(userDefinedName)
{
    if (!control)
        throw Exception("No control channel passed.", GC_ERR_INVALID_PARAMETER);
}

DriverHandler::Device::~Device()
{
    // Stream and event channels use the control channel: they go first.
    m_pStreamChannel.reset();
    // Each reset drops just this object's reference; a channel that a caller still holds lives on.
    // The explicit resets keep the release order independent of the order in which the members are
    // declared.
    m_pEventChannel.reset();
    m_pControlChannel.reset();
}

boost::shared_ptr<ControlChannel> DriverHandler::Device::GetControlChannel() const { return m_pControlChannel; }
bool DriverHandler::Device::HasEventChannel() const { return static_cast<bool>(m_pEventChannel); }

boost::shared_ptr<EventChannel> DriverHandler::Device::GetEventChannel() const
{
    // The event channel is optional at construction, so its absence is reported here and not when
    // the device is opened.
    if (!m_pEventChannel)
        throw Exception("No event channel available.", GC_ERR_NOT_AVAILABLE);
    return m_pEventChannel;
}

bool DriverHandler::Device::HasStreamChannel() const { return static_cast<bool>(m_pStreamChannel); }

boost::shared_ptr<StreamChannel> DriverHandler::Device::GetStreamChannel() const
{
    if (!m_pStreamChannel)
        throw Exception("No stream channel available.", GC_ERR_NOT_AVAILABLE);
    return m_pStreamChannel;
}

bool DriverHandler::Device::HasDriverPath() const { return false; }
std::string DriverHandler::Device::GetDriverPath() const { return NoDriverPath(); }
bool DriverHandler::Device::HasDeviceLocation() const { return HasText(m_location); }
std::string DriverHandler::Device::GetDeviceLocation() const
{
    return GetText(m_location, "No device location available.");
}
bool DriverHandler::Device::HasSerialNumber() const { return HasText(m_serialNumber); }
std::string DriverHandler::Device::GetSerialNumber() const
{
    return GetText(m_serialNumber, "No serial number available.");
}
bool DriverHandler::Device::HasUserDefinedName() const { return HasText(m_userDefinedName); }
std::string DriverHandler::Device::GetUserDefinedName() const
{
    // The text was copied at construction and is const, so a name changed on the camera later does
    // not show up here.
    return GetText(m_userDefinedName, "No user defined name available.");
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
