// The GenTL data stream module of one stream channel: its port (the stream's
// register description, statistics and ID below 0xF0000000, the agent's live
// registers above), its information and its buffer calls. Every call that
// touches buffers, queues, acquisition, events or live registers is posted to
// the stream agent and awaited.
//
// Threads: called on API threads under the handle record's in-use count; the
// statistics snapshot is refreshed and read under its own lock.
// Results: 0, GenTL codes, or internal codes mapped by the export frame.
// Ownership: New returns a reference the caller owns; Start/StopAgent run the
// agent thread. The device is borrowed and must outlive the stream.
#pragma once

#include "Module.h"
#include "StreamAgent.h"

#include <GenTL.h>
#include <llk/Object.h>
#include <llk/Registery.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace llk {
class cXMLBundle;
}

namespace gige {

// Reads the Settings/DataStream keys (each applied only when present and in
// its limits) and Settings/DefaultPacketSize, Settings/EnableDebugFeatures.
tStreamAgentSettings ReadStreamSettings(llk::cXMLBundle* settings);

class cStream : public llk::pObject, public pModule, public llk::cRegistery::pDelegate
{
public:
    static cStream* New(const char* id, pStreamDevice* device, uint32_t localAddress, int32_t accessMode,
                        llk::cXMLBundle* settings, int32_t modeWord, int32_t* code);
    ~cStream() override;
    uint32_t ClassCode() const override { return 4103; }
    const char* ClassName() const override { return "cStream"; }

    int32_t StartAgent();
    void StopAgent();

    int32_t CompareID(const char* id) override;
    int32_t GetID(char* buffer, size_t* size) override;
    int32_t GetPortInfo(int32_t, PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) override;
    int32_t GetPortURL(int32_t, char* buffer, size_t* size) override;
    int32_t GetNumPortURLs(int32_t, uint32_t* count) override;
    int32_t GetPortURLInfo(int32_t, uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                           size_t* size) override;
    int32_t ReadPort(int32_t, uint64_t address, void* buffer, size_t* size) override;
    int32_t WritePort(int32_t, uint64_t address, const void* buffer, size_t* size) override;
    int32_t ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*) override;
    int32_t UnregisterEvent(EVENT_TYPE type) override;
    int32_t GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD cmd, INFO_DATATYPE* infoType, void* buffer,
                         size_t* size) override;

    // Closing: stops the acquisition (kill; the camera's stream channel is
    // closed as by any stop) and discards both queues; the stop's own result
    // does not count.
    int32_t Shutdown(void**, void**) override;
    // Ends the agent thread and gives up the producer's reference.
    void Dispose() override;

    // DSGetInfo.
    int32_t GetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
    // Buffer calls (Part of the agent's requests).
    int32_t Announce(cStreamBuffer* buffer);
    int32_t Revoke(cStreamBuffer* buffer);
    // The handle of the announced buffer at the index (0 for none).
    int32_t BufferHandleAt(uint64_t index, uint64_t* handle);
    int32_t AnnounceAndQueue(cStreamBuffer* buffer);
    int32_t Queue(cStreamBuffer* buffer);
    int32_t Flush(int32_t operation);
    int32_t StartAcquisition(uint64_t frames);
    int32_t StopAcquisition(uint32_t flags);

    // The statistics as the low registers show them (refreshed at most every
    // 250 ms); copied under the snapshot's lock.
    int32_t Statistics(tStreamStatisticsSnapshot* out);

private:
    cStream() = default;
    // The low registers' delegate: every one is read-only.
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override;
    // Hands the entries to the agent's register request (tag 14 or 15).
    int32_t AgentRegisters(int32_t tag, PORT_REGISTER_STACK_ENTRY* entries, size_t count, size_t* served);
    int32_t RefreshStatistics();
    int32_t Buffers(int32_t tag, int32_t sub, cStreamBuffer* buffer, uint64_t index, int32_t operation,
                    uint64_t* foundHandle);

    std::string id_;
    cStreamAgent* agent_ = nullptr;
    llk::cRegistery* registers_ = nullptr; // retained: the low registers
    std::mutex statsLock_;                 // protects: stats_, statsTick_
    tStreamStatisticsSnapshot stats_{};
    int64_t statsTick_ = -1;
};

} // namespace gige
