/*
 * Opens a libusb handle and runs configuration changes, interface claims, buffer allocation and
 * synchronous control transfers on it. String queries go through ReadStringDescriptor to
 * ControlTransfer, which builds the setup packet, and on to ExecuteControlTransfer, which submits
 * it to the transfer queue and waits on a TransferResult. One mutex guards the claimed interfaces
 * and the cached language table. The handle is set in Create and closed in the destructor, after
 * the queue.
 */
#include "KPX/USBTools/LibUSB/Device.h"

#include "KPX/System/MutexGuard.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/USBTools/LibUSB/Buffer.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/Transfer.h"
#include "KPX/USBTools/LibUSB/TransferResult.h"

#include "LibUSBError.h"
#include "WorkerRelease.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstring>
#include <new>

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {

// An absolute UTC time, so a wait loop can reuse it after an early wake-up without stretching the
// total wait.
boost::posix_time::ptime DeadlineIn(long microseconds)
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::microseconds(microseconds);
}

// Handles codes up to 0xFFFF, the reach of the three-byte form; the caller passes 16-bit units.
// Example: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

Device::Device() : m_open(true), m_pHandle(nullptr) {}

boost::shared_ptr<Device> Device::Create(const boost::shared_ptr<DeviceInfo>& deviceInfo,
                                         const boost::shared_ptr<KPX::System::Object>& userObject)
{
    if (!deviceInfo)
        ThrowUnknown();
    // The object exists before the handle is opened, so its destructor can take over the closing.
    // If libusb_open fails, m_pHandle is still null and nothing is closed.
    boost::shared_ptr<Device> device(new Device(), &ReleaseOffWorker<Device>);
    libusb_device_handle* handle = nullptr;
    const int result = libusb_open(deviceInfo->GetDevice(), &handle);
    if (result != 0)
        ThrowResult("Could not open libusb device (Result: %1%).", result);
    if (handle == nullptr)
        ThrowUnknown();
    device->m_pHandle = handle;
    device->m_pDeviceInfo = deviceInfo;
    device->m_pUserObject = userObject;
    return device;
}

Device::~Device()
{
    if (m_pHandle != nullptr) {
        m_open = false;
        // libusb's user data of every pending transfer points at an item of
        // this device: the handle is closed only once none is left.
        if (!m_transfers.Close(false, DeadlineIn(5000000))) {
            KPX::Tools::Logger::Log("Cancellation of device transfers timed out.");
            // No deadline this time: after the log entry, libusb_close still has to wait for the
            // queue.
            m_transfers.Close(false, boost::posix_time::ptime(boost::posix_time::not_a_date_time));
        }
        libusb_close(m_pHandle);
        m_pHandle = nullptr;
    }
}

bool Device::IsOwnWorkerThread() const
{
    return m_transfers.IsDeliveryThread();
}

libusb_device_handle* Device::GetHandle() const
{
    return m_pHandle;
}

boost::shared_ptr<DeviceInfo> Device::GetDeviceInfo() const
{
    return m_pDeviceInfo;
}

boost::shared_ptr<KPX::System::Buffer> Device::Allocate(std::uint64_t size)
{
    if (size == 0)
        ThrowUnknown();
    // libusb returns null where it cannot give device memory, so the heap is the fallback. The
    // flag tells the Buffer which kind it holds, because the two are freed in different ways.
    unsigned char* memory = libusb_dev_mem_alloc(m_pHandle, size);
    const bool deviceMemory = memory != nullptr;
    if (!deviceMemory) {
        memory = new (std::nothrow) unsigned char[size];
        if (memory == nullptr)
            return boost::shared_ptr<KPX::System::Buffer>();
    }
    return boost::shared_ptr<KPX::System::Buffer>(new Buffer(shared_from_this(), memory, size, deviceMemory));
}

boost::shared_ptr<ConfigDescriptor> Device::GetActiveConfigDescriptor()
{
    int value = 0;
    int result = libusb_get_configuration(m_pHandle, &value);
    if (result != 0)
        ThrowResult("Could not get configuration (Result: %1%).", result);
    if (value == 0)
        return boost::shared_ptr<ConfigDescriptor>();
    if (!m_pDeviceInfo)
        ThrowUnknown();
    libusb_config_descriptor* descriptor = nullptr;
    // Looks up by configuration value, not by position as DeviceInfo::GetConfigDescriptor does.
    // The new ConfigDescriptor takes over the result and frees it.
    result = libusb_get_config_descriptor_by_value(m_pDeviceInfo->GetDevice(), static_cast<std::uint8_t>(value),
                                                   &descriptor);
    if (result != 0)
        ThrowResult("Could not get config descriptor (Result: %1%).", result);
    if (descriptor == nullptr)
        ThrowUnknown();
    return boost::shared_ptr<ConfigDescriptor>(new ConfigDescriptor(descriptor));
}

