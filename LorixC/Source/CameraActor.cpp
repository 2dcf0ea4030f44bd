/*
 * Opens a camera through the GenTL producer in one of four access modes, builds its feature map,
 * and then serves transfers, events and a small block of pseudo registers. Open makes the stream,
 * events and ports and posts the map build, which runs either as posted work or when the mark-open
 * request arrives, whichever comes first. A remote event is parsed, posted to the actor as a
 * message, stored under mEventMutex, and followed by an invalidation of the features that show it.
 * Those features read the stored values back through the pseudo port, Read and ReadRange. Shutdown
 * releases events and stream before it closes the device.
 */
#include "CameraActor.h"

#include "Aggregate.h"
#include "CameraDescriptions.h"
#include "DescriptionBuilders.h"
#include "Global.h"
#include "Helper.h"
#include "Producer.h"
#include "llk/BufferProducer.h"
#include "llk/Console.h"
#include "llk/Dictionary.h"
#include "llk/ObjectMap.h"
#include "llk/Request.h"
#include "llk/String.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace lrx {

namespace {

// Passed to IFOpenDevice for kAccessConfig, a mode that OpenDevice accepts on GigE interfaces
// alone.
constexpr DEVICE_ACCESS_FLAGS kConfigurationAccess = 1000;
// The work value that StartFeatureBuild posts and OnWork compares, so both must use this constant.
constexpr uint64_t kWorkSetupFeatures = 10;
constexpr uint8_t kSelfPriority = 255;
constexpr uint32_t kBufferMapReserve = 24;
constexpr size_t kStreamIdSize = 128;
constexpr size_t kInvalidationIdSize = 128;
const char* const kMessagePool = "cMessage";

// The pseudo registers, in address order (suits llk::cRegistery's range table).
const llk::cRegistery::tRange kPseudoRegisters[cCameraActor::kPseudoRegisterCount] = {
    {0x00, 4}, {0x04, 4}, {0x08, 4}, {0x0C, 4}, {0x10, 4}, {0x14, 4},   {0x18, 4},
    {0x1C, 4}, {0x20, 8}, {0x28, 4}, {0x2C, 8}, {0x34, 4}, {0x38, 512},
};

// Must equal the start of the last range in kPseudoRegisters, because ReadRange selects by range
// start. That range is 512 bytes long, so at 16 bytes a slot it has room for 32 slots.
constexpr uint64_t kEventSlotsStart = 0x38;
constexpr uint64_t kApplyRegister = 0x1C;
constexpr uint64_t kApplyAddress = 0x10008;

// The camera register behind a forwarded pseudo register, or 0.
uint64_t CameraAddressOf(uint64_t start)
{
    // A result of 0 tells ReadRange that the range is served from this object's own values. That
    // works because none of the camera addresses here is 0.
    switch (start) {
    case 0x00:
        return 0x0024;
    case 0x04:
        return 0x0034;
    case 0x08:
        return 0x0044;
    case 0x0C:
        return 0x064C;
    case 0x10:
        return 0x065C;
    case 0x14:
        return 0x066C;
    case 0x18:
        return 0x0014;
    default:
        return 0;
    }
}

// Copies the bytes [offset, offset + length) of a value of `size` bytes; nothing past it.
void CopyPart(const void* value, uint64_t size, uint64_t offset, void* buffer, uint64_t length)
{
    // This test also keeps size - offset below from wrapping. With size 8, offset 4 and length 8,
    // four bytes are copied and the last four bytes of the buffer stay as they were.
    if (offset >= size)
        return;
    std::memcpy(buffer, static_cast<const uint8_t*>(value) + offset,
                length < size - offset ? length : size - offset);
}

// Reads through memcpy, so p needs no alignment. The bytes are taken in host order, without
// conversion.
uint16_t U16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Joins two 32-bit words with the high word first: words 1 and 2 give 0x100000002. Each word is
// read in host order, so this differs from a plain 64-bit read on a little-endian host.
uint64_t Halves(const uint8_t* p)
{
    return uint64_t(U32(p)) << 32 | U32(p + 4);
}

// An EnumEntry's Value: decimal, or hexadecimal with "0x"; false for anything else.
bool ParseEntryValue(const char* text, uint64_t* value)
{
    if (text == nullptr)
        return false;
    // strtoull would skip the blanks itself, but the tests for "0x" and for a minus sign look at
    // the first character and need it to be the number's own.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    // The base is chosen here instead of passing 0 to strtoull, which would take a leading zero
    // for octal: "010" must give 10, not 8.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail below.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
    // The minus sign needs its own test: strtoull accepts "-1" and wraps it to a huge unsigned
    // value.
    if (end == text || errno != 0 || *text == '-')
        return false;
    *value = parsed;
    return true;
}

// A producer call that failed without a code (its entry point is missing) still fails.
int32_t Failure(int32_t code)
{
    return code != 0 ? code : GC_ERR_NOT_IMPLEMENTED;
}

// Links a new element as the last child; frees it when that fails. False on failure.
bool Append(TiXmlElement* parent, TiXmlElement* child)
{
    if (child == nullptr)
        return false;
    if (parent->LinkEndChild(child) == nullptr) {
        delete child;
        return false;
    }
    return true;
}

} // namespace

// Picks the setter by the node's type, so a caller can hold one integer for both kinds: 5 is
// written as 5 to an integer node and as true to a Boolean one. A null map gives kClosed, a failed
// type lookup gives its own code, and other node types give kWrongNodeClass.
int32_t SetFeatureIntOrBool(cFeatures* features, const char* name, int64_t value)
{
    if (features == nullptr)
        return llk::kClosed;
    uint32_t type = 0;
    if (const int32_t code = features->GetType(name, &type))
        return code;
    // By node, not by feature: the library's own Boolean sits in no category.
    if (type == LrxFeatureDataInt)
        return features->SetNodeInt(name, value);
    if (type == LrxFeatureDataBool)
        return features->SetNodeBool(name, value != 0);
    return kWrongNodeClass;
}

