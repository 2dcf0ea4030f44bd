// cInterfaceAgent: the thread behind one interface module. On its adapter it
// discovers GigE Vision devices by broadcast, probes each listed device for
// reachability and its control privilege, drops devices that fall silent,
// reports every change as the vendor event 1001, looks devices up by address,
// forces IP addresses and sends action commands, and serves the interface's
// registers from 0xF0000000. Everything below belongs to the agent thread.
//
// Acknowledges are taken only when their length field matches what arrived,
// and, for probes (BUSY and PENDING_ACK too) and address lookups, only from
// the address the command went to and with the command's request id; a probe
// answer goes to the camera whose MAC it carries (cameras may share an
// address). A Force IP's only from the address it gave the camera, with its
// request id, which no other Force IP in flight has. A device that answers the probe or
// the address lookup with its first value only (no concatenation) is probed
// and looked up one register at a time;
// an unanswered Force IP stays busy until kForceIpLimitMs and has failed then:
// the next read of its state answers a time-out. Force IP values and state
// belong to the device's table entry, and the selection follows its device,
// so a list update keeps both; once its device has left, the selector selects
// nothing until it is written again.
//
// A device listed by discovery that has not yet answered a probe is not yet
// known (its access status would read as that of a silent device): a lookup
// for an open (request 12/12 with a record) waits for its first probe answer,
// resending the probe, for at most the device's reply window.
#pragma once

#include "ActionCommand.h"
#include "AgentCall.h"
#include "ControlState.h"
#include "DiscoveredDevice.h"
#include "EventSlots.h"
#include "Timer.h"
#include "UdpPort.h"
#include "UserDefinedName.h"

#include <gige/GvcpDiscovery.h>
#include <llk/Registery.h>
#include <vector>

namespace gige {

// Request tags beyond those of OwnPort.h.
enum InterfaceRequestTag : int32_t {
    kReqOpenState = 18,
    kReqAddressLookup = 19,
    kReqDeviceState = 20,
};

enum DiscoveryModeValue : uint32_t { kModeOff = 0, kModeAuto = 1, kModeOnce = 2 };

// Parameters of the device queries.
struct DeviceIdParams
{
    uint32_t index;
    char* buffer;
    size_t* size;
};
struct DeviceInfoParams
{
    const char* id;
    DEVICE_INFO_CMD command;
    void* buffer;
    size_t* size;
    INFO_DATATYPE* type;
};
struct DeviceDetailsParams
{
    const char* id;
    tDiscoveredDevice* record;
    bool listedOnly;
};
struct OpenStateParams
{
    const char* id;
    bool open;
    int32_t access;
    SharedUserDefinedName name; // opening: the device module's, kept current by discovery answers
    SharedControlState control; // opening: the device module's, whether it still controls the camera
};
struct DeviceStateParams
{
    const char* id;
    uint8_t* present;
    uint8_t* reachable;
};

// One device of the table.
struct tDeviceEntry
{
    uint32_t key = 0; // MAC low 32 bits
    char macText[13] = {};
    sockaddr_in address{};
    tDiscoveryAck payload;
    uint32_t privilege = 3;
    bool reachable = false, present = false, open = false;
    SharedUserDefinedName openName; // the open device module's, set from each discovery answer
    SharedControlState openControl; // the open device module's: whether it still controls the camera
    bool lostReported = false;      // listed missing for its lost control until it is back or closed
    uint32_t probeMisses = 0, hailMisses = 0;
    double lastSeen = 0;
    char deviceId[17] = {};
    // Force IP values and state: those of the table entry count; a publication
    // copies them, but registers and answers use the entry's own.
    tForceIpRequest forceIp;
    double forceIpSentAt = 0;
    double replyDeadline = 0;
    uint16_t outstandingId = 0;
    bool outstanding = false;
    uint16_t probeCounter = 0;
    uint16_t lastProbeId = 0;
    double replyWindow = 0.95;
    bool askPending = true;
    bool singleRegister = false; // reads one register per command (no concatenation)
    bool unprobed = false;       // listed by discovery, no probe answered since
    double discoveryDelay = 0, reachableDelay = 0, probeSentAt = 0, firstDiscovered = 0, firstReachable = 0;
};

class cInterfaceAgent : public llk::gige::pAgent, public llk::cRegistery::pDelegate
{
public:
    // Port ids of the agent's sockets.
    static constexpr int32_t kControlPort = 1;
    static constexpr int32_t kRawPort = 2;
    static constexpr int32_t kDiscoveryPort = 3;
    static constexpr int32_t kDiscoveryBroadcastPort = 4; // broadcasts to the discovery socket's port
    // Timer tag of the waits for a first probe answer.
    static constexpr int32_t kFirstProbeTimer = 1;
    // How often a waited-for probe is sent again.
    static constexpr uint32_t kFirstProbeResendMs = 50;