void Device::SetConfiguration(std::uint8_t value)
{
    if (value == 0)
        ThrowUnknown();
    int active = 0;
    int result = libusb_get_configuration(m_pHandle, &active);
    if (result != 0)
        ThrowResult("Could not get configuration (Result: %1%).", result);
    // A configured device is refused even if the requested value is already active; Unconfigure
    // has to come first.
    if (active != 0)
        ThrowUnknown();
    result = libusb_set_configuration(m_pHandle, value);
    if (result != 0)
        ThrowResult("Could not set configuration (Result: %1%).", result);
}

void Device::Unconfigure()
{
    // libusb takes -1 as the request for the unconfigured state, because some devices have a real
    // configuration numbered 0.
    const int result = libusb_set_configuration(m_pHandle, -1);
    if (result != 0)
        ThrowResult("Could not unconfigure device (Result: %1%).", result);
}

boost::shared_ptr<Interface> Device::ClaimInterface(std::uint8_t number, std::uint8_t alternateSetting)
{
    // The lock covers lookup, claim and store, so two threads cannot both find the number free.
    // The entry is stored only after Initialize succeeds, so a failed claim leaves none behind.
    KPX::System::MutexGuard guard(&m_mutex);
    auto entry = m_interfaces.find(number);
    if (entry != m_interfaces.end()) {
        // The map holds weak pointers and so does not keep a claim alive. An expired entry is
        // dropped and the number claimed anew; a living one raises, whatever alternate setting is
        // asked for.
        if (!entry->second.expired())
            ThrowUnknown();
        m_interfaces.erase(entry);
    }
    boost::shared_ptr<Interface> claimed(new Interface());
    claimed->Initialize(shared_from_this(), number, alternateSetting);
    m_interfaces[number] = claimed;
    return claimed;
}

std::int32_t Device::ControlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, void* data, std::int32_t* length)
{
    // wLength is a 16-bit field, hence the limit of 65535. Null data is accepted only with length
    // 0, as Endpoint::SetHalt passes it.
    if (length == nullptr || *length < 0 || *length > 65535 || (*length > 0 && data == nullptr))
        ThrowUnknown();
    const std::int32_t wanted = *length;
    // The layer's own buffer; the pending item keeps it until libusb is done
    // with it, even when this call has returned after a time-out.
    boost::shared_ptr<std::vector<std::uint8_t>> buffer(new std::vector<std::uint8_t>(8 + wanted));
    std::uint8_t* setup = buffer->data();
    // The 16-bit fields of the 8-byte setup packet are little-endian: value 0x0302 gives setup[2]
    // = 0x02 and setup[3] = 0x03. The data starts at byte 8.
    setup[0] = requestType;
    setup[1] = request;
    setup[2] = static_cast<std::uint8_t>(value & 0xFF);
    setup[3] = static_cast<std::uint8_t>(value >> 8);
    setup[4] = static_cast<std::uint8_t>(index & 0xFF);
    setup[5] = static_cast<std::uint8_t>(index >> 8);
    setup[6] = static_cast<std::uint8_t>(wanted & 0xFF);
    setup[7] = static_cast<std::uint8_t>(wanted >> 8);
    // Bit 7 of the request type gives the direction: 0x80 reads from the device, 0x02 writes to
    // it.
    const bool deviceToHost = (requestType & 0x80) != 0;
    if (!deviceToHost && wanted > 0)
        std::memcpy(setup + 8, data, static_cast<std::size_t>(wanted));
    std::int32_t actual = 8 + wanted;
    const std::int32_t status = ExecuteControlTransfer(buffer, &actual);
    if (actual < 0)
        actual = 0;
    // Bounded by both counts: if 4 of 10 wanted bytes arrive, 4 are copied and the rest of the
    // caller's memory stays as it was. The status is not looked at here, so callers have to check
    // it.
    if (deviceToHost && wanted > 0)
        std::memcpy(data, setup + 8, static_cast<std::size_t>(std::min(actual, wanted)));
    *length = actual;
    return status;
}

