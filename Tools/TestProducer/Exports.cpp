// The GenTL exports of the test producer.
#include "Descriptions.h"
#include "ExportHelpers.h"
#include "InfoCopy.h"
#include "Model.h"
#include "Variant.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>

using namespace testproducer;
using namespace testproducer::exports;

namespace {

// Decides which events a kind of module accepts; GCRegisterEvent answers false with
// GC_ERR_NOT_IMPLEMENTED. Two pairs depend on the variant: feature-change events on a device and
// module events on a stream.
bool EventAllowed(Kind kind, EVENT_TYPE type)
{
    switch (kind) {
    case Kind::System: return type == kEventInterfaceListChanged || type == EVENT_MODULE;
    case Kind::Interface: return type == kEventDeviceChanged || type == EVENT_MODULE;
    case Kind::Device:
        return type == EVENT_REMOTE_DEVICE || type == EVENT_MODULE || type == EVENT_FEATURE_INVALIDATE ||
               (kVariant.featureChangeEvents && type == EVENT_FEATURE_CHANGE);
    case Kind::Stream:
        return type == EVENT_NEW_BUFFER || (kVariant.streamModuleEventUnreadable && type == EVENT_MODULE);
    default: return false;
    }
}

// The interface list updates holding (TestProducerInterfaceListHeld).
std::atomic<int> gInterfaceListHeld{0};

// Reads of a camera's description still to time out (TestProducerSetDescriptionReadTimeouts).
std::atomic<uint32_t>& DescriptionReadTimeouts()
{
    static std::atomic<uint32_t> left{0};
    return left;
}

// Uses up one of the ordered time-outs and tells whether there was one. It works without a lock of
// its own because TestProducerSetDescriptionReadTimeouts stores the count without taking the
// producer's mutex.
bool TakeDescriptionReadTimeout()
{
    uint32_t left = DescriptionReadTimeouts().load();
    // A failed exchange reloads `left`, so the test against 0 is repeated with the current count
    // and the count cannot wrap below zero. With 1 left and two readers, one swaps 1 for 0 and
    // returns true; the other reloads 0 and returns false.
    while (left > 0 && !DescriptionReadTimeouts().compare_exchange_weak(left, left - 1)) {
    }
    // After a successful exchange `left` still holds the count from before it, so above 0 means
    // that this call took one.
    return left > 0;
}

// The events whose EVENT_SIZE_MAX fails: the streams' module events in the variant that breaks them.
std::set<const void*>& UnreadableEvents()
{
    // Keyed by the queue's address, which is also the event handle. The exports that touch the set
    // hold the producer's mutex, so it has no lock of its own. GCUnregisterEvent removes the
    // entry, as a later queue could be given the same address and would inherit the failure.
    static std::set<const void*> events;
    return events;
}

// Covers the commands answered with plain text and gives an empty string for others, which is why
// GCGetInfo tests the command's range before it comes here. The path name is the directory that
// InitLibrary stored, so it needs an initialised library.
std::string TLInfoText(TL_INFO_CMD cmd)
{
    switch (cmd) {
    case TL_INFO_ID: return kVariant.tlId;
    case TL_INFO_VENDOR: return kVariant.vendor;
    case TL_INFO_MODEL: return "TestProducer";
    case TL_INFO_VERSION: return "1.0";
    case TL_INFO_TLTYPE: return kVariant.tlType;
    case TL_INFO_NAME: return "TestProducer.cti";
    case TL_INFO_PATHNAME: return P().directory;
    case TL_INFO_DISPLAYNAME: return "Test producer";
    default: return {};
    }
}

// A device of the interface's list.
Device* FindDevice(Interface& iface, const char* id)
{
    if (!id)
        return nullptr;
    // Searches the listed devices, not the whole of iface.devices: a camera left out by the last
    // IFUpdateDeviceList is an unknown identifier here, even though its object still exists.
    for (Device* device : iface.Listed())
        if (device->id == id)
            return device;
    return nullptr;
}

// Looks up the device's bit in the busy mask that TestProducerSetDevicePresence sets.
bool IsBusy(const Interface& iface, const Device& device)
{
    // The bit number is the position in the full device vector, not in the listed subset, so
    // hiding one camera does not shift the others' bits. A mask of 4 marks the third device alone.
    // The limit of 32 keeps the shift within the mask's width; later devices are not busy.
    for (size_t i = 0; i < iface.devices.size() && i < 32; ++i)
        if (iface.devices[i].get() == &device)
            return (iface.busy >> i) & 1u;
    return false;
}

// Answers for both IFGetDeviceInfo and DevGetInfo. Only the interface query passes `busy`; the
// default leaves the access status to the device's own state.
GC_ERROR DeviceInfo(const Device& device, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize, bool busy = false)
{
    // Tested ahead of the switch so that the variant refuses these two commands however the cases
    // below would answer. The serial number stays available through kDeviceInfoSerial, which is
    // not in the test.
    if (kVariant.sparseDeviceInfo && (cmd == DEVICE_INFO_SERIAL_NUMBER || cmd == DEVICE_INFO_ACCESS_STATUS))
        return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    switch (cmd) {
    case DEVICE_INFO_ID: return CopyString(device.id, piType, pBuffer, piSize);
    case DEVICE_INFO_VENDOR: return CopyString("LorixTest", piType, pBuffer, piSize);
    case DEVICE_INFO_MODEL: return CopyString(device.model, piType, pBuffer, piSize);
    case DEVICE_INFO_TLTYPE: return CopyString(kVariant.tlType, piType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME: return CopyString(device.model + " (" + device.serial + ")", piType, pBuffer, piSize);
    case DEVICE_INFO_USER_DEFINED_NAME: return CopyString("", piType, pBuffer, piSize);
    case DEVICE_INFO_SERIAL_NUMBER:
    case kDeviceInfoSerial: return CopyString(device.serial, piType, pBuffer, piSize);
    case DEVICE_INFO_VERSION: return CopyString("1.0", piType, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
        // Busy wins over open, and open over the status configured for a closed device. A camera
        // that is open here and also marked busy therefore reports DEVICE_ACCESS_STATUS_BUSY when
        // asked through its interface.
        return CopyValue<int32_t>(INFO_DATATYPE_INT32,
                                  busy          ? DEVICE_ACCESS_STATUS_BUSY
                                  : device.open ? DEVICE_ACCESS_STATUS_OPEN_READWRITE
                                                : device.closedStatus,
                                  piType, pBuffer, piSize);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
        // The frequency is in ticks per second, so 1000000000 means that one tick is one
        // nanosecond.
        return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ull, piType, pBuffer, piSize);
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

// Common end of both announce exports, which have checked the arguments by now. `owns` records
// whether the memory came from this producer or from the consumer, so that a release can tell the
// two apart.
GC_ERROR Announce(Stream& stream, uint8_t* base, size_t size, bool owns, void* priv, BUFFER_HANDLE* phBuffer)
{
    auto* buffer = new Buffer;
    buffer->base = base;
    buffer->size = size;
    buffer->ownsMemory = owns;
    buffer->userPointer = priv;
    // The buffer joins the announced list and nothing else. It can be filled once DSQueueBuffer or
    // DSFlushQueue has put it into the input queue. DSGetBufferID numbers buffers by this list, so
    // the order of announcing is the order of their indices.
    stream.announced.push_back(buffer);
    // From here on the address is a valid buffer handle, which As<Buffer> looks up in each later
    // call.
    P().Register(buffer, Kind::Buffer);
    *phBuffer = buffer;
    return GC_ERR_SUCCESS;
}

// Serves the single and the stacked query alike, so both give the same answer for a command. The
// template arguments are spelled out because the copied size has to match the declared data type,
// whatever type the field has.
GC_ERROR BufferInfo(const Buffer& b, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Stands before the switch, so a buffer marked this way refuses every command with
    // GC_ERR_NOT_AVAILABLE. Unsupported commands get GC_ERR_NOT_IMPLEMENTED instead, which lets a
    // test tell the two failures apart.
    if (b.infoFails)
        return Fail(GC_ERR_NOT_AVAILABLE, "Buffer information is switched off.");
    switch (cmd) {
    case BUFFER_INFO_BASE: return CopyValue<void*>(INFO_DATATYPE_PTR, b.base, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.size, piType, pBuffer, piSize);
    case BUFFER_INFO_USER_PTR: return CopyValue<void*>(INFO_DATATYPE_PTR, b.userPointer, piType, pBuffer, piSize);
    case BUFFER_INFO_TIMESTAMP: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, b.timestamp, piType, pBuffer, piSize);
    case BUFFER_INFO_NEW_DATA: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, b.newData, piType, pBuffer, piSize);
    case BUFFER_INFO_IS_QUEUED: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, b.queued, piType, pBuffer, piSize);
    case BUFFER_INFO_IS_ACQUIRING: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, b.acquiring, piType, pBuffer, piSize);
    case BUFFER_INFO_IS_INCOMPLETE: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, b.incomplete, piType, pBuffer, piSize);
    case BUFFER_INFO_TLTYPE: return CopyString(kVariant.tlType, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE_FILLED: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.sizeFilled, piType, pBuffer, piSize);
    case BUFFER_INFO_WIDTH: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.width, piType, pBuffer, piSize);
    case BUFFER_INFO_HEIGHT: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.height, piType, pBuffer, piSize);
    case BUFFER_INFO_XOFFSET:
    case BUFFER_INFO_YOFFSET:
    case BUFFER_INFO_XPADDING:
    case BUFFER_INFO_YPADDING:
    // Images start at the first byte of the buffer, without offset or padding, so these five
    // commands share a constant zero.
    case BUFFER_INFO_IMAGEOFFSET: return CopyValue<size_t>(INFO_DATATYPE_SIZET, 0, piType, pBuffer, piSize);
    case BUFFER_INFO_FRAMEID: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, b.frameId, piType, pBuffer, piSize);
    case BUFFER_INFO_IMAGEPRESENT: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, 1, piType, pBuffer, piSize);
    case BUFFER_INFO_PAYLOADTYPE:
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, PAYLOAD_TYPE_IMAGE, piType, pBuffer, piSize);
    case BUFFER_INFO_PIXELFORMAT: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, b.pixelFormat, piType, pBuffer, piSize);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
        return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, PIXELFORMAT_NAMESPACE_PFNC_32BIT, piType, pBuffer, piSize);
    // The delivered height repeats the nominal one, including for a buffer that reports itself
    // incomplete; a consumer has to look at BUFFER_INFO_IS_INCOMPLETE or the filled size.
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.height, piType, pBuffer, piSize);
    case kBufferInfoImageSize: return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.imageSize, piType, pBuffer, piSize);
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, b.chunkSize, piType, pBuffer, piSize);
    case kBufferInfoBlock: {
        // Switches off this one command, while infoFails above switches off the whole query. A
        // consumer that prefers the block can so be made to fall back to the single commands.
        if (b.blockInfoFails)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Buffer information 1001 is switched off.");
        // Built on the stack for each call from the buffer's present state, then copied out, so
        // nothing in the answer points back into the producer.
        uint8_t block[kBufferInfoBlockSize];
        FillBufferInfoBlock(b, block);
        return CopyInfo(INFO_DATATYPE_BUFFER, block, sizeof(block), piType, pBuffer, piSize);
    }
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