    // Autoreleased, or null when a socket or table cannot be made. Address in
    // host order.
    static cInterfaceAgent* New(uint32_t adapterAddress, uint32_t discoveryMode, bool allowAllVendors,
                                bool allDiscoveryFeatures);
    uint32_t ClassCode() const override { return 4102; }
    const char* ClassName() const override { return "cInterfaceAgent"; }

    // Whether a DISCOVERY_ACK payload names a maker this producer serves.
    static bool IsAcceptedVendor(const tDiscoveryAck& ack);
    void NoteDroppedVendor(const tDiscoveryAck& ack);

    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override;

protected:
    friend struct llk::tFactory;
    cInterfaceAgent();
    uint32_t Init() override;
    int32_t OnStart() override;
    int32_t OnStop(int32_t result) override;
    bool OnRequest(llk::cRequest* request) override;
    void OnPulse() override;
    void OnData(int32_t tag) override;
    void OnTick(int32_t tag) override;

private:
    struct Event
    {
        uint32_t key;
        uint32_t kind;
        uint32_t detail;
    };

    uint32_t Setup(uint32_t adapterAddress, uint32_t mode, bool allowAll, bool allFeatures);
    double Now() const;
    double ClockMs() const { return (Now() - startTime_) * 1000.0; }
    tDeviceEntry* FindKey(uint32_t key);
    tDeviceEntry* FindById(std::vector<tDeviceEntry>& list, const char* id, bool presentOnly);
    void PostDeviceEvent(const Event& e);
    void PostEvents(const std::vector<Event>& events);

    // An open camera whose control is lost is reported as an unplugged one
    // (unreachable, then missing) and stays off the list until its control
    // is back (detected again) or it is closed.
    void ControlPass();
    void HailPass(bool discover);
    void ProbePass();
    bool SendProbe(tDeviceEntry& entry, bool resend);
    bool SendProbeWithId(tDeviceEntry& entry, uint16_t id);
    bool AwaitFirstProbe(llk::cRequest* request, const DeviceDetailsParams& p);
    void FinishFirstProbeWaits(const uint32_t* key);
    void FirstProbeTick();
    void Probed(tDeviceEntry& entry);
    int32_t Send(llk::gige::cUDPPort* port, const sockaddr_in& to, const uint8_t* data, size_t size);

    void OnDiscoveryAck(const sockaddr_in& sender, const uint8_t* data, size_t size);
    void OnProbeAnswer(const sockaddr_in& sender, const uint8_t* data, size_t size);
    void OnPendingAnswer(const sockaddr_in& sender, const tGvcpAckHeader& header, const uint8_t* data);
    void OnForceIpAck(const sockaddr_in& sender, const tGvcpAckHeader& header);
    void OnAddressLookupAnswer(const sockaddr_in& sender, const uint8_t* data, size_t size);
    void Dispatch(int32_t portId, const sockaddr_in& sender, const uint8_t* data, size_t size);