// Drops the objects this actor retains. The device, its stream and its events are not closed here;
// Shutdown does that, so it must run first for an opened camera.
cCameraActor::~cCameraActor()
{
    // No callback runs or starts here any more (a running one held the actor): the join waits
    // for no callback. On the frame-callback thread itself (its callback let go of the last
    // reference) it is refused, and the thread ends after this job, for the next stop to join; a
    // thread whose callback called exit is not waited for, and its body holds it.
    if (mFrameThread != nullptr)
        mFrameThread->Stop(0);
    llk::ReleaseField(mFrameThread);
    llk::ReleaseField(mBuffers);
    llk::ReleaseField(mRegistry);
    // The map was loaded with the ports below, so it is let go before them, in the same order as
    // in UndoOpen.
    llk::ReleaseField(mFeatures);
    llk::ReleaseField(mPseudoPort);
    llk::ReleaseField(mStreamPort);
    llk::ReleaseField(mRemotePort);
    llk::ReleaseField(mDevicePort);
    for (tEventNames& names : mEventNames) {
        llk::ReleaseField(names.node);
        llk::ReleaseField(names.timestamp);
        llk::ReleaseField(names.frameId);
    }
}

// Must succeed before Open, which depends on the interface kind taken here. Whatever was made
// before a failure stays in its field for the destructor to release.
uint32_t cCameraActor::Init(pProxy* owner, cAggregate* aggregate)
{
    if (const uint32_t code = InitQueues(owner, aggregate))
        return code;
    mInterfaceKind = aggregate->InterfaceKind();
    mBuffers = llk::Retained(llk::cObjectMap::New(kBufferMapReserve, llk::eMapMode::Key, 0.5f));
    // The registry gets this actor as its handler: Read and Write go into the registry by address,
    // and it comes back through ReadRange and WriteRange with a range start and an offset.
    mRegistry = llk::Retained(llk::cRegistery::New(kPseudoRegisters, kPseudoRegisterCount, this));
    mFrameThread = llk::Retained(llk::cBufferProducer::New());
    if (mBuffers == nullptr || mRegistry == nullptr || mFrameThread == nullptr)
        return llk::kNoMemory;
    return mFrameThread->Start() == llk::kOK ? llk::kOK : llk::kNoMemory;
}

// --- opening ---

int32_t cCameraActor::Open(const char* id, IF_HANDLE interfaceHandle, uint32_t accessMode)
{
    // Opening an open camera succeeds without effect. The access mode of the first open stays,
    // even if this call names another.
    if (mDevice != nullptr)
        return 0;
    if (const int32_t code = OpenDevice(id, interfaceHandle, accessMode))
        return code;
    // Set before OpenByAccess, which chooses by it; LoadFeatures reads it again when the build
    // runs.
    mAccessMode = accessMode;
    const int32_t code = OpenByAccess();
    // The steps behind OpenByAccess undo their own stream, events and ports, so only the device is
    // left to close here. Nulling the handle lets a later Open try again and makes Shutdown skip
    // the device.
    if (code != 0) {
        Producer()->DevClose(mDevice);
        mDevice = nullptr;
    }
    return code;
}

// Maps the access mode to a producer access flag and sets mDevice only on full success. Unknown
// modes, and configuration mode on anything but GigE, give 8 without a producer call.
int32_t cCameraActor::OpenDevice(const char* id, IF_HANDLE interfaceHandle, uint32_t accessMode)
{
    cProducer* producer = Producer();
    DEV_HANDLE device = nullptr;
    int32_t code = 0;
    switch (accessMode) {
    case kAccessFull:
    case kAccessStreamOnly:
        // USB3 Vision cameras offer no control access without emulation: exclusive is the next best.
        if (!producer->IFOpenDevice(interfaceHandle, id, DEVICE_ACCESS_CONTROL, &device, &code) &&
            code == GC_ERR_NOT_IMPLEMENTED)
            producer->IFOpenDevice(interfaceHandle, id, DEVICE_ACCESS_EXCLUSIVE, &device, &code);
        break;
    case kAccessRead:
        producer->IFOpenDevice(interfaceHandle, id, DEVICE_ACCESS_READONLY, &device, &code);
        break;
    case kAccessConfig:
        if (mInterfaceKind != kInterfaceGEV)
            return 8;
        producer->IFOpenDevice(interfaceHandle, id, kConfigurationAccess, &device, &code);
        break;
    default:
        return 8;
    }
    // A call whose entry point is missing can leave code at 0 and the handle null. Without this
    // check that would pass for a successful open.
    if (code == 0 && device == nullptr)
        code = GC_ERR_NOT_IMPLEMENTED;
    if (code == 0)
        mDevice = device;
    return code;
}

int32_t cCameraActor::OpenByAccess()
{
    switch (mAccessMode) {
    case kAccessFull:
        return OpenStreamAndPorts(false);
    case kAccessRead:
        return OpenStreamAndPorts(true);
    case kAccessConfig:
        return mInterfaceKind == kInterfaceGEV ? OpenConfigPorts() : llk::kClosed;
    case kAccessStreamOnly:
        return OpenStreamOnly();
    default:
        return llk::kClosed;
    }
}