// Absolute, so that the file URL of the third camera is a standard one whatever path the
// consumer loaded the producer by ("./TestProducer.cti" included).
std::string OwnDirectory()
{
    // dladdr finds the loaded module that contains this function's address, which gives the
    // producer's own path and not that of the program that loaded it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.find_last_of('/');
        // A name without a slash stands for the current directory. "/opt/tl/TestProducer.cti"
        // gives "/opt/tl", and "./TestProducer.cti" gives ".", which realpath then makes absolute.
        path = slash == std::string::npos ? "." : path.substr(0, slash);
        // With a null second argument realpath allocates the result with malloc, hence the free
        // below. If it fails, the path stays as the loader reported it.
        if (char* absolute = realpath(path.c_str(), nullptr)) {
            path = absolute;
            std::free(absolute);
        }
        return path;
    }
    // Reached when the loader cannot name the module; callers still get a usable relative
    // directory.
    return ".";
}

}  // namespace

// ---- Library ---------------------------------------------------------------

namespace {

// Shared by GCInitLib and GCInitLibEx. It takes the lock itself instead of using TP_REQUIRE_INIT,
// which would refuse the call because the library is not yet initialised.
GC_ERROR InitLibrary()
{
    CheckNotFinalised("GCInitLib");
    Lock lock(P().mutex);
    // Comes before the test for a second initialisation, so the variant fails every attempt in the
    // same way and leaves `initialised` untouched.
    if (kVariant.initFails)
        return Fail(GC_ERR_ERROR, "Initialisation fails in this variant.");
    // Initialisations are not counted: a second call fails, and one GCCloseLib is enough to undo
    // the first.
    if (P().initialised)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The library is already initialised.");
    P().initialised = true;
    // Worked out once and kept, so a later change of the working directory does not alter what
    // TL_INFO_PATHNAME reports.
    P().directory = OwnDirectory();
    ArmFinaliseCheck();
    return GC_ERR_SUCCESS;
}

}  // namespace

TP_EXPORT GCInitLib(void) { return InitLibrary(); }

// The argument is accepted and ignored; both entry points behave alike.
TP_EXPORT GCInitLibEx(uint32_t) { return InitLibrary(); }

// Closes the system module too when the consumer left it open. A second call in a row fails with
// GC_ERR_NOT_INITIALIZED.
TP_EXPORT GCCloseLib(void)
{
    TP_REQUIRE_INIT();
    // Takes the lock object and not merely the knowledge that it is held, so state read before
    // this call should not be relied on after it.
    CloseSystem(lock);
    P().initialised = false;
    // Appended after the close, so the record holds completed calls. Closing the system module
    // first and then the library adds "TLClose;GCCloseLib;", which TestProducerReleaseCalls hands
    // to the test.
    P().releaseCalls += "GCCloseLib;";
    return GC_ERR_SUCCESS;
}

// Answers for the library, and for an open system module as well, since TLGetInfo ends here. The
// numeric and variant-dependent commands have their own cases; the remaining texts come from
// TLInfoText.
TP_EXPORT GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Names the command besides the function. The scope that TP_REQUIRE_INIT opens next carries
    // the function's name alone. The information exports below start the same way.
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    switch (iInfoCmd) {
    case TL_INFO_CHAR_ENCODING:
        return CopyValue<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII, piType, pBuffer, piSize);
    case TL_INFO_GENTL_VER_MAJOR:
        // Refuses the major number alone; the minor one is still answered in such a variant. A
        // consumer that reads both must therefore cope with having just one of them.
        if (kVariant.noVersion)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "This variant reports no GenTL version.");
        return CopyValue<uint32_t>(INFO_DATATYPE_UINT32, kVariant.genTLMajor, piType, pBuffer, piSize);
    case TL_INFO_GENTL_VER_MINOR:
        return CopyValue<uint32_t>(INFO_DATATYPE_UINT32, kVariant.genTLMinor, piType, pBuffer, piSize);
    case TL_INFO_CUSTOM_ID:
        if (kVariant.noCustomInfo1000)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "This variant reports no custom type.");
        return CopyString(kVariant.customInfo1000, piType, pBuffer, piSize);
    case TL_INFO_VENDOR:
        if (kVariant.noVendor)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "This variant reports no vendor.");
        return CopyString(TLInfoText(iInfoCmd), piType, pBuffer, piSize);
    default:
        // TLInfoText gives an empty string for a command it does not know, which would pass for a
        // valid answer. The range test turns commands outside the block from TL_INFO_ID to
        // TL_INFO_DISPLAYNAME into an error first.
        if (iInfoCmd < TL_INFO_ID || iInfoCmd > TL_INFO_DISPLAYNAME)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
        return CopyString(TLInfoText(iInfoCmd), piType, pBuffer, piSize);
    }
}

// Works without an initialised library, as a consumer has to be able to read why GCInitLib failed.
// That is why it has no TP_REQUIRE_INIT.
TP_EXPORT GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    CheckNotFinalised(__func__);
    std::string text;
    // Code and text are fetched together before anything is written, so the pair belongs to the
    // same failure. The code pointer may be null when just the text is wanted.
    const GC_ERROR code = LastError(text);
    if (piErrorCode)
        *piErrorCode = code;
    return CopyString(text, nullptr, sErrText, piSize);
}

// ---- System ------------------------------------------------------------------

TP_EXPORT TLOpen(TL_HANDLE* phTL)
{
    TP_REQUIRE_INIT();
    if (!phTL)
        return Fail(GC_ERR_INVALID_PARAMETER, "No handle pointer.");
    // Success with a null handle, for testing a consumer that trusts the return code alone. The
    // system module is not opened, so a later call with that handle has nothing to find.
    if (kVariant.nullTLHandle) {
        *phTL = nullptr;
        return GC_ERR_SUCCESS;
    }
    // One system module at a time: a second TLOpen fails until TLClose or GCCloseLib has closed
    // the first.
    if (P().system)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The system module is open.");
    // These three settings are copied from the variant before OpenSystem so that they are in place
    // when it runs. DevOpenDataStream also reads `gev` later to choose the stream's description.
    P().gev = std::strcmp(kVariant.tlType, "GEV") == 0;
    P().gigeCamera = kVariant.gigECamera;
    P().accessStatuses = kVariant.accessStatuses;
    OpenSystem();
    *phTL = P().system.get();
    return GC_ERR_SUCCESS;
}

// The handle is checked but not used further, as there is just one system module to close.
// Afterwards TLOpen can open it anew.
TP_EXPORT TLClose(TL_HANDLE hTL)
{
    TP_REQUIRE_INIT();
    if (!As<System>(hTL, Kind::System))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The module is gone after this, and its handle must not be used again. The record below is
    // therefore kept in the producer and not in the system.
    CloseSystem(lock);
    P().releaseCalls += "TLClose;";
    return GC_ERR_SUCCESS;
}

