// cSystemAgent: the thread behind the system module. It owns the list of the
// host's network adapters (the producer's interfaces), publishes it on
// request, reports changes as the vendor event 1000, serves the system's
// registers from 0xF0000000 and sends Force IP and action commands through
// every adapter. All state below belongs to the agent thread; the module
// reaches it only through requests (OwnPort.h tags, and the ones below).
#pragma once

#include "ActionCommand.h"
#include "AgentCall.h"
#include "EventSlots.h"
#include "GvcpPortSet.h"

#include <gige/Gvcp.h>
#include <llk/Registery.h>
#include <string>
#include <vector>

namespace gige {

// One network adapter: its name and MAC (all zeros once it has gone).
struct cAdapter
{
    std::string name;
    uint8_t mac[6];
    bool HasMac() const { return mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]; }
};

// Parameters of the interface queries (request 12).
struct InterfaceIdParams
{
    uint32_t index;
    char* buffer;
    size_t* size;
};
struct InterfaceInfoParams
{
    const char* id;
    INTERFACE_INFO_CMD command;
    void* buffer;
    size_t* size;
    INFO_DATATYPE* type;
};

class cSystemAgent : public llk::gige::pAgent, public llk::cRegistery::pDelegate
{
public:
    // Autoreleased, or null.
    static cSystemAgent* New();
    uint32_t ClassCode() const override { return 4110; }
    const char* ClassName() const override { return "cSystemAgent"; }
    ~cSystemAgent() override;

    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override;

protected:
    friend struct llk::tFactory;
    cSystemAgent();
    uint32_t Init() override;
    int32_t OnStart() override;
    bool OnRequest(llk::cRequest* request) override;
    void OnPulse() override;
    void OnData(int32_t tag) override;

private:
    bool ScanAdapters();
    int32_t Publish(bool8_t* changed);
    void PostListChanged();
    const cAdapter* Selected() const;
    int32_t InterfaceId(InterfaceIdParams* p) const;
    int32_t InterfaceInfo(InterfaceInfoParams* p) const;
    int32_t ServeStack(StackParams* p, bool write);
    int32_t ForceIp();
    void SendActionCommand();

    std::vector<cAdapter> known_;
    std::vector<cAdapter> published_;
    bool listChanged_ = true;
    uint32_t selector_ = 0;
    bool selectionGone_ = false; // the selected adapter left the list; nothing selected until written

    tActionCommand action_;

    EventSlots events_;
    llk::gige::Ref<llk::cRegistery> registers_;
    tForceIpRequest forceIp_;
    uint8_t forceIpMacImage_[8] = {};
    tGvcpPortSet forceIpPorts_;
    uint64_t forceIpSentMs_ = 0;
};

} // namespace gige