// Opens the first data stream and registers its new-buffer event. A device without streams is a
// success that leaves mStream null, so code that uses the stream must test it.
int32_t cCameraActor::OpenStream()
{
    cProducer* producer = Producer();
    uint32_t streams = 0;
    int32_t code = 0;
    if (!producer->DevGetNumDataStreams(mDevice, &streams, &code))
        return Failure(code);
    if (streams == 0)
        return 0;
    char id[kStreamIdSize] = {};
    size_t size = sizeof id;
    if (!producer->DevGetDataStreamID(mDevice, 0, id, &size, &code))
        return Failure(code);
    // The id is handed on as a C string, so termination is forced in case the producer filled the
    // whole buffer.
    id[sizeof id - 1] = '\0';
    // The handle is reset on failure because ReleaseEvents closes any stream that is not null. The
    // event handles below and in OpenRemote are reset for the same reason.
    if (!producer->DevOpenDataStream(mDevice, id, &mStream, &code))
        return mStream = nullptr, Failure(code);
    if (!producer->GCRegisterEvent(mStream, EVENT_NEW_BUFFER, &mNewBufferEvent, &code))
        return mNewBufferEvent = nullptr, Failure(code);
    return 0;
}

// Registers the remote-device event, gives it to the helper and then fetches the port. If the
// helper refuses, mRemoteEvent stays set so that the caller's UndoOpen can unregister it.
int32_t cCameraActor::OpenRemote()
{
    cProducer* producer = Producer();
    int32_t code = 0;
    if (!producer->GCRegisterEvent(mDevice, EVENT_REMOTE_DEVICE, &mRemoteEvent, &code))
        return mRemoteEvent = nullptr, Failure(code);
    if (const uint32_t added = Helper()->AddEvent(this, kTagRemoteDevice, mRemoteEvent))
        return static_cast<int32_t>(added);
    return OpenRemotePort();
}

// Kept apart from OpenRemote because configuration mode needs the port but registers no remote
// event.
int32_t cCameraActor::OpenRemotePort()
{
    int32_t code = 0;
    if (!Producer()->DevGetPort(mDevice, &mRemoteHandle, &code))
        return mRemoteHandle = nullptr, Failure(code);
    return 0;
}

int32_t cCameraActor::OpenStreamAndPorts(bool readOnly)
{
    return OpenWithStream(true, readOnly);
}

// Makes the remote port but no feature map, so Invalidate has nothing to do in this mode and event
// values are only stored.
int32_t cCameraActor::OpenStreamOnly()
{
    return OpenWithStream(false, false);
}

// The stream comes first because MakePorts builds the stream port from mStream, and the map build
// comes after the ports it loads with. Any failure undoes all of the steps, leaving just the
// device open for Open to close.
int32_t cCameraActor::OpenWithStream(bool features, bool readOnly)
{
    int32_t code = OpenStream();
    if (code == 0)
        code = OpenRemote();
    if (code == 0)
        code = MakePorts(features, readOnly);
    if (code == 0 && features)
        code = StartFeatureBuild();
    if (code != 0) {
        UndoOpen();
        return code;
    }
    // Done last and without a result: a producer that offers no invalidation events does not fail
    // the open.
    RegisterInvalidationEvents();
    return 0;
}

// Opens no stream and registers no events. mStream stays null, so MakePorts makes no stream port
// either.
int32_t cCameraActor::OpenConfigPorts()
{
    int32_t code = OpenRemotePort();
    if (code == 0)
        code = MakePorts(true, false);
    if (code == 0)
        code = StartFeatureBuild();
    if (code != 0)
        UndoOpen();
    return code;
}

// With `all` false only the camera's remote port is made, as stream-only access needs. Ports made
// before a failure are left in their fields for UndoOpen.
int32_t cCameraActor::MakePorts(bool all, bool readOnly)
{
    cProducer* producer = Producer();
    mRemotePort = llk::Retained(cDirectPort::Create(producer, mRemoteHandle, readOnly));
    if (mRemotePort == nullptr)
        return llk::kNoMemory;
    if (!all)
        return 0;
    mDevicePort = llk::Retained(cDirectPort::Create(producer, mDevice, readOnly));
    // The stream module's own parameters stay writable whatever the camera's access.
    if (mStream != nullptr)
        mStreamPort = llk::Retained(cDirectPort::Create(producer, mStream, false));
    // The pseudo port has no producer handle behind it: its accesses come back to this actor's
    // Read and Write.
    mPseudoPort = llk::Retained(cPseudoPort::Create(0, this, readOnly));
    // A missing stream port counts as a failure only when there is a stream.
    const bool made = mDevicePort != nullptr && mPseudoPort != nullptr && (mStream == nullptr || mStreamPort);
    return made ? 0 : llk::kNoMemory;
}

// Only starts the build: success here means that the work was posted, not that the map is usable.
// The outcome arrives later in mFeatureBuild, which the mark-open request checks.
int32_t cCameraActor::StartFeatureBuild()
{
    mFeatures = llk::Retained(cFeatures::New(false));
    if (mFeatures == nullptr)
        return llk::kNoMemory;
    mFeatures->SetDelegate(this);
    if (const int32_t code = mFeatures->BeginLoad())
        return code;
    return static_cast<int32_t>(Helper()->PostRequest(this, kWorkSetupFeatures, false, kSelfPriority));
}

// Each event is attached on its own. One that cannot be registered, or that the helper does not
// take, ends with a null handle and is unregistered if needed, so OnEventData and ReleaseEvents
// can go by the handle alone.
void cCameraActor::RegisterInvalidationEvents()
{
    cProducer* producer = Producer();
    auto attach = [&](void* source, EVENT_HANDLE* event, uint64_t tag) {
        // The source is null for a camera without a stream.
        if (source == nullptr || !producer->GCRegisterEvent(source, EVENT_FEATURE_INVALIDATE, event)) {
            *event = nullptr;
            return;
        }
        if (Helper()->AddEvent(this, tag, *event) != llk::kOK) {
            producer->GCUnregisterEvent(source, EVENT_FEATURE_INVALIDATE);
            *event = nullptr;
        }
    };
    attach(mStream, &mStreamInvalidateEvent, kTagStreamInvalidate);
    attach(mDevice, &mDeviceInvalidateEvent, kTagDeviceInvalidate);
}

