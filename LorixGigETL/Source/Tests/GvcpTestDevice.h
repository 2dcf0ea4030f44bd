// A minimal GVCP register client standing in for the device module in the
// stream tests: it takes control of the camera, keeps the heartbeat going and
// reads and writes one register per command (the fake camera answers only
// the first address of a multi-address READREG). Thread-safe (one lock
// around every exchange).
#pragma once

#include "StreamDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class GvcpTestDevice : public gige::pStreamDevice
{
public:
    // Camera address in host order; opens the socket in the calling thread's
    // network namespace.
    explicit GvcpTestDevice(uint32_t camera, bool takeControl = true);
    ~GvcpTestDevice() override;
    bool ok() const { return fd_ >= 0 && controlled_; }

    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override;
    int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) override;
    bool ExtendedIds() override { return false; }
    void RequestResend(uint64_t blockId, uint32_t first, uint32_t last) override;

    int32_t Read(uint32_t address, uint32_t* value) { return ReadRegisters(&address, value, 1); }
    int32_t Write(uint32_t address, uint32_t value) { return WriteRegisters(&address, &value, 1); }
    uint32_t resendRequests() const { return resends_; }

private:
    int32_t Exchange(const uint8_t* command, size_t length, uint16_t id, uint16_t answer, uint8_t* reply,
                     size_t* replyLength);
    std::mutex mutex_; // protects: fd_ exchanges, nextId_
    int fd_ = -1;
    uint32_t camera_;
    uint16_t nextId_ = 1;
    bool controlled_ = false;
    std::atomic<uint32_t> resends_{0};
    std::atomic<bool> stop_{false};
    std::thread heartbeat_;
};