TP_EXPORT TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    {
        // GCGetInfo takes the same mutex itself, so this block ends the lock before the call. The
        // handle is checked and then dropped, because the answers do not depend on it.
        Lock lock(P().mutex);
        if (!As<System>(hTL, Kind::System))
            return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    }
    return GCGetInfo(iInfoCmd, piType, pBuffer, piSize);
}

// The number is fixed at 1, in agreement with TLGetInterfaceID, which accepts index 0 alone. Both
// would have to change together.
TP_EXPORT TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    TP_REQUIRE_INIT();
    if (!As<System>(hTL, Kind::System))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!piNumIfaces)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *piNumIfaces = 1;
    return GC_ERR_SUCCESS;
}

TP_EXPORT TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    TP_REQUIRE_INIT();
    System* system = As<System>(hTL, Kind::System);
    if (!system)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (iIndex != 0)
        return Fail(GC_ERR_INVALID_INDEX, "Invalid index.");
    return CopyString(system->iface.id, nullptr, sID, piSize);
}

// Answers without the interface being open, since consumers ask for these details while they
// choose one. IFGetInfo uses it too for an open interface.
TP_EXPORT TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                             INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    System* system = As<System>(hTL, Kind::System);
    if (!system)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The null test must come first: comparing a std::string with a null character pointer is
    // undefined.
    if (!sIfaceID || system->iface.id != sIfaceID)
        return Fail(GC_ERR_INVALID_ID, "Unknown interface.");
    switch (iInfoCmd) {
    case INTERFACE_INFO_ID: return CopyString(system->iface.id, piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME: return CopyString("Test interface", piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE: return CopyString(kVariant.tlType, piType, pBuffer, piSize);
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

TP_EXPORT TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    TP_REQUIRE_INIT();
    System* system = As<System>(hTL, Kind::System);
    if (!system)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phIface)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    if (!sIfaceID || system->iface.id != sIfaceID)
        return Fail(GC_ERR_INVALID_ID, "Unknown interface.");
    // `open` and the registered handle go together: both are set here and both are undone in
    // IFClose. Skipping one of them would leave an interface that cannot be opened again or a
    // handle that outlives its interface.
    if (system->iface.open)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The interface is open.");
    system->iface.open = true;
    // The interface is a member of the system module, not an object made for this call, so its
    // address stays the same from one opening to the next within one TLOpen.
    P().Register(&system->iface, Kind::Interface);
    *phIface = &system->iface;
    return GC_ERR_SUCCESS;
}

// The interface list never changes, so *pbChanged is 0 on every path that gets past the handle
// check. What varies is how long the call takes and whether it ends in a time-out.
TP_EXPORT TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout)
{
    TP_REQUIRE_INIT();
    if (!As<System>(hTL, Kind::System))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (const char* hold = std::getenv("TEST_PRODUCER_HOLD_INTERFACE_LIST_MS")) {
        // The counter is atomic because TestProducerInterfaceListHeld reads it without the
        // producer's mutex, which this call keeps through the whole sleep. A test can so wait for
        // the hold to begin before it makes the call that should block.
        gInterfaceListHeld.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(hold, nullptr, 10)));
        gInterfaceListHeld.fetch_sub(1);
    }
    if (pbChanged)
        *pbChanged = 0;
    if (kVariant.slowInterfaceList) {
        // The consumer's time-out is honoured up to one minute, so an infinite one cannot hang the
        // tests: 500 sleeps 500 ms, while GENTL_INFINITE sleeps 60000 ms. Other exports that need
        // the mutex wait meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(iTimeout, 60000)));
        return Fail(GC_ERR_TIMEOUT, "No interface answered in time.");
    }
    return GC_ERR_SUCCESS;
}

// ---- Interface ---------------------------------------------------------------

TP_EXPORT IFClose(IF_HANDLE hIface)
{
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Goes through the full device vector, so an open camera is closed even if a list update has
    // hidden it since. The devices go first because the interface that leads to them is closed
    // below.
    for (auto& device : iface->devices)
        if (device->open)
            CloseDevice(*device, lock);
    // The handle table is cleared first, while the interface's map can still tell which queues are
    // its own. From then on EventOf no longer finds them.
    for (auto& entry : iface->events)
        P().eventHandles.erase(entry.second.get());
    iface->events.clear();
    iface->open = false;
    P().Unregister(iface);
    return GC_ERR_SUCCESS;
}

TP_EXPORT IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TL_HANDLE system;
    {
        Lock lock(P().mutex);
        if (!As<Interface>(hIface, Kind::Interface))
            return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
        system = P().system.get();
    }
    // Reuses the query by identifier, which takes the mutex itself; for this reason the block
    // above ends its own lock first.
    return TLGetInterfaceInfo(system, static_cast<Interface*>(hIface)->id.c_str(), iInfoCmd, piType, pBuffer,
                              piSize);
}

TP_EXPORT IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!piNumDevices)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *piNumDevices = static_cast<uint32_t>(iface->Listed().size());
    return GC_ERR_SUCCESS;
}

// The index counts the listed devices only. If the first of two cameras is hidden, the second one
// has index 0, so an index is good until the next IFUpdateDeviceList at most.
TP_EXPORT IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    const std::vector<Device*> listed = iface->Listed();
    if (iIndex >= listed.size())
        return Fail(GC_ERR_INVALID_INDEX, "Invalid index.");
    return CopyString(listed[iIndex]->id, nullptr, sIDeviceID, piSize);
}

// Puts the wanted list into force. The count, the indices and the lookup by identifier go by the
// old list until this call, as a GenTL consumer expects. The time-out is ignored because nothing
// is searched for.
TP_EXPORT IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t)
{
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Compared before the assignment, which would make both sides equal. With 1 listed and 3
    // wanted, the first call reports a change and the next one none.
    const bool changed = iface->listed != iface->wantedListed;
    iface->listed = iface->wantedListed;
    if (pbChanged)
        *pbChanged = changed ? 1 : 0;
    return GC_ERR_SUCCESS;
}

// Test control, not GenTL: which cameras the interface finds from its next IFUpdateDeviceList on
// (bit i: the i-th camera) and which of them report themselves busy from now on.
extern "C" GC_API_EXPORT void GC_CALLTYPE TestProducerSetDevicePresence(uint32_t listed, uint32_t busy)
{
    // Without an open system module there is no interface to hold the masks and the call does
    // nothing, so a test has to make it after TLOpen.
    Lock lock(P().mutex);
    if (!P().system)
        return;
    P().system->iface.wantedListed = listed;
    P().system->iface.busy = busy;
}

// Test control, not GenTL: bit i unplugs the i-th camera from now on (0 plugs them all back): its
// register accesses fail as a transport's do once the camera is gone. The list is left alone, as a
// producer's is until its next update finds the camera missing.
extern "C" GC_API_EXPORT void GC_CALLTYPE TestProducerSetDevicesLost(uint32_t lost)
{
    Lock lock(P().mutex);
    if (!P().system)
        return;
    auto& devices = P().system->iface.devices;
    // Every device is written, not just those with a set bit, which is how a cleared bit plugs a
    // camera back in. The value 2 loses the second camera and restores the others. Testing i
    // against 32 first avoids a shift wider than the mask; devices beyond it stay connected.
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i]->lost = i < 32 && (lost >> i & 1) != 0;
}

// Works on a listed camera that is not open, so a consumer can read the access status before it
// tries IFOpenDevice. This is the path on which the busy mask shows.
TP_EXPORT IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // FindDevice accepts a null identifier and gives null for it, so one test covers both a
    // missing and an unknown name.
    Device* device = FindDevice(*iface, sDeviceID);
    if (!device)
        return Fail(GC_ERR_INVALID_ID, "Unknown device.");
    return DeviceInfo(*device, iInfoCmd, piType, pBuffer, piSize, IsBusy(*iface, *device));
}