    int32_t Publish(bool8_t* changed);
    bool StartAddressLookup(llk::cRequest* request);
    // The lookup's next command: all registers at once, or the next one alone.
    void SendLookupCommand();
    bool IsLookupAnswer(const sockaddr_in& sender, const tGvcpAckHeader& header) const;
    // Whether a probe with that id is in flight to a device at the address (network order).
    bool ProbesWithId(in_addr_t address, uint16_t id) const;
    void FinishAddressLookup(const sockaddr_in& sender, uint32_t privilege, const tDiscoveryAck& ack);
    void EndAddressLookup(int32_t result);
    void LookupPulse();

    int32_t DeviceId(DeviceIdParams* p);
    int32_t DeviceInfo(DeviceInfoParams* p);
    int32_t DeviceDetails(DeviceDetailsParams* p);
    int32_t OpenState(OpenStateParams* p);
    int32_t DeviceState(DeviceStateParams* p);
    static int32_t AccessStatus(const tDeviceEntry& e);
    void Fill(const tDeviceEntry& e, tDiscoveredDevice& record) const;

    int32_t ServeStack(StackParams* p, bool write);
    int32_t ForceIpSelected();
    void SendActionCommand();
    void SetMode(uint32_t mode);
    void ExpireForceIp();
    bool ForceIpInFlight(uint16_t id) const;
    const tDeviceEntry* Selected() const;
    // The table entry of the selected device, whose Force IP values and
    // state outlive every publication; null when nothing is selected.
    tDeviceEntry* SelectedEntry();

    llk::gige::Ref<llk::gige::cUDPPort> control_, raw_, discovery_;
    llk::gige::Ref<llk::gige::cUDPPort> discoveryBroadcast_; // null when it cannot be made
    llk::gige::Ref<llk::cRegistery> registers_;
    EventSlots events_;

    std::vector<tDeviceEntry> table_;
    std::vector<tDeviceEntry> published_;
    bool listChanged_ = false;
    uint32_t selector_ = 0;
    bool selectionGone_ = false; // the selected device left the list; nothing selected until written

    uint32_t adapterAddress_ = 0;
    uint32_t adapterMask_ = 0;
    sockaddr_in localBroadcast_{}, subnetBroadcast_{};
    uint32_t pulseCount_ = 0;
    uint32_t hailPace_ = 4, pingPace_ = 2;
    uint32_t mode_ = kModeAuto;
    uint32_t broadcastMode_ = 0;
    uint64_t discoveryDuration_ = 250;
    uint32_t updateTimeout_ = 100;
    bool timeoutSet_ = false;
    bool windowOpen_ = false;
    double lastDiscovery_ = 0;
    uint16_t discoveryId_ = 0;
    uint16_t forceIpId_ = 0; // the last Force IP's request id
    bool allowAllVendors_ = false;
    // Cameras left out by the maker filter and already reported (MAC addresses).
    static constexpr size_t kDroppedVendorsNoted = 64;
    std::vector<uint64_t> droppedVendors_;
    bool allDiscoveryFeatures_ = false;

    tActionCommand action_;

    llk::cRequest* lookup_ = nullptr; // the pending lookup's request (held by its caller)
    sockaddr_in lookupTo_{};
    uint32_t lookupRetries_ = 0;
    uint16_t lookupId_ = 0;
    // A device that answers only the first address of a READREG is looked up
    // one register per command: the values read so far and the next index.
    bool lookupSingle_ = false;
    size_t lookupIndex_ = 0;
    uint8_t lookupValues_[4 * kAddressLookupRegisters] = {};
    bool lookupProgress_ = false; // an answer came since the last pulse

    // Lookups (postponed requests 12/12) waiting for a device's first probe
    // answer, and the timer that resends the probe and ends them.
    struct FirstProbeWait
    {
        llk::cRequest* request; // held by its caller
        uint32_t key;
        double deadline;
    };
    std::vector<FirstProbeWait> firstProbeWaits_;
    llk::gige::Ref<llk::gige::cTimer> firstProbeTimer_;

    double startTime_ = 0;
};

} // namespace gige
