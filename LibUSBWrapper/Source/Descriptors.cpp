/*
 * Presents libusb's configuration data as a tree of objects, from configuration through interface
 * and alternate setting down to endpoints and custom descriptors. Each level creates its children
 * on request, under its own mutex, and remembers them by weak pointer, so callers share a child
 * while someone holds it. The objects below ConfigDescriptor read straight from memory that its
 * destructor frees. Children are created with shared_from_this(), so a parent must itself be held
 * by a shared_ptr before it is asked for one.
 */
#include "KPX/USBTools/LibUSB/Descriptors.h"

#include "KPX/System/MutexGuard.h"

#include "LibUSBError.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {

// The child cache every descriptor parent keeps: the living child of an
// index, or a new one made by make(). Called with the parent's mutex held.
template <class Child, class Key, class Make>
boost::shared_ptr<Child> CachedChild(std::map<Key, boost::weak_ptr<Child>>& cache, Key index, Make make)
{
    // An unknown index gets an empty entry here, whose lock() yields null just like that of a
    // child that has died. Both cases lead to make(), and the entry is then overwritten. If make()
    // throws, the entry gives no living child and the next call tries again.
    boost::weak_ptr<Child>& entry = cache[index];
    if (boost::shared_ptr<Child> living = entry.lock())
        return living;
    boost::shared_ptr<Child> child = make();
    entry = child;
    return child;
}

} // namespace

DeviceDescriptor::DeviceDescriptor(const libusb_device_descriptor& descriptor) : m_descriptor(descriptor) {}

std::uint8_t DeviceDescriptor::GetLength() const
{
    return m_descriptor.bLength;
}

std::uint8_t DeviceDescriptor::GetDescriptorType() const
{
    return m_descriptor.bDescriptorType;
}

// Takes over the descriptor, which must come from libusb, since the destructor gives it back with
// libusb_free_config_descriptor.
ConfigDescriptor::ConfigDescriptor(libusb_config_descriptor* descriptor) : m_pDescriptor(descriptor) {}

ConfigDescriptor::~ConfigDescriptor()
{
    // Frees the interfaces, settings, endpoints and extra bytes along with the configuration, so
    // pointers held by objects further down the tree end here too.
    libusb_free_config_descriptor(m_pDescriptor);
}

std::uint8_t ConfigDescriptor::GetLength() const
{
    return m_pDescriptor->bLength;
}

std::uint8_t ConfigDescriptor::GetDescriptorType() const
{
    return m_pDescriptor->bDescriptorType;
}

boost::shared_ptr<InterfaceSettings> ConfigDescriptor::GetInterface(std::uint8_t index)
{
    KPX::System::MutexGuard guard(&m_mutex);
    // With 2 interfaces, indexes 0 and 1 pass. Nothing below checks again, so ThrowUnknown must
    // not return.
    if (index >= m_pDescriptor->bNumInterfaces || m_pDescriptor->interface == nullptr) {
        m_interfaces.erase(index);
        ThrowUnknown();
    }
    return CachedChild(m_interfaces, index, [&] {
        return boost::shared_ptr<InterfaceSettings>(
            new InterfaceSettings(shared_from_this(), &m_pDescriptor->interface[index]));
    });
}

// The interface pointer is borrowed from the configuration's memory and is not freed here.
InterfaceSettings::InterfaceSettings(const boost::shared_ptr<ConfigDescriptor>& configuration,
                                     const libusb_interface* interface)
    : m_pConfiguration(configuration), m_pInterface(interface)
{
}

boost::shared_ptr<InterfaceDescriptor> InterfaceSettings::GetAlternateSetting(std::uint8_t index)
{
    KPX::System::MutexGuard guard(&m_mutex);
    // libusb declares this count as a signed int; a negative one leaves no valid index.
    if (m_pInterface->num_altsetting < 0 || index >= m_pInterface->num_altsetting ||
        m_pInterface->altsetting == nullptr) {
        m_settings.erase(index);
        ThrowUnknown();
    }
    return CachedChild(m_settings, index, [&] {
        return boost::shared_ptr<InterfaceDescriptor>(
            new InterfaceDescriptor(shared_from_this(), &m_pInterface->altsetting[index]));
    });
}