// Undoes the registrations in a fixed order: the helper lets go of the events first, then the
// producer unregisters them, and the stream closes last because two of them are registered on it.
// Fields are nulled, so a second call finds nothing to unregister or close.
void cCameraActor::ReleaseEvents()
{
    cProducer* producer = Producer();
    cHelper* helper = Helper();
    // Relies on the tags from kTagNewBuffer to kTagDeviceInvalidate being consecutive. A new event
    // tag must lie inside this range to be removed here.
    for (uint64_t tag = kTagNewBuffer; tag <= kTagDeviceInvalidate; ++tag)
        helper->RemoveEvent(this, tag);
    if (mRemoteEvent != nullptr)
        producer->GCUnregisterEvent(mDevice, EVENT_REMOTE_DEVICE);
    if (mNewBufferEvent != nullptr)
        producer->GCUnregisterEvent(mStream, EVENT_NEW_BUFFER);
    if (mStreamInvalidateEvent != nullptr)
        producer->GCUnregisterEvent(mStream, EVENT_FEATURE_INVALIDATE);
    if (mDeviceInvalidateEvent != nullptr)
        producer->GCUnregisterEvent(mDevice, EVENT_FEATURE_INVALIDATE);
    mRemoteEvent = mNewBufferEvent = mStreamInvalidateEvent = mDeviceInvalidateEvent = nullptr;
    if (mStream != nullptr)
        producer->DSClose(mStream);
    mStream = nullptr;
}

// Returns the actor to its state just after OpenDevice, with the device handle still open.
void cCameraActor::UndoOpen()
{
    ReleaseEvents();
    // The work posted for the map finds no map and does nothing.
    llk::ReleaseField(mFeatures);
    llk::ReleaseField(mPseudoPort);
    llk::ReleaseField(mStreamPort);
    llk::ReleaseField(mRemotePort);
    llk::ReleaseField(mDevicePort);
    // The handle came from DevGetPort and is part of the device, so it is forgotten here, not
    // closed.
    mRemoteHandle = nullptr;
}

void cCameraActor::Shutdown()
{
    pActor::Shutdown();
    // Covers a camera that was never opened as well as a second Shutdown, which would otherwise
    // close the device twice.
    if (mDevice == nullptr)
        return;
    StopCameraAcquisition();
    CloseRequests(true);
    ResetQueues();
    StopFrames();
    HoldForRunningCallback();
    // Events of a camera without a stream are released too: nothing else would.
    ReleaseEvents();
    // Last, because the stream and the event registrations released just above belong to this
    // device.
    Producer()->DevClose(mDevice);
    mDevice = nullptr;
}

// --- feature map ---

void cCameraActor::OnWork(uint64_t value)
{
    if (value == kWorkSetupFeatures)
        SetupFeatures();
}

// Called both by the posted work and by the mark-open request. The first call builds; a later one
// finds the map finalized or gone and returns, so a failed build is not retried and its code stays
// in mFeatureBuild.
void cCameraActor::SetupFeatures()
{
    if (mFeatures == nullptr || mFeatures->IsFinalized())
        return;
    mFeatureBuild = LoadFeatures();
    if (mFeatureBuild != 0) {
        llk::LogError("cCameraActor - failed to setup features");
        llk::ReleaseField(mFeatures);
    }
}

// Loads the descriptions in an order that matters, since later steps use what the patches of
// earlier ones collected. Configuration mode loads a single built-in description over the pseudo
// port and nothing from the camera.
int32_t cCameraActor::LoadFeatures()
{
    cFeatures* f = mFeatures;
    if (mAccessMode == kAccessConfig) {
        int32_t code = f->LoadXMLWithPort("CameraPort", mPseudoPort,
                                          CameraDescriptionText(eCameraDescription::kIPConfigWritable), false,
                                          true, nullptr, nullptr);
        return code != 0 ? code : f->Finalize();
    }
    const bool gev = mInterfaceKind == kInterfaceGEV;
    // The limits travel between two loads: PatchDeviceXML fills them from the camera's
    // description, and PatchStreamXML applies them to the stream's. The "Device" load must
    // therefore stay ahead of the "StreamPort" load.
    mLimits.Init();
    int32_t code = f->LoadModuleXML("DevicePort", mDevicePort, true, nullptr, nullptr);
    if (code == 0)
        code = f->LoadModuleXML("Device", mRemotePort, true, gev ? PatchDeviceXML : nullptr, this);
    if (code == 0 && mStreamPort != nullptr)
        code = f->LoadModuleXML("StreamPort", mStreamPort, false, gev ? PatchStreamXML : nullptr, this);
    if (code != 0)
        return code;
    if (gev) {
        auto withPort = [&](eCameraDescription which) {
            return f->LoadXMLWithPort("CameraPort", mPseudoPort, CameraDescriptionText(which), false, true,
                                      nullptr, nullptr);
        };
        // Slot 0 gets its name from AddEventNodes while the "Device" description loads, so this
        // test means something only after that load.
        if (mEventNames[0].node != nullptr)
            code = withPort(eCameraDescription::kEvents);
        if (code == 0)
            code = withPort(eCameraDescription::kIPConfig);
        if (code == 0)
            code = f->LoadXMLWithPort(nullptr, nullptr, CameraDescriptionText(eCameraDescription::kTLPatch),
                                      false, true, nullptr, nullptr);
    }
    if (!f->Exists("TLParamsLocked"))
        code = f->LoadXML(CameraDescriptionText(eCameraDescription::kTLParams), false);
    if (code != 0)
        return code;
    if (gev)
        f->SetCategoryPath("GevDeviceMACAddress", "/Info");
    // Categories are settled before Finalize, because SetupFeatures treats a finalized map as done
    // and does not touch it again.
    for (const char* path : {"/StreamModule", "/DeviceModule", "/DeviceInformation", "/StreamEnumeration"})
        f->ExcludeCategory(path);
    return f->Finalize();
}