// On entry *length includes the 8 setup bytes, on return it does not: a full 10-byte read goes in
// as 18 and comes back as 10. A failed transfer is reported through the returned status; bad
// arguments, a failed submission or a completion that does not come raise.
std::int32_t Device::ExecuteControlTransfer(const boost::shared_ptr<std::vector<std::uint8_t>>& buffer,
                                            std::int32_t* length)
{
    const boost::shared_ptr<Transfer> transfer = Transfer::Create();
    const boost::shared_ptr<TransferResult> result(new TransferResult());
    KPX::System::SharedMutexGuard guard(result->GetMutex());
    if (!buffer || length == nullptr || *length < 1 || buffer->size() < static_cast<std::size_t>(*length))
        ThrowUnknown();
    // bind stores only a raw pointer; track ties the callback to the lifetime of the result, which
    // matters if a completion comes after this call has ended.
    TransferQueue::Callback callback(boost::bind(&TransferResult::OnTransferComplete, result.get(),
                                                 boost::placeholders::_1, boost::placeholders::_2));
    callback.track(result);
    libusb_device_handle* handle = m_pHandle;
    const std::int32_t total = *length;
    // Captures the local reference to the buffer, so it may run only while this function is
    // active. The last argument of Submit is what keeps the bytes alive beyond that.
    auto fill = [handle, &buffer, total](libusb_transfer* raw) {
        raw->dev_handle = handle;
        raw->endpoint = 0;
        raw->type = LIBUSB_TRANSFER_TYPE_CONTROL;
        raw->timeout = 1000;
        raw->length = total;
        raw->buffer = buffer->data();
    };
    // Pending before the submission: the completion may be delivered at once.
    result->SetPending(transfer);
    try {
        m_transfers.Submit(transfer, fill, callback, buffer);
    } catch (...) {
        // The pending mark is taken back by hand, because a failed submission brings no completion
        // to clear it.
        result->SetPending(boost::shared_ptr<Transfer>());
        throw;
    }

    const boost::posix_time::ptime deadline = DeadlineIn(1000000);
    while (result->IsPending() && result->TimedWait(deadline)) {
    }
    if (result->IsPending()) {
        KPX::Tools::Logger::Log("Device transfer timed out, cancelling.");
        // After a successful cancel the result is completed here with 0 bytes, so the code below
        // reads it as it would a delivered one. Otherwise the wait goes on for up to 5 s.
        if (m_transfers.CancelOne(transfer)) {
            result->OnTransferComplete(LIBUSB_TRANSFER_CANCELLED, 0);
        } else {
            // The completion is being delivered: use it.
            const boost::posix_time::ptime later = DeadlineIn(5000000);
            while (result->IsPending() && result->TimedWait(later)) {
            }
        }
    }
    if (result->IsPending())
        ThrowUnknown();
    // The actual length of a control transfer counts data bytes only.
    *length = result->GetActualLength();
    return result->GetStatus();
}

std::vector<std::uint8_t> Device::ReadStringDescriptor(std::uint8_t index, std::uint16_t languageId)
{
    std::vector<std::uint8_t> bytes(255);
    std::int32_t length = 255;
    // The high byte of the value is the descriptor type, the low byte the index: string 2 is
    // requested as 0x0302.
    const std::int32_t status = ControlTransfer(0x80, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                                static_cast<std::uint16_t>(0x0300 + index), languageId,
                                                bytes.data(), &length);
    if (status != LIBUSB_TRANSFER_COMPLETED)
        ThrowTransferStatus(status);
    // What the device sent is checked against what arrived before any use.
    if (length < 2 || length >= 256 || length < bytes[0] || (bytes[0] % 2) != 0 ||
        bytes[1] != LIBUSB_DT_STRING)
        ThrowUnknown();
    // Cut to the received length, so callers can loop up to size() without meeting the zero
    // filling.
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

std::vector<std::uint16_t> Device::GetLanguageIds()
{
    // Held during the transfer too, so simultaneous first callers wait for one read and share its
    // table. If the read raises, the cache stays empty and the next call tries again.
    KPX::System::MutexGuard guard(&m_mutex);
    if (!m_languageIds.empty())
        return m_languageIds;
    const std::vector<std::uint8_t> bytes = ReadStringDescriptor(0, 0);
    // The 2-byte header and at least one 2-byte ID are needed. The bytes 04 03 09 04 give the
    // single ID 0x0409.
    if (bytes.size() < 4)
        ThrowUnknown();
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        m_languageIds.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return m_languageIds;
}

std::string Device::GetStringDescriptor(std::uint8_t index)
{
    const std::vector<std::uint16_t> languages = GetLanguageIds();
    if (languages.empty())
        ThrowUnknown();
    return GetStringDescriptor(index, languages.front());
}

std::string Device::GetStringDescriptor(std::uint8_t index, std::uint16_t languageId)
{
    // Index 0 is the language table, not a text; GetLanguageIds reads it.
    if (index == 0 || languageId == 0)
        ThrowUnknown();
    const std::vector<std::uint8_t> bytes = ReadStringDescriptor(index, languageId);
    std::string text;
    // Starts behind the 2-byte header, and the i + 1 test leaves out an odd last byte. A zero unit
    // ends the text, so padding after it is not returned.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t unit = static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        // One unit is one code point; surrogates are no characters by themselves.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        AppendUtf8(text, unit);
    }
    return text;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