TP_EXPORT IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice)
{
    TP_REQUIRE_INIT();
    Interface* iface = As<Interface>(hIface, Kind::Interface);
    if (!iface)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phDevice)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    Device* device = FindDevice(*iface, sDeviceID);
    // A GigE Vision producer also opens a camera it has not listed, named by another id (as
    // an address): here its serial number.
    const bool gev = std::strcmp(kVariant.tlType, "GEV") == 0;
    // Goes through the full device vector, which is how a camera missing from the list can still
    // be opened. The loop does not start when the identifier already matched or is null, and it
    // ends at the first match because `device` is part of its condition.
    for (size_t i = 0; !device && sDeviceID && gev && i < iface->devices.size(); ++i)
        if (iface->devices[i]->serial == sDeviceID)
            device = iface->devices[i].get();
    if (!device)
        return Fail(GC_ERR_INVALID_ID, "Unknown device.");
    // USB3 Vision has no control access without emulation: consumers fall back to exclusive.
    if (iOpenFlags == DEVICE_ACCESS_CONTROL && !gev)
        return Fail(GC_ERR_NOT_IMPLEMENTED, "Control access is not supported.");
    // GigE Vision producers offer the vendor configuration access (1000) as well.
    const bool configuration = iOpenFlags == 1000 && gev;
    // The configuration access is let through beforehand because 1000 lies outside the range
    // tested here. Control access on another transport was refused above with its own code, as it
    // is a value inside this range.
    if (!configuration && (iOpenFlags < DEVICE_ACCESS_READONLY || iOpenFlags > DEVICE_ACCESS_EXCLUSIVE))
        return Fail(GC_ERR_INVALID_PARAMETER, "Unsupported access.");
    // Checked last, so a wrong access flag is reported as such even for a camera that is already
    // open.
    if (device->open)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The device is open.");
    device->open = true;
    device->access = iOpenFlags;
    P().Register(device, Kind::Device);
    // The camera's register port gets its handle together with the device's. DevGetPort therefore
    // only has to return an address, and repeated calls give the same one.
    P().Register(&device->remote, Kind::RemotePort);
    *phDevice = device;
    return GC_ERR_SUCCESS;
}

// There is one system module, so the interface needs no link back to it.
TP_EXPORT IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
    TP_REQUIRE_INIT();
    if (!As<Interface>(hIface, Kind::Interface))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phSystem)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *phSystem = P().system.get();
    return GC_ERR_SUCCESS;
}

// ---- Device ------------------------------------------------------------------

TP_EXPORT DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    TP_REQUIRE_INIT();
    Device* device = As<Device>(hDevice, Kind::Device);
    if (!device)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phRemoteDevice)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *phRemoteDevice = &device->remote;
    return GC_ERR_SUCCESS;
}

TP_EXPORT DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    TP_REQUIRE_INIT();
    if (!As<Device>(hDevice, Kind::Device))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // DevGetDataStreamID and DevOpenDataStream do not look at noStreams; the count is what tells a
    // consumer that there is nothing to open.
    if (!piNumDataStreams)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *piNumDataStreams = kVariant.noStreams ? 0 : 1;
    return GC_ERR_SUCCESS;
}

TP_EXPORT DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
    TP_REQUIRE_INIT();
    if (!As<Device>(hDevice, Kind::Device))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (iIndex != 0)
        return Fail(GC_ERR_INVALID_INDEX, "Invalid index.");
    return CopyString("Stream0", nullptr, sDataStreamID, piSize);
}

TP_EXPORT DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
    TP_REQUIRE_INIT();
    Device* device = As<Device>(hDevice, Kind::Device);
    if (!device)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phDataStream)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    // Read whole, as producers keep the identifiers they are given.
    if (!sDataStreamID || std::string(sDataStreamID) != "Stream0")
        return Fail(GC_ERR_INVALID_ID, "Unknown stream.");
    // A device has at most one stream object. The pointer doubles as the mark for an open stream,
    // which is why DSClose has to reset it.
    if (device->stream)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The stream is open.");
    // The stream is made on opening and destroyed on closing, so its counters and buffer lists
    // start afresh each time.
    device->stream = std::make_unique<Stream>();
    Stream& stream = *device->stream;
    // The stream exports reach the camera's registers through this link, for example for the
    // payload size, so it is set before the handle is given out.
    stream.device = device;
    stream.id = "Stream0";
    // The description depends on the system's transport, copied by TLOpen. The port is filled in
    // before the registration, so no handle leads to a stream without its description.
    InitModulePort(stream, P().gev ? StreamGigEDescriptionXml() : ModuleDescriptionXml());
    P().Register(&stream, Kind::Stream);
    *phDataStream = &stream;
    return GC_ERR_SUCCESS;
}

TP_EXPORT DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                     size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    Device* device = As<Device>(hDevice, Kind::Device);
    if (!device)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Leaves `busy` at its default, so through a device handle the access status follows from the
    // device being open, whatever the busy mask says.
    return DeviceInfo(*device, iInfoCmd, piType, pBuffer, piSize);
}

// Closes the device with what hangs on it by way of CloseDevice, the same helper that IFClose uses
// for devices left open. It may need the lock object, so this call passes it on.
TP_EXPORT DevClose(DEV_HANDLE hDevice)
{
    TP_REQUIRE_INIT();
    Device* device = As<Device>(hDevice, Kind::Device);
    if (!device)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    CloseDevice(*device, lock);
    return GC_ERR_SUCCESS;
}

TP_EXPORT DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
    TP_REQUIRE_INIT();
    if (!As<Device>(hDevice, Kind::Device))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The device has no link to its interface; the system's single one is the parent of each
    // device.
    if (!phIface)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *phIface = &P().system->iface;
    return GC_ERR_SUCCESS;
}

// ---- Data stream -------------------------------------------------------------

TP_EXPORT DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                           BUFFER_HANDLE* phBuffer)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pBuffer || !phBuffer || iSize == 0)
        return Fail(GC_ERR_INVALID_PARAMETER, "Invalid buffer.");
    // The start address identifies the memory. Announcing it twice would give two handles to the
    // same bytes, and two frames could then be written over each other.
    for (Buffer* b : stream->announced)
        if (b->base == pBuffer)
            return Fail(GC_ERR_RESOURCE_IN_USE, "The buffer is announced.");
    // Passes false for `owns`: the memory stays the consumer's, who must keep it valid for as long
    // as the buffer is announced.
    return Announce(*stream, static_cast<uint8_t*>(pBuffer), iSize, false, pPrivate, phBuffer);
}

TP_EXPORT DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phBuffer || iSize == 0)
        return Fail(GC_ERR_INVALID_PARAMETER, "Invalid size.");
    // The trailing parentheses clear the memory, so a buffer that was never filled reads as zeros
    // and not as leftovers of the heap. It belongs to the producer, unlike that of
    // DSAnnounceBuffer. Two calls cannot collide, so there is no test for duplicates.
    return Announce(*stream, new uint8_t[iSize](), iSize, true, pPrivate, phBuffer);
}

// Moves buffers between the pools: announced holds each buffer of the stream, while input and
// output hold those waiting to be filled and those waiting for the consumer. `queued` has to agree
// with being in the input queue, as DSQueueBuffer goes by that flag.
TP_EXPORT DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Appends to the input queue without removing the buffer from anywhere. The cases that use it
    // clear the output queue, and ALL_TO_INPUT clears the input queue as well, since otherwise a
    // queued buffer would be in it twice.
    auto toInput = [&](Buffer* b) {
        b->queued = true;
        b->newData = false;
        stream->input.push_back(b);
    };
    switch (iOperation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
        // The order of queuing is kept. No event is posted and `newData` is left alone, so these
        // buffers count as waiting for delivery without being announced as filled.
        for (Buffer* b : stream->input) {
            b->queued = false;
            stream->output.push_back(b);
        }
        stream->input.clear();
        break;
    // The discarded buffers stay announced but are in neither queue. DSQueueBuffer or
    // ACQ_QUEUE_UNQUEUED_TO_INPUT brings them back.
    case ACQ_QUEUE_OUTPUT_DISCARD: stream->output.clear(); break;
    case ACQ_QUEUE_ALL_TO_INPUT:
        stream->input.clear();
        stream->output.clear();
        for (Buffer* b : stream->announced)
            toInput(b);
        break;
    // Buffers already in the input queue keep their places; the rest join behind them in the order
    // of announcing. With A, B and C announced and B queued, the result is B, A, C.
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
        for (Buffer* b : stream->announced)
            if (!b->queued)
                toInput(b);
        stream->output.clear();
        break;
    // Stops using every buffer without revoking any. The flag has to be cleared for all of them,
    // or DSQueueBuffer would refuse them later as still queued.
    case ACQ_QUEUE_ALL_DISCARD:
        for (Buffer* b : stream->announced)
            b->queued = false;
        stream->input.clear();
        stream->output.clear();
        break;
    default: return Fail(GC_ERR_INVALID_PARAMETER, "Unknown queue operation.");
    }
    // Every operation but the first empties the output queue, so pending new-buffer events would
    // name buffers that are no longer there; they are dropped as well. INPUT_TO_OUTPUT removes
    // nothing from the output, so its events stay. Without a registered event there is nothing to
    // flush.
    if (auto event = stream->Event(EVENT_NEW_BUFFER); event && iOperation != ACQ_QUEUE_INPUT_TO_OUTPUT)
        event->Flush();
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS, uint64_t iNumToAcquire)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // A test writes 1 or 2 into this camera register to make the next start fail, with
    // GC_ERR_ERROR for 1 and GC_ERR_INVALID_BUFFER for 2. Other values have no effect here.
    if (const uint32_t fails = stream->device->Register(kRegStartFails); fails == 1 || fails == 2) {
        // Cleared before returning, so one write fails one start and a retry gets through.
        stream->device->SetRegister(kRegStartFails, 0);
        return Fail(fails == 1 ? GC_ERR_ERROR : GC_ERR_INVALID_BUFFER, "The start was made to fail.");
    }
    // The start flags are ignored. StartAcquisition gives the code alone, and the text is added
    // here because GCGetLastError has to have one.
    const GC_ERROR result = StartAcquisition(*stream, iNumToAcquire);
    return result ? Fail(result, "Acquisition is running.") : result;
}

