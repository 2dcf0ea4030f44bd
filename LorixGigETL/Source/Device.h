// cDevice: the GenTL device module of one opened GigE Vision camera. Port
// selector 1 is the remote-device port (the camera's registers and memory,
// its description URLs); any other selector is the module's own port (its
// texts and embedded description below 0xF0000000, the agent's registers
// from 0xF0000000 on). Everything that needs the network goes to the
// device's cDeviceAgent as an activity or request, and the caller waits.
//
// Thread-safe: GenTL calls arrive on any thread; the URL table and the
// IP-configuration cache are guarded by the module's mutex, the bootstrap
// facts by their own. Made by the device maker, released by Dispose.
#pragma once

#include "DeviceAgent.h"
#include "DeviceDetails.h"
#include "DiscoveredDevice.h"
#include "Module.h"
#include "OwnPort.h"
#include "StreamDevice.h"
#include "UserDefinedName.h"

#include <atomic>
#include <functional>
#include <llk/Object.h>
#include <llk/Registery.h>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace gige {

class cDevice : public llk::pObject, public pModule, public llk::cRegistery::pDelegate, public pStreamDevice
{
public:
    // Access modes: GenTL DEVICE_ACCESS_FLAGS and the vendor configuration access.
    static constexpr int32_t kAccessConfiguration = 1000;
    static constexpr uint32_t kRemoteRegisters = 0xF0000000u;

    // A new module (autoreleased) whose agent is made but not started, or
    // null with the code in *code (internal code 2).
    static cDevice* New(uint32_t localAddress, const tDiscoveredDevice& device, int32_t* code = nullptr);

    uint32_t Init() override { return 8; }
    uint32_t ClassCode() const override { return 4099; }
    const char* ClassName() const override { return "cDevice"; }
    ~cDevice() override;

    // ---- Life cycle
    int32_t StartAgent();
    // The open sequence for access mode m (2 read-only, 3 control, 4
    // exclusive, 1000 configuration); GC_ERR_RESOURCE_IN_USE when already opened.
    int32_t Open(int32_t m);
    // Clears CCP when the open took a privilege, whatever the interface's
    // listing says of the camera; the access mode returns to 1.
    int32_t ReleaseAccess();
    void StopAgent();
    int32_t AccessMode();
    const tDiscoveredDevice& Record() const { return device_; }
    uint32_t ControlPort() const { return controlPort_; }
    uint32_t LocalAddress() const { return localAddress_; }
    // A copy of the bootstrap facts learnt so far.
    DeviceDetails Details();
    cDeviceAgent* Agent() const { return agent_; }
    // Whether this host still controls the open camera (set by the agent).
    const SharedControlState& Control() const { return control_; }

    // ---- pModule
    int32_t CompareID(const char* id) override;
    int32_t GetID(char* buffer, size_t* size) override;
    int32_t GetPortInfo(int32_t selector, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                        size_t* size) override;
    int32_t GetPortURL(int32_t selector, char* buffer, size_t* size) override;
    int32_t GetNumPortURLs(int32_t selector, uint32_t* count) override;
    int32_t GetPortURLInfo(int32_t selector, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                           void* buffer, size_t* size) override;
    int32_t ReadPort(int32_t selector, uint64_t address, void* buffer, size_t* size) override;
    int32_t WritePort(int32_t selector, uint64_t address, const void* buffer, size_t* size) override;
    int32_t ReadPortStacked(int32_t selector, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t WritePortStacked(int32_t selector, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox,
                          EventRecord* record) override;
    int32_t UnregisterEvent(EVENT_TYPE type) override;
    int32_t GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD command, INFO_DATATYPE* infoType, void* buffer,
                         size_t* size) override;
    // Opens, then tells the interface (the hook) that the device is open.
    int32_t OpenAccess(int32_t access) override;
    // Gives up the access, then tells the interface the device is closed.
    int32_t Shutdown(void**, void**) override;
    bool IsGone() override { return gone_ ? gone_() : false; }
    // Set by the maker before the device is used: how the device tells its
    // interface that it opened or closed, and asks whether the camera is gone.
    void SetInterfaceHooks(std::function<void(bool open, int32_t access)> openState,
                           std::function<bool()> gone)
    {
        openState_ = std::move(openState);
        gone_ = std::move(gone);
    }
    void Dispose() override;