// Edits the camera's description while it loads: takes the packet size limits, adds DeviceUserID
// where it is absent, and adds event data features for the entries of EventSelector. Returns 7
// without a root or context and 2 when a node cannot be added.
uint32_t cCameraActor::PatchDeviceXML(gik::cRuntime*, TiXmlElement* root, void* context)
{
    auto* self = static_cast<cCameraActor*>(context);
    if (root == nullptr || self == nullptr)
        return 7;
    XmlReadPacketSizeLimits(&self->mLimits, root);
    TiXmlElement* info = XmlFindNamedElement(root, "Info");
    // A camera's own DeviceUserID is kept. The substitute is a read-only 16-byte string and needs
    // an "Info" category to be listed in.
    if (XmlFindNamedElement(root, "DeviceUserID") == nullptr && info != nullptr) {
        if (XmlAddTextElement(info, "pFeature", "DeviceUserID") == nullptr ||
            !Append(root, XmlNewStringRegElement("DeviceUserID", 0xe8, 16, "RO", "Device")))
            return 2;
    }
    TiXmlElement* selector = XmlFindNamedElement(root, "EventSelector");
    TiXmlElement* control = XmlFindNamedElement(root, "EventControl");
    // A description without event control is complete as it is, so this is a success and no slot
    // gets names.
    if (selector == nullptr || control == nullptr)
        return 0;
    TiXmlElement* data = XmlAddCategory(root, "EventData");
    if (data == nullptr || XmlAddTextElement(control, "pFeature", "EventData") == nullptr)
        return 2;
    for (TiXmlElement* entry = selector->FirstChildElement("EnumEntry"); entry != nullptr;
         entry = entry->NextSiblingElement("EnumEntry")) {
        uint64_t value = 0;
        const char* name = entry->Attribute("Name");
        // Entries without a name, with an unreadable value or with an id outside the slots are
        // skipped, not treated as errors. The slot is the id's distance from kFirstEventId, the
        // same sum that OnRemoteEvent uses to store the values.
        if (name == nullptr || !ParseEntryValue(XmlGetChildText(entry, "Value"), &value) ||
            value < kFirstEventId || value >= kFirstEventId + kEventSlots)
            continue;
        if (!self->AddEventNodes(root, data, entry, name, static_cast<uint32_t>(value - kFirstEventId)))
            return 2;
    }
    return 0;
}

// Adds a timestamp and a frame id feature, each with its register, for one event. An entry named
// "ExposureEnd" gives EventExposureEndTimestamp and EventExposureEndFrameID, backed by
// RegEventExposureEndTimestamp and RegEventExposureEndFrameID.
bool cCameraActor::AddEventNodes(TiXmlElement* root, TiXmlElement* category, const TiXmlElement* entry,
                                 const char* name, uint32_t slot)
{
    const std::string node = std::string("Event") + name;
    const std::string names[2] = {node + "Timestamp", node + "FrameID"};
    // substr(5) cuts the leading "Event" so that it is not doubled after "RegEvent".
    const std::string registers[2] = {"RegEvent" + names[0].substr(5), "RegEvent" + names[1].substr(5)};
    const char* implemented = XmlGetChildText(entry, "pIsImplemented");
    // Slot 3 starts at 0x38 + 48 = 0x68, with its timestamp there and its frame id at 0x70.
    // ReadRange copies mEventValues as raw bytes, so tEventValue must keep this layout of 16 bytes
    // with the frame id at 8.
    const uint32_t address = static_cast<uint32_t>(kEventSlotsStart + 16 * slot);
    // Everything for the entry is made before any of it joins the document.
    TiXmlElement* made[4] = {};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        // The array alternates feature and register: 0 and 1 for the timestamp, 2 and 3 for the
        // frame id.
        made[2 * i] = XmlNewIntegerElement(names[i].c_str(), implemented != nullptr ? implemented : "",
                                           registers[i].c_str());
        // An entry without pIsImplemented gives its features none.
        if (made[2 * i] != nullptr && implemented == nullptr)
            XmlRemoveChild(made[2 * i], "pIsImplemented");
        made[2 * i + 1] = XmlNewIntRegElement(registers[i].c_str(), address + 8 * i, i == 0 ? 8 : 4,
                                              node.c_str(), "RO", "CameraPort", "Unsigned");
        ok = made[2 * i] != nullptr && made[2 * i + 1] != nullptr;
    }
    if (!ok) {
        for (TiXmlElement* element : made)
            delete element;
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // Append has already freed the element that failed, and those before it belong to the
        // document. Only the ones after it are still owned here.
        if (!Append(root, made[i])) {
            for (int j = i + 1; j < 4; ++j)
                delete made[j];
            return false;
        }
    }
    for (const std::string& feature : names)
        if (XmlAddTextElement(category, "pFeature", feature.c_str()) == nullptr)
            return false;
    // The names are kept for OnRemoteEvent, which invalidates the two registers and the event
    // node. Releasing the old ones first covers two entries with the same value: the later one
    // takes the slot.
    tEventNames& slotNames = mEventNames[slot];
    cGlobal* global = Global();
    llk::ReleaseField(slotNames.node);
    llk::ReleaseField(slotNames.timestamp);
    llk::ReleaseField(slotNames.frameId);
    slotNames.node = llk::Retained(global->Intern(node.c_str()));
    slotNames.timestamp = llk::Retained(global->Intern(registers[0].c_str()));
    slotNames.frameId = llk::Retained(global->Intern(registers[1].c_str()));
    return true;
}