TP_EXPORT DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The stop is given the lock object, as the close helpers are, so values read from the stream
    // beforehand may be out of date afterwards. A stream that is not acquiring is reported as an
    // error and not passed over.
    const GC_ERROR result = StopAcquisition(*stream, lock);
    return result ? Fail(result, "Acquisition is not running.") : result;
}

TP_EXPORT DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    Stream* s = As<Stream>(hDataStream, Kind::Stream);
    if (!s)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The payload size depends on camera registers and not on the stream, hence the reference to
    // its device.
    const Device& d = *s->device;
    switch (iInfoCmd) {
    case STREAM_INFO_ID: return CopyString(s->id, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_DELIVERED: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, s->delivered, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_UNDERRUN: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, s->underruns, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_ANNOUNCED:
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, s->announced.size(), piType, pBuffer, piSize);
    // The three counts describe the pools at this moment: announced covers every buffer, queued
    // those in the input and await-delivery those in the output. Queued and await-delivery can add
    // up to less than announced, as a buffer may be in neither queue.
    case STREAM_INFO_NUM_QUEUED: return CopyValue<size_t>(INFO_DATATYPE_SIZET, s->input.size(), piType, pBuffer, piSize);
    case STREAM_INFO_NUM_AWAIT_DELIVERY:
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, s->output.size(), piType, pBuffer, piSize);
    case STREAM_INFO_NUM_STARTED: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, s->started, piType, pBuffer, piSize);
    case STREAM_INFO_PAYLOAD_SIZE: {
        // Calculated from the registers on each call, so a changed size shows at once. Registers
        // 0x100 and 0x104 at 640 and 480 give 307200 bytes, doubled to 614400 if 0x108 holds
        // 0x01100007. Widening the first factor makes the multiplication run in size_t and not in
        // the registers' type.
        const size_t payload = size_t(d.Register(0x100)) * d.Register(0x104) * (d.Register(0x108) == 0x01100007 ? 2 : 1);
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, payload, piType, pBuffer, piSize);
    }
    case STREAM_INFO_IS_GRABBING: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, s->acquiring, piType, pBuffer, piSize);
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, 1, piType, pBuffer, piSize);
    case STREAM_INFO_TLTYPE: return CopyString(kVariant.tlType, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_CHUNKS_MAX: return CopyValue<size_t>(INFO_DATATYPE_SIZET, 0, piType, pBuffer, piSize);
    // One announced buffer is enough to start, and the alignment of 1 below means that a buffer
    // may begin at any address.
    case STREAM_INFO_BUF_ANNOUNCE_MIN: return CopyValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
    case STREAM_INFO_BUF_ALIGNMENT: return CopyValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

// Counts the announced buffers in the order of announcing, whether they are queued or not.
TP_EXPORT DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phBuffer)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    if (iIndex >= stream->announced.size())
        return Fail(GC_ERR_INVALID_INDEX, "Invalid index.");
    *phBuffer = stream->announced[iIndex];
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSClose(DS_HANDLE hDataStream)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Has to be read before the stream goes: the reset below destroys the object that holds this
    // link.
    Device* device = stream->device;
    CloseStream(*stream, lock);
    // Frees the stream object and makes DevOpenDataStream possible again, as that call takes a
    // non-null pointer for an open stream. CloseStream must have finished with the stream by then.
    device->stream.reset();
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
    if (!stream || !buffer)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // The two out pointers are passed on unchecked. A refusal comes back as a code, to which the
    // text is added here.
    const GC_ERROR result = RevokeBuffer(*stream, buffer, pBuffer, pPrivate);
    return result ? Fail(result, "The buffer is queued.") : result;
}

TP_EXPORT DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
    if (!stream || !buffer)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Without this test a buffer could stand in the input queue twice and be filled again while
    // the consumer still reads it.
    if (buffer->queued)
        return Fail(GC_ERR_RESOURCE_IN_USE, "The buffer is queued.");
    // Queuing a buffer is also how the consumer hands it back, so it has to leave the output queue
    // first; otherwise it would count as waiting for delivery and as queued at once. A buffer that
    // was just announced is not in the output, and nothing needs removing.
    RemoveFrom(stream->output, buffer);
    buffer->queued = true;
    // Cleared here, so BUFFER_INFO_NEW_DATA is false until the buffer has been filled again.
    buffer->newData = false;
    stream->input.push_back(buffer);
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    // One command answers as if the library had not been initialised although it is, which tests
    // how a consumer treats this code in the middle of its work. It is tested before the handles,
    // so it does not depend on them.
    if (iInfoCmd == kNotInitialisedBufferInfo)
        return Fail(GC_ERR_NOT_INITIALIZED, "The library is not initialised.");
    Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
    if (!As<Stream>(hDataStream, Kind::Stream) || !buffer)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    return BufferInfo(*buffer, iInfoCmd, piType, pBuffer, piSize);
}

// The GenTL 1.6 stacked queries; some variants answer them as a GenTL 1.5 producer may.
TP_EXPORT DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_INFO_STACKED* pInfoStacked,
                                 size_t iNumInfos)
{
    TP_REQUIRE_INIT();
    if (kVariant.stackedInfoNotImplemented) {
        // Leaves the entries as a producer may that gave up half-way: sizes and types overwritten.
        for (size_t i = 0; kVariant.stackedInfoScribbles && pInfoStacked && i < iNumInfos; ++i) {
            // Both output fields are overwritten while iResult is left alone. A consumer that
            // falls back to single queries must set size and type again, as a size of 0 carried
            // over would make its next query fail.
            pInfoStacked[i].iType = INFO_DATATYPE_UNKNOWN;
            pInfoStacked[i].iSize = 0;
        }
        return Fail(GC_ERR_NOT_IMPLEMENTED, "Stacked buffer information is not implemented.");
    }
    Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
    if (!As<Stream>(hDataStream, Kind::Stream) || !buffer)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pInfoStacked || iNumInfos == 0)
        return Fail(GC_ERR_INVALID_PARAMETER, "No entries passed.");
    // An entry's failure does not stop the loop. Each entry gets its own iResult, and the call as
    // a whole reports GC_ERR_ERROR if at least one failed, so the consumer still has the answers
    // of the others.
    GC_ERROR result = GC_ERR_SUCCESS;
    for (size_t i = 0; i < iNumInfos; ++i) {
        DS_BUFFER_INFO_STACKED& e = pInfoStacked[i];
        // The entries are packed: no pointers to their fields.
        INFO_DATATYPE type = e.iType;
        size_t size = e.iSize;
        // Size and type go in and out through locals, and they are written back even after a
        // failure, so the entry shows whatever the query left in them.
        e.iResult = BufferInfo(*buffer, e.iInfoCmd, &type, e.pBuffer, &size);
        e.iType = type;
        e.iSize = size;
        if (e.iResult != GC_ERR_SUCCESS)
            result = GC_ERR_ERROR;
    }
    return result;
}

TP_EXPORT DSGetBufferPartInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_PART_INFO_STACKED* pInfoStacked,
                                     size_t iNumInfos)
{
    TP_REQUIRE_INIT();
    // Unlike the query above, this one leaves the entries alone in such a variant.
    if (kVariant.stackedInfoNotImplemented)
        return Fail(GC_ERR_NOT_IMPLEMENTED, "Stacked buffer part information is not implemented.");
    if (!As<Stream>(hDataStream, Kind::Stream) || !As<Buffer>(hBuffer, Kind::Buffer))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pInfoStacked || iNumInfos == 0)
        return Fail(GC_ERR_INVALID_PARAMETER, "No entries passed.");
    // The buffers of this producer have no parts.
    for (size_t i = 0; i < iNumInfos; ++i)
        pInfoStacked[i].iResult = GC_ERR_INVALID_INDEX;
    // The handles and the entries were in order, but each entry failed, which gives the same
    // overall code as a failed entry in DSGetBufferInfoStacked.
    return GC_ERR_ERROR;
}

TP_EXPORT DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                               size_t* piNumChunks)
{
    TP_REQUIRE_INIT();
    Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
    if (!As<Stream>(hDataStream, Kind::Stream) || !buffer)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!piNumChunks)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    // A buffer holds one chunk or none, and a chunk size of 0 stands for none.
    const size_t count = buffer->chunkSize != 0 ? 1 : 0;
    // A null list asks for the count alone, so the consumer can allocate the list and call again.
    if (!pChunkData) {
        *piNumChunks = count;
        return GC_ERR_SUCCESS;
    }
    const size_t room = *piNumChunks;
    // The needed count is stored before failing. With one chunk and room for 0 the caller reads 1
    // and can retry; without chunks even a room of 0 is enough.
    if (room < count) {
        *piNumChunks = count;
        return Fail(GC_ERR_BUFFER_TOO_SMALL, "Too small for the chunk list.");
    }
    if (count != 0)
        pChunkData[0] = {kChunkId, static_cast<ptrdiff_t>(buffer->imageSize + 8), buffer->chunkSize};
    // A faulty producer counts more chunks than the list it was given holds.
    *piNumChunks = InfoFaults() & kInfoSizeOverstated ? room + 64 : count;
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
{
    TP_REQUIRE_INIT();
    Stream* stream = As<Stream>(hDataStream, Kind::Stream);
    if (!stream)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phDevice)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *phDevice = stream->device;
    return GC_ERR_SUCCESS;
}