    // ---- Device queries and stream enumeration
    int32_t GetInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size);
    int32_t GetNumDataStreams(uint32_t* count);
    int32_t GetDataStreamID(uint32_t index, char* buffer, size_t* size);
    // 0 when the text names this device's stream, else GC_ERR_INVALID_ID.
    int32_t CheckStreamID(const char* id);
    int32_t GetDataStreamInfo(const char* id, STREAM_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                              size_t* size);
    const std::string& StreamID() const { return streamId_; }
    // The user-defined name the display name is made from, for the interface
    // to keep current with discovery answers.
    const SharedUserDefinedName& UserName() const { return userName_; }

    // Asks the camera to resend packets (stream engine); flag must be 0.
    int32_t RequestResend(int32_t flag, uint64_t blockId, uint32_t firstPacket, uint32_t lastPacket);

    // ---- pStreamDevice (the stream agent's thread): one register per
    // command, since some cameras answer only the first address of a
    // multi-address READREG.
    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override;
    int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) override;
    bool ExtendedIds() override;
    uint32_t ControlRegained() override { return control_->Regained(); }
    bool ControlLost() override { return control_->Lost(); }
    bool ControlHeld() override { return !control_->ControlLost(); }
    void SetChannelSilent(bool silent) override { control_->SetChannelSilent(silent); }
    std::chrono::steady_clock::time_point QuietSince() override { return control_->QuietSince(); }
    void NoteChannelTaken() override { control_->NoteTakenElsewhere(); }
    void RequestResend(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId) override;
    void SendResends() override;
    void SetRetryEnable(bool enable) override;

    // Local register map delegate (caller's thread).
    uint32_t WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length) override;
    uint32_t ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length) override;

protected:
    friend struct llk::tFactory;
    cDevice();

private:
    struct UrlEntry
    {
        uint32_t fileMajor = 0, fileMinor = 0, fileSubminor = 0;
        uint32_t schemaMajor = 0, schemaMinor = 0;
        uint32_t address = 0;
        bool loaded = false;
        std::string text;
    };

    uint32_t Setup(uint32_t localAddress, const tDiscoveredDevice& device);
    bool AgentRunning();
    // Posts one activity and waits: the activity's "error" (fill sets the
    // fields in, read takes them out).
    int32_t Perform(int32_t tag, int32_t subTag, uint8_t priority,
                    const std::function<void(llk::gige::cActivity*)>& fill,
                    const std::function<void(llk::gige::cActivity*)>& read);
    int32_t AgentRequest(int32_t tag, int32_t subTag, uint8_t priority, void* data, llk::pObject* object);
    int32_t ReadRemote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count);
    int32_t WriteRemote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count);
    int32_t Remote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, bool write);
    // The display name with the user-defined name as last written through
    // this producer or told by discovery; the camera is not read for it.
    std::string DisplayName() const;
    // Entries the camera takes as they are, through the device agent.
    int32_t RemoteOnWire(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, bool write);
    // What the device took of a stacked access (whole entries, then the first
    // part bytes of the next): scanned for the device details and, written,
    // for the user-defined name.
    void Taken(const PORT_REGISTER_STACK_ENTRY* entries, size_t whole, uint64_t part, bool write);
    // One entry that is not whole words: its words are read, and for a write
    // changed and written back.
    int32_t RemoteByWords(const PORT_REGISTER_STACK_ENTRY& entry, bool write);
    int32_t ReadOne(uint32_t address, uint32_t* value);
    int32_t WriteOne(uint32_t address, uint32_t value);
    int32_t WriteCcp(uint32_t value);
    void ConfigureChannel();
    // Under mutex_.
    int32_t LoadUrlTable();
    int32_t LoadUrlText(size_t index);
    int32_t LoadIpConfig();
    std::string Field(const char* field, size_t size) const;

    DeviceDetails details_;
    std::mutex detailsMutex_; // protects: details_
    std::atomic<bool> resendsHeld_{false};

    uint32_t localAddress_ = 0;
    uint32_t controlPort_ = 0;
    tDiscoveredDevice device_{};
    cDeviceAgent* agent_ = nullptr; // retained
    std::mutex accessMutex_;        // protects: access_
    int32_t access_ = 1;

    std::mutex mutex_; // protects: urls_, urlsLoaded_, ipConfig_, ipConfigLoaded_
    std::vector<UrlEntry> urls_;
    bool urlsLoaded_ = false;
    tIpConfigBlock ipConfig_;
    bool ipConfigLoaded_ = false;

    llk::cRegistery* local_ = nullptr;  // retained
    llk::cRegistery* remote_ = nullptr; // retained; only for a device not reachable by unicast
    std::string streamId_;
    SharedUserDefinedName userName_; // also held by the interface agent while open
    std::unique_ptr<OwnPort> own_;
    std::function<void(bool, int32_t)> openState_;
    std::function<bool()> gone_;
    const SharedControlState control_ = std::make_shared<ControlState>();
};

} // namespace gige