// Depends on PatchDeviceXML having run on the same actor, since the limits come from there.
uint32_t cCameraActor::PatchStreamXML(gik::cRuntime*, TiXmlElement* root, void* context)
{
    auto* self = static_cast<cCameraActor*>(context);
    return self != nullptr ? XmlPatchPacketSizeLimits(&self->mLimits, root) : 7;
}

// --- requests ---

bool cCameraActor::OnRequest(llk::cRequest* request)
{
    // The two mark requests are handled before the mOpen test, because they are what changes mOpen
    // and would otherwise be refused on a closed camera.
    const int32_t tag = request->Tag();
    if (tag == kReqMarkOpen || tag == kReqMarkClosed) {
        // A camera whose features could not be built (its description unread, for one) has no
        // features and takes no frames: the open fails with the build's code instead of leaving
        // it so. The build runs here when the work posted for it has not run yet.
        if (tag == kReqMarkOpen) {
            // Does nothing when the posted work has already built the map; either way
            // mFeatureBuild holds the outcome afterwards.
            SetupFeatures();
            if (mFeatureBuild != 0) {
                request->SetResult(static_cast<uint32_t>(mFeatureBuild));
                return true;
            }
        }
        mOpen = tag == kReqMarkOpen;
        // A thread still waiting for a frame holds the proxy: nothing else would end its wait.
        if (!mOpen)
            EndWaits();
        request->SetResult(0);
        return true;
    }
    if (!mOpen) {
        request->SetResult(llk::kClosed);
        return true;
    }
    switch (tag) {
    case kReqCameraMemory:
    case kReqCameraRegisters:
        request->SetResult(static_cast<uint32_t>(ServeTransfer(request)));
        return true;
    case kReqCapture:
    case kReqFrames:
    case kReqQueue:
        return OnFrameRequest(request);
    default:
        return pActor::OnRequest(request);
    }
}

// Data() is cast by the request's tag, so a sender must pair kReqCameraMemory with a tMemoryRecord
// and kReqCameraRegisters with a tRegisterRecord. Null data or a missing remote port gives
// kClosed.
int32_t cCameraActor::ServeTransfer(llk::cRequest* request)
{
    const int32_t subTag = request->SubTag();
    if (subTag != kSubRead && subTag != kSubWrite) {
        llk::LogTrace("%s::OnRequest - unknown tag (%x) for request", ClassName(),
                      static_cast<unsigned>(subTag));
        return llk::kClosed;
    }
    if (request->Data() == nullptr || mRemotePort == nullptr)
        return llk::kClosed;
    if (request->Tag() == kReqCameraMemory)
        return ServeMemory(subTag == kSubRead, static_cast<tMemoryRecord*>(request->Data()));
    return ServeRegisters(subTag == kSubRead, static_cast<tRegisterRecord*>(request->Data()));
}

// record->count goes in as the bytes wanted and comes back as the bytes moved: 100 asked and 64
// moved leaves 64. On failure it keeps the caller's number.
int32_t cCameraActor::ServeMemory(bool read, tMemoryRecord* record)
{
    uint64_t done = 0;
    const int32_t code = static_cast<int32_t>(
        read ? mRemotePort->Read(record->address, record->count, record->buffer, &done)
             : mRemotePort->Write(record->address, record->count, record->buffer, &done));
    // Comparing before the cast keeps the 64-bit count from being cut: a value below record->count
    // fits in 32 bits.
    if (code == 0)
        record->count = done < record->count ? static_cast<uint32_t>(done) : record->count;
    return code;
}

int32_t cCameraActor::ServeRegisters(bool read, tRegisterRecord* record)
{
    uint32_t done = 0;
    int32_t code = 0;
    if (read) {
        // The port fills the lower half of each element; the upper halves stay the caller's.
        code = mRemotePort->ReadRegisters(record->addresses, record->values, record->count, &done);
    } else {
        // The port converts byte order in place: work on a copy, never on the caller's array.
        std::vector<uint64_t> values;
        try {
            // The copy allocates by the caller's count, so an allocation failure is turned into a
            // code here and no exception leaves the request.
            values.assign(record->values, record->values + record->count);
        } catch (...) {
            return llk::kNoMemory;
        }
        code = mRemotePort->WriteRegisters(record->addresses, values.data(), record->count, &done);
    }
    if (code == 0)
        record->count = done;
    return code;
}

// --- events and messages ---