// The count is always 0, and the two part queries answer accordingly with GC_ERR_INVALID_INDEX,
// whichever part they are asked for.
TP_EXPORT DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts)
{
    TP_REQUIRE_INIT();
    if (!As<Stream>(hDataStream, Kind::Stream) || !As<Buffer>(hBuffer, Kind::Buffer))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!piNumParts)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *piNumParts = 0;
    return GC_ERR_SUCCESS;
}

TP_EXPORT DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t, BUFFER_PART_INFO_CMD,
                              INFO_DATATYPE*, void*, size_t*)
{
    TP_REQUIRE_INIT();
    if (!As<Stream>(hDataStream, Kind::Stream) || !As<Buffer>(hBuffer, Kind::Buffer))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    return Fail(GC_ERR_INVALID_INDEX, "The buffer has no parts.");
}

// ---- Ports -------------------------------------------------------------------

// The GigE Vision register window, or null when the access lies outside it.
static uint8_t* GevRegisters(Port* port, uint64_t address, size_t size)
{
    // The size is compared with the space left behind the address, not with a sum that could wrap
    // around for large values. In a window of 100 bytes, offset 96 with size 4 fits and size 5
    // does not. The order matters too: the subtractions are valid because the address was found
    // not to lie below the base.
    if (address < kGevRegisterBase || address - kGevRegisterBase > kGevRegisterSize ||
        size > kGevRegisterSize - (address - kGevRegisterBase))
        return nullptr;
    return port->gevRegisters.data() + (address - kGevRegisterBase);
}

namespace {

// A camera's own port once the camera is unplugged.
bool IsLost(PORT_HANDLE hPort, Port* port)
{
    // Ports of the system, interface, device and stream modules live in the producer, not in the
    // camera, so they go on working while it is unplugged. The kind is checked before the
    // downcast, which would be invalid for another port.
    return P().Valid(hPort, Kind::RemotePort) && static_cast<RemotePort*>(port)->device->lost;
}

}  // namespace

// Special addresses come first, then the GigE Vision window and at last the port's own memory. The
// order is part of the behaviour: a lost camera fails for every address, and the special addresses
// are answered without being checked against the memory's size.
TP_EXPORT GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    TP_REQUIRE_INIT();
    Port* port = PortOf(hPort);
    if (!port)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pBuffer || !piSize)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    if (IsLost(hPort, port))
        return Fail(GC_ERR_ERROR, "Connectivity to device was lost.");
    if (iAddress == kTimeoutAddress)
        return Fail(GC_ERR_TIMEOUT, "The device did not answer.");
    // The checks run from left to right and the last one uses up a time-out, so it has to stay
    // last. Otherwise reads of other addresses or of module ports would consume the time-outs
    // meant for the camera's description.
    if (iAddress == kDescriptionAddress && P().Valid(hPort, Kind::RemotePort) && TakeDescriptionReadTimeout())
        return Fail(GC_ERR_TIMEOUT, "The device did not answer.");
    if (iAddress == kSlowStartAddress && P().Valid(hPort, Kind::RemotePort)) {
        // Set before the wait, so that other threads find the camera acquiring while this read is
        // still under way.
        static_cast<RemotePort*>(port)->device->cameraAcquiring = true;
        // The lock is given up for the second that the read takes, so other exports can run in
        // between. Once it is back, `port` is not used again, since the device may have been
        // closed meanwhile; the answer is plain zeros.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        lock.lock();
        std::memset(pBuffer, 0, *piSize);
        return GC_ERR_SUCCESS;
    }
    if (uint8_t* gev = GevRegisters(port, iAddress, *piSize)) {
        std::memcpy(pBuffer, gev, *piSize);
        return GC_ERR_SUCCESS;
    }
    // Written as a subtraction so that address plus size cannot overflow; the first half
    // guarantees that it does not go negative. With 4096 bytes of memory, address 4094 leaves 2,
    // so a read of 4 fails. Address 4096 with size 0 passes.
    if (iAddress > port->memory.size() || *piSize > port->memory.size() - iAddress)
        return Fail(GC_ERR_INVALID_ADDRESS, "Address out of range.");
    // Runs before the copy, so what it changes in the memory is what the consumer reads.
    port->BeforeRead(iAddress, *piSize);
    if (InfoFaults(kPortReadCutShort) & kPortReadCutShort) {
        // Half the bytes arrive before the error, so the caller's buffer is a mixture of old and
        // new: 2 of 4 bytes are replaced. A consumer must not use the buffer after a failure.
        std::memcpy(pBuffer, port->memory.data() + iAddress, *piSize / 2);
        return Fail(GC_ERR_TIMEOUT, "The device stopped answering.");
    }
    std::memcpy(pBuffer, port->memory.data() + iAddress, *piSize);
    return GC_ERR_SUCCESS;
}

// Follows the same order as GCReadPort, without the description, slow-start and cut-short cases,
// which concern reads.
TP_EXPORT GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    TP_REQUIRE_INIT();
    Port* port = PortOf(hPort);
    if (!port)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pBuffer || !piSize)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    if (IsLost(hPort, port))
        return Fail(GC_ERR_ERROR, "Connectivity to device was lost.");
    if (iAddress == kTimeoutAddress)
        return Fail(GC_ERR_TIMEOUT, "The device did not answer.");
    // Writes into the window are stored and nothing more: they return before AfterWrite, so they
    // have no side effect on the camera.
    if (uint8_t* gev = GevRegisters(port, iAddress, *piSize)) {
        std::memcpy(gev, pBuffer, *piSize);
        return GC_ERR_SUCCESS;
    }
    if (iAddress > port->memory.size() || *piSize > port->memory.size() - iAddress)
        return Fail(GC_ERR_INVALID_ADDRESS, "Address out of range.");
    std::memcpy(port->memory.data() + iAddress, pBuffer, *piSize);
    // Called after the bytes are stored, so it finds the new values in the memory. Writes that
    // were refused do not get this far.
    port->AfterWrite(iAddress, *piSize);
    return GC_ERR_SUCCESS;
}

namespace {

// Runs one port access per stacked entry; stops at the first failure and
// reports how many entries were done.
template <typename Access>
GC_ERROR ForEachStackEntry(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, Access access)
{
    // Checked here because the loop reads both. The pointers and the handle of the entries are
    // checked by the single access itself.
    if (!pEntries || !piNumEntries)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    // Kept aside because *piNumEntries is also the output and is overwritten on the way out.
    const size_t given = *piNumEntries;
    for (size_t i = 0; i < given; ++i) {
        // A marker entry ends the list early and counts as success: with the marker at index 3 of
        // 10 entries, 3 are reported as done. A consumer sees a short count without an error.
        if (pEntries[i].Address == kStackEndAddress) {
            *piNumEntries = i;
            return GC_ERR_SUCCESS;
        }
        // The access takes a pointer to the size, so it gets a copy and the consumer's entry stays
        // as it was.
        size_t size = pEntries[i].Size;
        if (GC_ERROR result = access(pEntries[i], &size)) {
            *piNumEntries = i;
            return result;
        }
    }
    // A faulty producer reports more entries done than it was given.
    if (InfoFaults() & kStackedCountOverstated)
        *piNumEntries = given + 8;
    return GC_ERR_SUCCESS;
}

}  // namespace

// No lock is held across the entries: each GCReadPort takes and releases the mutex itself, so
// other threads' accesses can come in between. Holding it here would have the inner call lock it a
// second time. The checks for an initialised library and a valid handle also happen per entry, so
// an empty list succeeds without them.
TP_EXPORT GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    tExportScope faultScope(__func__);
    return ForEachStackEntry(pEntries, piNumEntries, [&](const PORT_REGISTER_STACK_ENTRY& e, size_t* size) {
        return GCReadPort(hPort, e.Address, e.pBuffer, size);
    });
}

// Works entry by entry like the stacked read, so the writes happen in the order of the list and
// AfterWrite runs for each one before the next begins.
TP_EXPORT GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    tExportScope faultScope(__func__);
    return ForEachStackEntry(pEntries, piNumEntries, [&](const PORT_REGISTER_STACK_ENTRY& e, size_t* size) {
        return GCWritePort(hPort, e.Address, e.pBuffer, size);
    });
}