InterfaceDescriptor::InterfaceDescriptor(const boost::shared_ptr<InterfaceSettings>& interface,
                                         const libusb_interface_descriptor* descriptor)
    : m_pInterface(interface), m_pDescriptor(descriptor)
{
}

std::uint8_t InterfaceDescriptor::GetLength() const
{
    return m_pDescriptor->bLength;
}

std::uint8_t InterfaceDescriptor::GetDescriptorType() const
{
    return m_pDescriptor->bDescriptorType;
}

boost::shared_ptr<EndpointDescriptor> InterfaceDescriptor::GetEndpoint(std::uint8_t index)
{
    KPX::System::MutexGuard guard(&m_mutex);
    if (index >= m_pDescriptor->bNumEndpoints || m_pDescriptor->endpoint == nullptr) {
        m_endpoints.erase(index);
        ThrowUnknown();
    }
    return CachedChild(m_endpoints, index, [&] {
        return boost::shared_ptr<EndpointDescriptor>(
            new EndpointDescriptor(shared_from_this(), &m_pDescriptor->endpoint[index]));
    });
}

// Finds the index-th descriptor in the extra bytes by hopping from one length byte to the next.
// With lengths 9 and 5 in 14 bytes, index 0 is at offset 0 and index 1 at offset 9; index 2 finds
// nothing left and gives null. The result points into libusb's memory.
const unsigned char* InterfaceDescriptor::FindCustomDescriptor(std::uint32_t index) const
{
    const unsigned char* bytes = m_pDescriptor->extra;
    const int total = m_pDescriptor->extra_length;
    if (bytes == nullptr || total < 3)
        return nullptr;
    // Every descriptor must have at least its two header bytes and fit into
    // what is left; the walk stops at the first one that does not.
    int offset = 0;
    int remaining = total;
    std::uint32_t found = 0;
    while (remaining > 2) {
        const int length = bytes[offset];
        // A length of 0 would keep the walk in place and count the same bytes again and again. One
        // larger than `remaining` would hand out a descriptor that runs past the block.
        if (length < 2 || length > remaining)
            break;
        if (found == index)
            return bytes + offset;
        ++found;
        offset += length;
        remaining -= length;
    }
    return nullptr;
}

// The count is the first index for which the search finds nothing. Each search starts from the
// front, so the work grows with the square of the count.
std::uint32_t InterfaceDescriptor::GetCustomDescriptorCount() const
{
    std::uint32_t count = 0;
    while (FindCustomDescriptor(count) != nullptr)
        ++count;
    return count;
}

boost::shared_ptr<CustomDescriptor> InterfaceDescriptor::GetCustomDescriptor(std::uint32_t index)
{
    // The lock guards the cache; the search itself just reads the descriptor bytes.
    KPX::System::MutexGuard guard(&m_mutex);
    const unsigned char* bytes = FindCustomDescriptor(index);
    if (bytes == nullptr) {
        m_customDescriptors.erase(index);
        ThrowUnknown();
    }
    return CachedChild(m_customDescriptors, index, [&] {
        return boost::shared_ptr<CustomDescriptor>(new CustomDescriptor(shared_from_this(), bytes));
    });
}

EndpointDescriptor::EndpointDescriptor(const boost::shared_ptr<InterfaceDescriptor>& setting,
                                       const libusb_endpoint_descriptor* descriptor)
    : m_pSetting(setting), m_pDescriptor(descriptor)
{
}

std::uint8_t EndpointDescriptor::GetLength() const
{
    return m_pDescriptor->bLength;
}

std::uint8_t EndpointDescriptor::GetDescriptorType() const
{
    return m_pDescriptor->bDescriptorType;
}

CustomDescriptor::CustomDescriptor(const boost::shared_ptr<InterfaceDescriptor>& setting, const unsigned char* bytes)
    : m_pSetting(setting), m_pBytes(bytes)
{
}

std::uint8_t CustomDescriptor::GetLength() const
{
    // This byte and the type after it are there because FindCustomDescriptor accepts no length
    // below 2.
    return m_pBytes[0];
}

std::uint8_t CustomDescriptor::GetDescriptorType() const
{
    return m_pBytes[1];
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
