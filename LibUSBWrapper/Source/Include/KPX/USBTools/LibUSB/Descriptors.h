#pragma once
// Wrappers of the descriptors libusb parsed: device, configuration,
// interface (with its alternate settings), alternate setting, endpoint and
// the class-specific descriptors behind an alternate setting. Each child
// holds its parent, so a kept endpoint keeps its whole configuration alive;
// the same index gives the same child object while anybody holds it.
// Thread-safe. Index errors raise KPX::System::Exception ("Unknown exception.").
//
// The bytes behind an alternate setting come from the device: the
// class-specific descriptors are walked with every length checked against
// what libusb received.
#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <libusb.h>

#include <cstdint>
#include <map>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Descriptor : public virtual KPX::System::Object
{
public:
    virtual std::uint8_t GetLength() const = 0;         // bLength
    virtual std::uint8_t GetDescriptorType() const = 0; // bDescriptorType
};

class DeviceDescriptor : public Descriptor
{
public:
    explicit DeviceDescriptor(const libusb_device_descriptor& descriptor);
    std::uint8_t GetLength() const override;
    std::uint8_t GetDescriptorType() const override;
    const libusb_device_descriptor& Get() const { return m_descriptor; }
    const libusb_device_descriptor* operator->() const { return &m_descriptor; }

private:
    const libusb_device_descriptor m_descriptor;
};

class InterfaceSettings;
class InterfaceDescriptor;
class EndpointDescriptor;
class CustomDescriptor;

class ConfigDescriptor : public Descriptor, public boost::enable_shared_from_this<ConfigDescriptor>
{
public:
    // Takes ownership of the configuration (freed with libusb_free_config_descriptor).
    explicit ConfigDescriptor(libusb_config_descriptor* descriptor);
    ~ConfigDescriptor() override;
    std::uint8_t GetLength() const override;
    std::uint8_t GetDescriptorType() const override;
    const libusb_config_descriptor& Get() const { return *m_pDescriptor; }
    const libusb_config_descriptor* operator->() const { return m_pDescriptor; }
    boost::shared_ptr<InterfaceSettings> GetInterface(std::uint8_t index);

private:
    libusb_config_descriptor* const m_pDescriptor;
    KPX::System::Mutex m_mutex; // protects: m_interfaces
    std::map<std::uint8_t, boost::weak_ptr<InterfaceSettings>> m_interfaces;
};

class InterfaceSettings : public virtual KPX::System::Object,
                          public boost::enable_shared_from_this<InterfaceSettings>
{
public:
    InterfaceSettings(const boost::shared_ptr<ConfigDescriptor>& configuration, const libusb_interface* interface);
    const libusb_interface& Get() const { return *m_pInterface; }
    const libusb_interface* operator->() const { return m_pInterface; }
    boost::shared_ptr<InterfaceDescriptor> GetAlternateSetting(std::uint8_t index);
    // The configuration this interface belongs to.
    boost::shared_ptr<ConfigDescriptor> GetConfigDescriptor() const { return m_pConfiguration; }

private:
    const boost::shared_ptr<ConfigDescriptor> m_pConfiguration;
    const libusb_interface* const m_pInterface;
    KPX::System::Mutex m_mutex; // protects: m_settings
    std::map<std::uint8_t, boost::weak_ptr<InterfaceDescriptor>> m_settings;
};

class InterfaceDescriptor : public Descriptor, public boost::enable_shared_from_this<InterfaceDescriptor>
{
public:
    InterfaceDescriptor(const boost::shared_ptr<InterfaceSettings>& interface,
                        const libusb_interface_descriptor* descriptor);
    std::uint8_t GetLength() const override;
    std::uint8_t GetDescriptorType() const override;
    const libusb_interface_descriptor& Get() const { return *m_pDescriptor; }
    const libusb_interface_descriptor* operator->() const { return m_pDescriptor; }
    // By index into the endpoint array, not by address.
    boost::shared_ptr<EndpointDescriptor> GetEndpoint(std::uint8_t index);
    // Well-formed class-specific descriptors behind this alternate setting.
    std::uint32_t GetCustomDescriptorCount() const;
    boost::shared_ptr<CustomDescriptor> GetCustomDescriptor(std::uint32_t index);
    // The interface (with all its alternate settings) this setting belongs to.
    boost::shared_ptr<InterfaceSettings> GetInterfaceSettings() const { return m_pInterface; }

private:
    // Start of the index-th well-formed descriptor in the extra bytes, or null.
    const unsigned char* FindCustomDescriptor(std::uint32_t index) const;

    const boost::shared_ptr<InterfaceSettings> m_pInterface;
    const libusb_interface_descriptor* const m_pDescriptor;
    KPX::System::Mutex m_mutex; // protects: m_endpoints, m_customDescriptors
    std::map<std::uint8_t, boost::weak_ptr<EndpointDescriptor>> m_endpoints;
    std::map<std::uint32_t, boost::weak_ptr<CustomDescriptor>> m_customDescriptors;
};

class EndpointDescriptor : public Descriptor, public boost::enable_shared_from_this<EndpointDescriptor>
{
public:
    EndpointDescriptor(const boost::shared_ptr<InterfaceDescriptor>& setting,
                       const libusb_endpoint_descriptor* descriptor);
    std::uint8_t GetLength() const override;
    std::uint8_t GetDescriptorType() const override;
    const libusb_endpoint_descriptor& Get() const { return *m_pDescriptor; }
    const libusb_endpoint_descriptor* operator->() const { return m_pDescriptor; }
    // The alternate setting this endpoint belongs to.
    boost::shared_ptr<InterfaceDescriptor> GetInterfaceDescriptor() const { return m_pSetting; }

private:
    const boost::shared_ptr<InterfaceDescriptor> m_pSetting;
    const libusb_endpoint_descriptor* const m_pDescriptor;
};

class CustomDescriptor : public Descriptor
{
public:
    // bytes points at bLength of a descriptor whose bLength bytes lie inside
    // the alternate setting's extra bytes.
    CustomDescriptor(const boost::shared_ptr<InterfaceDescriptor>& setting, const unsigned char* bytes);
    std::uint8_t GetLength() const override;
    std::uint8_t GetDescriptorType() const override;
    // GetLength() bytes.
    const unsigned char* GetData() const { return m_pBytes; }

private:
    const boost::shared_ptr<InterfaceDescriptor> m_pSetting;
    const unsigned char* const m_pBytes;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