TP_EXPORT GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    TP_REQUIRE_INIT();
    Port* port = PortOf(hPort);
    if (!port)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    return CopyString(port->url, nullptr, sURL, piSize);
}

// Test control, not GenTL: the URL the port names its description by from now on, as a device
// that names a range it cannot serve.
extern "C" GC_API_EXPORT GC_ERROR GC_CALLTYPE TestProducerSetPortUrl(PORT_HANDLE hPort, const char* url)
{
    // Takes the lock but does not ask for an initialised library: without one no handle is
    // registered and PortOf gives null. It returns the code without Fail, so the last error that a
    // test may be about to read stays as it was.
    Lock lock(P().mutex);
    Port* port = PortOf(hPort);
    if (!port || !url)
        return GC_ERR_INVALID_PARAMETER;
    // The string is copied, so the caller may free its own. The scheme answered by
    // GCGetPortURLInfo follows the new URL unless it was overridden.
    port->url = url;
    return GC_ERR_SUCCESS;
}

// Test control, not GenTL: the scheme (-1: the URL's) and the file name (null: none) the port's
// URL information answers from now on, as a producer whose answers do not match its URL.
extern "C" GC_API_EXPORT GC_ERROR GC_CALLTYPE TestProducerSetPortUrlInfo(PORT_HANDLE hPort, int32_t scheme,
                                                                        const char* fileName)
{
    Lock lock(P().mutex);
    Port* port = PortOf(hPort);
    if (!port)
        return GC_ERR_INVALID_PARAMETER;
    // -1 stands for no override and is what GCGetPortURLInfo tests for; other values are returned
    // as given, valid or not.
    port->urlScheme = scheme;
    // A separate flag keeps "no file name" apart from an empty one: without a name the query
    // fails, while an empty name is answered as empty text.
    port->hasUrlFileName = fileName != nullptr;
    port->urlFileName = fileName ? fileName : "";
    return GC_ERR_SUCCESS;
}

// Test control, not GenTL: the next `count` reads of a camera's description time out.
// Test control, not GenTL: whether a TLUpdateInterfaceList holds (TEST_PRODUCER_HOLD_INTERFACE_LIST_MS
// in the environment: each holds that long first, the producer's lock held).
extern "C" GC_API_EXPORT int GC_CALLTYPE TestProducerInterfaceListHeld()
{
    // Reads just the atomic counter. Taking the producer's mutex here would make the call wait for
    // the very hold that it should report.
    return gInterfaceListHeld.load() > 0 ? 1 : 0;
}

// Test control, not GenTL: the successful TLClose and GCCloseLib calls so far, in order, each
// followed by ';', copied into `text` (cut to `size` bytes with its NUL).
extern "C" GC_API_EXPORT void GC_CALLTYPE TestProducerReleaseCalls(char* text, size_t size)
{
    Lock lock(P().mutex);
    // snprintf always writes the terminating NUL within `size`: a size of 9 holds "TLClose;" whole
    // and 5 gives "TLCl". A null pointer or a size of 0 leaves everything untouched.
    if (text && size > 0)
        std::snprintf(text, size, "%s", P().releaseCalls.c_str());
}

// The new count replaces what is left of the old one and is not added to it; 0 ends the time-outs
// at once. Without the mutex, it can also be called while another export holds it.
extern "C" GC_API_EXPORT void GC_CALLTYPE TestProducerSetDescriptionReadTimeouts(uint32_t count)
{
    DescriptionReadTimeouts().store(count);
}

// Test control, not GenTL: the next `answers` answers (every one for 0) of `function` (every
// export for null) to information `command` (every one for -1) misbehave as the kInfo... bits
// say; faults 0 ends them.
extern "C" GC_API_EXPORT void GC_CALLTYPE TestProducerSetInfoFaults(const char* function, int64_t command,
                                                                    uint32_t faults, uint32_t answers)
{
    tInfoFaults& state = InfoFaultState();
    // The four fields make up one order and are set together under the state's own lock. The
    // producer's mutex is not taken, so the order can be given while an export is busy.
    std::lock_guard<std::mutex> guard(state.lock);
    state.function = function ? function : "";
    state.command = command;
    state.faults = faults;
    state.answers = answers;
}

TP_EXPORT GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    Port* port = PortOf(hPort);
    if (!port)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Separates the camera's port from the ports of the producer's modules, which share the rest
    // of the answers.
    const bool remote = P().Valid(hPort, Kind::RemotePort);
    switch (iInfoCmd) {
    case PORT_INFO_ID: return CopyString(remote ? "Device" : "Module", piType, pBuffer, piSize);
    case PORT_INFO_VENDOR: return CopyString("LorixTest", piType, pBuffer, piSize);
    case PORT_INFO_MODEL: return CopyString("TestProducer", piType, pBuffer, piSize);
    case PORT_INFO_TLTYPE: return CopyString(kVariant.tlType, piType, pBuffer, piSize);
    case PORT_INFO_MODULE: return CopyString(remote ? "Device" : "TLSystem", piType, pBuffer, piSize);
    // The three properties that hold for each port here share the answer 1, and their opposites
    // below share the answer 0.
    case PORT_INFO_LITTLE_ENDIAN:
    case PORT_INFO_ACCESS_READ:
    case PORT_INFO_ACCESS_WRITE: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, 1, piType, pBuffer, piSize);
    case PORT_INFO_BIG_ENDIAN:
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI: return CopyValue<bool8_t>(INFO_DATATYPE_BOOL8, 0, piType, pBuffer, piSize);
    case PORT_INFO_VERSION: return CopyString("1.0", piType, pBuffer, piSize);
    case PORT_INFO_PORTNAME: {
        // The port's base type does not know which module it belongs to, so the cast looks for the
        // module behind it at run time. A port that is no module gets Kind::Buffer as a stand-by
        // value. For a camera's port the result is not used.
        const auto* module = dynamic_cast<const Module*>(port);
        return CopyString(remote ? "Device" : ModulePortName(module ? module->kind : Kind::Buffer), piType, pBuffer,
                          piSize);
    }
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

TP_EXPORT GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    TP_REQUIRE_INIT();
    if (!PortOf(hPort))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!piNumURLs)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    *piNumURLs = 1;
    return GC_ERR_SUCCESS;
}

TP_EXPORT GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                           void* pBuffer, size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    Port* port = PortOf(hPort);
    if (!port)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (iURLIndex != 0)
        return Fail(GC_ERR_INVALID_INDEX, "Invalid index.");
    // The URL is answered as it is, while scheme and file name can be overridden on their own by
    // TestProducerSetPortUrlInfo. The answers may then contradict each other, which a consumer has
    // to survive.
    switch (iInfoCmd) {
    case URL_INFO_URL: return CopyString(port->url, piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MAJOR: return CopyValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MINOR: return CopyValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
    case URL_INFO_SCHEME:
        if (port->urlScheme != -1)
            return CopyValue<int32_t>(INFO_DATATYPE_INT32, port->urlScheme, piType, pBuffer, piSize);
        return CopyValue<int32_t>(INFO_DATATYPE_INT32, port->url.rfind("file:", 0) == 0 ? URL_SCHEME_FILE : URL_SCHEME_LOCAL,
                                  piType, pBuffer, piSize);
    case URL_INFO_FILENAME:
        if (!port->hasUrlFileName)
            return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
        return CopyString(port->urlFileName, piType, pBuffer, piSize);
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

// ---- Events ------------------------------------------------------------------

namespace {
// The interface-list event carries a 4-byte trigger; its small maximum lets consumers check
// their own lower bound on data blocks.
size_t MaxDataSizeOf(EVENT_TYPE type)
{
    // The limit is reported to consumers for sizing their buffers. 264 is the exact length that
    // EventGetDataInfo expects of a device-changed event: 256 bytes of identifier and two numbers
    // of 4 bytes.
    switch (type) {
    case kEventInterfaceListChanged: return 16;
    case kEventDeviceChanged: return 264;
    default: return 1024;
    }
}
}  // namespace

// Creates the queue and enters it twice: under its type in the source module, where producers of
// events look for it, and under its address in the handle table, where the event exports do. Both
// entries share ownership and have to be removed together.
TP_EXPORT GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    TP_REQUIRE_INIT();
    Module* source = EventSourceOf(hEventSrc);
    if (!source)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!phEvent)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    // Indexing the map cannot insert a new entry here, because EventSourceOf has just found the
    // same handle in it.
    if (!EventAllowed(P().handles[hEventSrc], iEventID))
        return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported event type.");
    // One queue for each event type and module; the existing registration stays intact when a
    // second one is refused.
    if (source->events.count(iEventID))
        return Fail(GC_ERR_RESOURCE_IN_USE, "The event is registered.");
    auto queue = std::make_shared<EventQueue>(iEventID, MaxDataSizeOf(iEventID));
    source->events[iEventID] = queue;
    P().eventHandles[queue.get()] = queue;
    // The type alone would not do, since system, interface and device modules accept EVENT_MODULE
    // too and theirs stay readable.
    if (kVariant.streamModuleEventUnreadable && iEventID == EVENT_MODULE && P().handles[hEventSrc] == Kind::Stream)
        UnreadableEvents().insert(queue.get());
    *phEvent = queue.get();
    return GC_ERR_SUCCESS;
}

