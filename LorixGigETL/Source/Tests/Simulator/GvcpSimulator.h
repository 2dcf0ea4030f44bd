// A small GigE Vision control-channel peer for tests, built on the protocol
// code: it serves UDP port 3956 inside a network namespace of the test's own,
// answers DISCOVERY and multi-register READREG (the probe and the 54-register
// address lookup), answers FORCEIP as asked (not at all, unicast, or broadcast
// from an address of another subnet), and records every command it receives
// (ACTION_CMD and FORCEIP included). Thread-safe; every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <gige/Gvcp.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gige::test {

class GvcpSimulator
{
public:
    enum class ForceIpAnswer { kNone, kUnicast, kBroadcastFromOtherSubnet };

    struct Config
    {
        uint16_t macHigh = 0x024E;
        uint32_t macLow = 0x56123456;
        uint32_t ip = 0x0ACD0502; // host order
        std::string maker = "Norvane";
        std::string model = "Sim";
        uint32_t privilege = 0;
        uint32_t pendingTimeoutMs = 500;
        ForceIpAnswer forceIp = ForceIpAnswer::kUnicast;
        uint32_t otherSubnetAddress = 0; // host order, for kBroadcastFromOtherSubnet
    };

    ~GvcpSimulator() { Stop(); }

    // Serves inside the named network namespace ("" = the caller's).
    bool Start(const std::string& netns, const Config& config);
    void Stop();
    // While false, nothing is answered (commands are still recorded).
    void SetAnswering(bool on) { answering_ = on; }
    void SetPrivilege(uint32_t value) { privilege_ = value; }
    // Commands received so far with that code (whole datagrams).
    std::vector<std::vector<uint8_t>> Received(uint16_t command);

private:
    void Run(std::string netns);
    void Serve(int fd, const uint8_t* data, size_t size, const void* sender);

    Config config_;
    std::atomic<bool> answering_{true};
    std::atomic<uint32_t> privilege_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> ready_{0}; // 1 serving, -1 failed
    std::thread thread_;
    std::mutex mutex_; // protects: received_
    std::vector<std::vector<uint8_t>> received_;
};

} // namespace gige::test