void cCameraActor::OnEventData(uint64_t tag, const void* bytes, uint64_t length)
{
    // Events that arrive before the camera is marked open, or after it is marked closed, are
    // dropped.
    if (!mOpen || bytes == nullptr)
        return;
    // New buffers are handled directly. The other kinds are turned into messages and finished in
    // OnMessage, which can wait for a pending callback.
    if (tag == kTagNewBuffer) {
        OnNewBuffer(bytes, length);
        return;
    }
    if (tag == kTagRemoteDevice) {
        uint64_t id = 0, stamp = 0, frame = 0;
        if (ParseRemoteEvent(bytes, length, &id, &stamp, &frame))
            PostSelf(kMsgRemoteEvent, id, [&](llk::cMessage* m) {
                return m->SetUInt64("stamp", stamp) && m->SetUInt64("frame", frame);
            });
        return;
    }
    if (tag != kTagStreamInvalidate && tag != kTagDeviceInvalidate)
        return;
    EVENT_HANDLE event = tag == kTagStreamInvalidate ? mStreamInvalidateEvent : mDeviceInvalidateEvent;
    char name[kInvalidationIdSize] = {};
    // One byte is held back from the producer so that the name can always be terminated.
    size_t size = sizeof name - 1;
    INFO_DATATYPE type = 0;
    if (event == nullptr ||
        !Producer()->EventGetDataInfo(event, bytes, length, EVENT_DATA_ID, &type, name, &size))
        return;
    name[sizeof name - 1] = '\0';
    llk::cString* text = Global()->Intern(name);
    if (text != nullptr)
        PostSelf(tag == kTagStreamInvalidate ? kMsgStreamInvalidate : kMsgDeviceInvalidate, 0,
                 [&](llk::cMessage* m) { return m->SetObject("name", text); });
}

// Takes a message from the pool, or makes a new one when the pool gives none, and lets `fill` add
// the values. If no message can be had, the event is dropped without a report.
template <typename Fill> void cCameraActor::PostSelf(int32_t type, uint64_t identifier, Fill fill)
{
    cGlobal* global = Global();
    auto* message =
        global != nullptr ? static_cast<llk::cMessage*>(global->TakeFromPool(kMessagePool)) : nullptr;
    if (message == nullptr)
        message = llk::cMessage::New(4, 0.5f);
    if (message == nullptr)
        return;
    message->SetType(type);
    message->SetIdentifier(static_cast<int32_t>(identifier));
    // A message that could not be filled or posted is still ours: it is cleared so that no old
    // values reach its next user, then returned to the pool.
    if (!fill(message) || PostMessage(message, kSelfPriority) != llk::kOK) {
        message->Clear();
        if (global != nullptr)
            global->ReturnToPool(kMessagePool, message);
    }
}

// Extracts id, timestamp and frame number from the raw event. The minimum length is tested twice:
// on the event as delivered, and on the value the producer extracts from it, which may be shorter.
// False leaves the outputs alone.
bool cCameraActor::ParseRemoteEvent(const void* bytes, uint64_t length, uint64_t* id, uint64_t* stamp,
                                    uint64_t* frame)
{
    const bool u3v = mInterfaceKind == kInterfaceU3V;
    // GigE Vision event entries are 16 or 24 bytes; USB3 Vision GenCP event data at least 12.
    if (mRemoteEvent == nullptr || length < (u3v ? 12u : 16u))
        return false;
    // The buffer is a member reused for each event, so bytes of an earlier one must not remain.
    std::memset(mEventData, 0, sizeof mEventData);
    size_t size = sizeof mEventData;
    INFO_DATATYPE type = 0;
    if (!Producer()->EventGetDataInfo(mRemoteEvent, bytes, length, EVENT_DATA_VALUE, &type, mEventData,
                                      &size))
        return false;
    // The value is the event's data: the producer may name a larger size than that, or than the
    // buffer, but no entry is longer than the data the event brought.
    size = std::min<uint64_t>({size, sizeof mEventData, length});
    const uint8_t* d = mEventData;
    if (u3v) {
        // GenCP event: size (2), id (2), timestamp (8), data; USB3 Vision is little-endian.
        if (size < 12)
            return false;
        uint64_t value;
        std::memcpy(&value, d + 4, 8);
        *id = U16(d + 2);
        *stamp = value;
        *frame = 0;
        return true;
    }
    // The longer form is tested first, because 24 bytes would also pass the 16-byte test below and
    // be read with the wrong offsets.
    if (size >= 24) {
        // Extended ids: 64-bit block id at 8, timestamp at 16.
        *id = U16(d + 2);
        *frame = Halves(d + 8);
        *stamp = Halves(d + 16);
        return true;
    }
    // In the short form the frame number is just 16 bits at offset 6, and the timestamp sits at 8
    // where the long form has its block id.
    if (size < 16)
        return false;
    *id = U16(d + 2);
    *frame = U16(d + 6);
    *stamp = Halves(d + 8);
    return true;
}

bool cCameraActor::OnMessage(llk::cMessage* message)
{
    if (!mOpen)
        return true;
    const int32_t type = message->Type();
    if (type != kMsgStreamInvalidate && type != kMsgDeviceInvalidate && type != kMsgRemoteEvent)
        return true;
    // Returns false before the message is read or any value stored, so nothing is half done while
    // a callback is pending. The other exits return true, also for messages that are ignored.
    if (!NoCallbackPending())
        return false;
    if (type == kMsgRemoteEvent) {
        uint64_t stamp = 0, frame = 0;
        if (message->GetUInt64("stamp", &stamp) && message->GetUInt64("frame", &frame))
            OnRemoteEvent(static_cast<uint16_t>(message->Identifier()), stamp, frame);
        return true;
    }
    // The class is checked before the cast, since the message hands back a plain pObject.
    llk::pObject* object = nullptr;
    if (message->GetObject("name", &object) && object != nullptr &&
        object->ClassCode() == llk::kClassString) {
        const char* name = static_cast<llk::cString*>(object)->Text();
        Invalidate(&name, 1);
    }
    return true;
}