TP_EXPORT GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    TP_REQUIRE_INIT();
    Module* source = EventSourceOf(hEventSrc);
    if (!source)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    auto it = source->events.find(iEventID);
    if (it == source->events.end())
        return Fail(GC_ERR_INVALID_ID, "The event is not registered.");
    // Wakes the threads waiting in EventGetData, which return GC_ERR_ABORT. Each of them holds its
    // own share of the queue, so the object lives on until the last has left, although the entries
    // below are removed at once.
    it->second->Kill();
    P().eventHandles.erase(it->second.get());
    UnreadableEvents().erase(it->second.get());
    // Has to be the last removal: it destroys what `it` points to, and the two lines above still
    // take the queue's address from there.
    source->events.erase(it);
    return GC_ERR_SUCCESS;
}

TP_EXPORT EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    const WaitingCall waiting;
    // Declared outside the block because it has to outlive the lock: this share keeps the queue
    // alive if another thread unregisters the event during the wait.
    std::shared_ptr<EventQueue> queue;
    {
        // The macro's lock belongs to the enclosing braces, so it is released at their end, before
        // the wait.
        TP_REQUIRE_INIT();
        queue = EventOf(hEvent);
        if (!queue)
            return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
        if (!pBuffer || !piSize)
            return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    }
    // Wait without the producer lock so that EventKill and other calls go on.
    const GC_ERROR result = queue->Take(pBuffer, piSize, iTimeout);
    // Fail is called without the producer's mutex here. A time-out, a kill and a short buffer
    // share the text and differ in the code; after a short buffer the data are still queued and
    // *piSize holds the size needed.
    return result ? Fail(result, "No event data.") : result;
}

// Interprets a block that EventGetData copied out earlier. It works on the consumer's bytes and
// asks the queue for nothing but its type, so the event may have left the queue long ago. The
// length comes from the consumer too, so each case checks it before reading.
TP_EXPORT EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                           INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    auto queue = EventOf(hEvent);
    if (!queue)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    if (!pInBuffer)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    const auto* in = static_cast<const uint8_t*>(pInBuffer);
    switch (queue->Type()) {
    case EVENT_NEW_BUFFER: {
        if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA))
            return Fail(GC_ERR_INVALID_PARAMETER, "Short event data.");
        EVENT_NEW_BUFFER_DATA data;
        // Copied into a local because the consumer's bytes need not be aligned for the structure.
        std::memcpy(&data, in, sizeof(data));
        if (iInfoCmd == EVENT_DATA_ID)
            return CopyValue<void*>(INFO_DATATYPE_PTR, data.BufferHandle, piType, pOutBuffer, piOutSize);
        if (iInfoCmd == EVENT_DATA_VALUE)
            return CopyValue<void*>(INFO_DATATYPE_PTR, data.pUserPointer, piType, pOutBuffer, piOutSize);
        break;
    }
    case kEventDeviceChanged: {
        // The block is 256 bytes of identifier followed by two 4-byte numbers at offsets 256 and
        // 260, so anything below 264 would be read past its end. A longer block is accepted.
        if (iInSize < 264)
            return Fail(GC_ERR_INVALID_PARAMETER, "Short event data.");
        uint32_t what, data;
        std::memcpy(&what, in + 256, 4);
        std::memcpy(&data, in + 260, 4);
        if (iInfoCmd == 1001)
            return CopyString(std::string(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), 256)),
                              piType, pOutBuffer, piOutSize);
        if (iInfoCmd == 1002)
            return CopyValue<uint32_t>(INFO_DATATYPE_UINT32, what, piType, pOutBuffer, piOutSize);
        if (iInfoCmd == 1003)
            return CopyValue<uint32_t>(INFO_DATATYPE_UINT32, data, piType, pOutBuffer, piOutSize);
        break;
    }
    case EVENT_FEATURE_INVALIDATE:
        // The data is the feature's name, zero-terminated.
        if (iInfoCmd == EVENT_DATA_ID)
            return CopyString(std::string(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), iInSize)),
                              piType, pOutBuffer, piOutSize);
        break;
    case EVENT_FEATURE_CHANGE: {
        // The data is the feature's name and its new value as text, each zero-terminated.
        const char* text = reinterpret_cast<const char*>(in);
        // Stops at iInSize if the name has no terminator, in which case the value is refused
        // below.
        const size_t nameLength = strnlen(text, iInSize);
        if (iInfoCmd == EVENT_DATA_ID)
            return CopyString(std::string(text, nameLength), piType, pOutBuffer, piOutSize);
        // The value starts behind the name's NUL. The 7 bytes "Gain", NUL, "5", NUL give a name
        // length of 4, so the value begins at offset 5 and has at most 2 bytes left to search.
        // Without a NUL after the name the test fails, and the remaining length, which is
        // unsigned, cannot wrap around.
        if (iInfoCmd == EVENT_DATA_VALUE && nameLength < iInSize)
            return CopyString(std::string(text + nameLength + 1, strnlen(text + nameLength + 1, iInSize - nameLength - 1)),
                              piType, pOutBuffer, piOutSize);
        break;
    }
    case EVENT_REMOTE_DEVICE:
        if (iInfoCmd == EVENT_DATA_VALUE)
            return CopyInfo(INFO_DATATYPE_BUFFER, in, iInSize, piType, pOutBuffer, piOutSize);
        // The event id as GenTL gives it: hexadecimal text without a prefix.
        if (iInfoCmd == EVENT_DATA_ID && iInSize >= 4) {
            // The identifier occupies bytes 2 and 3 of the block, although the test asks for 4
            // bytes. An identifier of 10 becomes "000A" and 0x9001 becomes "9001"; with its NUL
            // the text takes 5 of the 8 characters.
            uint16_t id;
            std::memcpy(&id, in + 2, 2);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", id);
            return CopyString(hex, piType, pOutBuffer, piOutSize);
        }
        break;
    // Other event types carry the same 2-byte identifier at offset 2, but it is answered as a
    // number and not as text. Consumers have to go by the returned data type.
    default:
        if (iInfoCmd == EVENT_DATA_VALUE)
            return CopyInfo(INFO_DATATYPE_BUFFER, in, iInSize, piType, pOutBuffer, piOutSize);
        if (iInfoCmd == EVENT_DATA_ID && iInSize >= 4) {
            uint16_t id;
            std::memcpy(&id, in + 2, 2);
            return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, id, piType, pOutBuffer, piOutSize);
        }
        break;
    }
    // Cases that leave the switch with break end here: the command does not exist for this event
    // type, or the block was too short for it.
    return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
}

TP_EXPORT EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize)
{
    tExportScope infoScope(__func__, iInfoCmd);
    TP_REQUIRE_INIT();
    auto queue = EventOf(hEvent);
    if (!queue)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    switch (iInfoCmd) {
    // The values come from the queue, which has a lock of its own, so the counters may have moved
    // on by the time the consumer reads them. The number fired counts each block ever posted and
    // does not fall when blocks are taken or flushed.
    case EVENT_EVENT_TYPE: return CopyValue<int32_t>(INFO_DATATYPE_INT32, queue->Type(), piType, pBuffer, piSize);
    case EVENT_NUM_IN_QUEUE: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, queue->Queued(), piType, pBuffer, piSize);
    case EVENT_NUM_FIRED: return CopyValue<uint64_t>(INFO_DATATYPE_UINT64, queue->Fired(), piType, pBuffer, piSize);
    case EVENT_SIZE_MAX:
    case EVENT_INFO_DATA_SIZE_MAX:
        // Both size commands fail together for such an event, so a consumer finds no second way to
        // the size. The type and the counters are still answered.
        if (UnreadableEvents().count(queue.get()))
            return Fail(GC_ERR_ERROR, "The event's size is unknown.");
        return CopyValue<size_t>(INFO_DATATYPE_SIZET, queue->MaxDataSize(), piType, pBuffer, piSize);
    default: return Fail(GC_ERR_NOT_IMPLEMENTED, "Unsupported info requested.");
    }
}

// Drops the queued blocks without waking anyone: a waiting EventGetData goes on waiting for the
// next block, and the number fired stays.
TP_EXPORT EventFlush(EVENT_HANDLE hEvent)
{
    TP_REQUIRE_INIT();
    auto queue = EventOf(hEvent);
    if (!queue)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    queue->Flush();
    return GC_ERR_SUCCESS;
}

// Ends the waits in progress with GC_ERR_ABORT, even if data are queued. The blocks stay in the
// queue and the event stays registered, so an EventGetData that starts waiting afterwards works as
// usual.
TP_EXPORT EventKill(EVENT_HANDLE hEvent)
{
    TP_REQUIRE_INIT();
    auto queue = EventOf(hEvent);
    if (!queue)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    queue->Kill();
    return GC_ERR_SUCCESS;
}