// Stores the values first and invalidates afterwards, so that a reader prompted by the
// invalidation finds the new event and not the previous one.
void cCameraActor::OnRemoteEvent(uint64_t id, uint64_t stamp, uint64_t frame)
{
    static const char* const kOverflowNames[] = {"EventOverflow", "RegEventOverflowTimestamp",
                                                 "RegEventOverflowFrameID"};
    static const char* const kErrorNames[] = {"EventError", "RegEventErrorTimestamp", "RegEventErrorFrameID"};
    const bool slotted = id >= kFirstEventId && id < kFirstEventId + kEventSlots;
    {
        // Held for the store only. ReadRange takes the same non-recursive mutex, so invalidating
        // under it could deadlock if a feature is read back during the invalidation.
        std::lock_guard<std::mutex> guard(mEventMutex);
        if (id == kOverflowEventId)
            mOverflow = tEventValue{stamp, frame};
        else if (id == kErrorEventId)
            mError = tEventValue{stamp, frame};
        else if (slotted)
            mEventValues[id - kFirstEventId] = tEventValue{stamp, frame};
    }
    if (id == kOverflowEventId) {
        Invalidate(kOverflowNames, 3);
    } else if (id == kErrorEventId) {
        Invalidate(kErrorNames, 3);
    } else if (slotted) {
        // A slot without names yields null pointers, which Invalidate skips; the values have been
        // stored all the same.
        const tEventNames& n = mEventNames[id - kFirstEventId];
        const char* names[3] = {n.node ? n.node->Text() : nullptr,
                                n.timestamp ? n.timestamp->Text() : nullptr,
                                n.frameId ? n.frameId->Text() : nullptr};
        Invalidate(names, 3);
    }
}

void cCameraActor::Invalidate(const char* const* names, size_t count)
{
    // A camera without a finished map (access mode 8, a failed build) only keeps the values.
    if (mFeatures == nullptr || !mFeatures->IsFinalized())
        return;
    // Reporting is switched on around this loop alone, so both calls must stay paired.
    mFeatures->ReportTouched(true);
    for (size_t i = 0; i < count; ++i)
        if (names[i] != nullptr)
            mFeatures->Invalidate(names[i]);
    mFeatures->ReportTouched(false);
}

// --- pseudo registers ---

int32_t cCameraActor::Read(int32_t, uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    // The registry takes the size as input and output. The caller's count is written only on
    // success.
    uint64_t size = length;
    const int32_t code = static_cast<int32_t>(mRegistry->Read(address, buffer, &size));
    if (code == 0 && transferred != nullptr)
        *transferred = size;
    return code;
}

int32_t cCameraActor::Write(int32_t, uint64_t address, uint64_t length, const void* buffer,
                            uint64_t* transferred)
{
    uint64_t size = length;
    const int32_t code = static_cast<int32_t>(mRegistry->Write(address, buffer, &size));
    if (code == 0 && transferred != nullptr)
        *transferred = size;
    return code;
}

// `start` names the range and `offset` the place inside it. Registers that live in the camera are
// forwarded, and the rest are copied from the stored event values.
uint32_t cCameraActor::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    if (const uint64_t camera = CameraAddressOf(start)) {
        // A forwarded register is moved as one whole 4-byte word, so a partial access is refused
        // instead of split.
        if (offset != 0 || length < 4)
            return static_cast<uint32_t>(LrxErrorMoreData);
        return static_cast<uint32_t>(CameraRegister(camera, buffer, 4, false));
    }
    // Taken only after the forwarded registers have returned, so no event waits on a camera
    // transfer. It keeps a read from seeing half of a value that OnRemoteEvent is storing.
    std::lock_guard<std::mutex> guard(mEventMutex);
    switch (start) {
    case kApplyRegister:
        std::memset(buffer, 0, length);
        return 0;
    case 0x20:
        CopyPart(&mOverflow.timestamp, 8, offset, buffer, length);
        return 0;
    case 0x28:
        CopyPart(&mOverflow.frameId, 4, offset, buffer, length);
        return 0;
    case 0x2C:
        CopyPart(&mError.timestamp, 8, offset, buffer, length);
        return 0;
    case 0x34:
        CopyPart(&mError.frameId, 4, offset, buffer, length);
        return 0;
    case kEventSlotsStart:
        // Offset 0x30 is 48 bytes in, the timestamp of slot 3. CopyPart stops at the end of the
        // array if the range is longer.
        CopyPart(mEventValues, sizeof mEventValues, offset, buffer, length);
        return 0;
    default:
        return static_cast<uint32_t>(LrxErrorInvalidAccess);
    }
}

// Narrower than ReadRange: the registers at 0x00, 0x04 and 0x08 can be read but not written, and
// neither can the event values. They end in LrxErrorInvalidAccess.
uint32_t cCameraActor::WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length)
{
    switch (start) {
    case 0x0C:
    case 0x10:
    case 0x14:
    case 0x18:
        if (offset != 0 || length < 4)
            return static_cast<uint32_t>(start == 0x18 ? LrxErrorMoreData : LrxErrorInvalidParameter);
        return static_cast<uint32_t>(
            CameraRegister(CameraAddressOf(start), const_cast<void*>(buffer), 4, true));
    // A write here is a trigger: the caller's bytes are ignored and a fixed word goes to the
    // camera.
    case kApplyRegister: {
        // Applying the IP configuration may reset the camera's link: its answer is not awaited.
        const uint8_t apply[4] = {0, 0, 0, 2};
        CameraRegister(kApplyAddress, const_cast<uint8_t*>(apply), 4, true);
        return 0;
    }
    default:
        return static_cast<uint32_t>(LrxErrorInvalidAccess);
    }
}

// The common path of the forwarded registers. There is no remote port before MakePorts or after
// UndoOpen, and then the access is refused.
int32_t cCameraActor::CameraRegister(uint64_t address, void* buffer, uint64_t length, bool write)
{
    if (mRemotePort == nullptr)
        return LrxErrorInvalidAccess;
    uint64_t done = 0;
    return static_cast<int32_t>(write ? mRemotePort->Write(address, length, buffer, &done)
                                      : mRemotePort->Read(address, length, buffer, &done));
}

} // namespace lrx
