// A GigE Vision control-channel peer for the producer's tests, built on the
// protocol code. It answers READREG (any number of addresses), WRITEREG,
// READMEM and WRITEMEM from a register table and one memory block, DISCOVERY
// from the bootstrap registers of that table, and FORCEIP as configured (not
// at all, unicast, or broadcast from an address of another subnet), from the
// address forced when the namespace has it (else from its own, an answer the
// producer must not take: a test gives the namespace that address). It can
// stay silent, answer PENDING_ACK first, hand every command to a test's
// responder (for malformed answers), and send datagrams such as events from
// its own socket. It records every command and acknowledge it receives.
//
// Two ways to run it: on a given address and port of the caller's namespace
// (an empty register table), or as a camera on port 3956 inside a network
// namespace of the test's own (the table holds the identity of Config).
// One thread; every call is thread-safe and every wait bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gige/Gvcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace gige::test {

class GvcpSimulator
{
public:
    enum class ForceIpAnswer { kNone, kUnicast, kBroadcastFromOtherSubnet };

    // The camera's identity (host order), written into its bootstrap registers.
    struct Config
    {
        uint16_t macHigh = 0x024E;
        uint32_t macLow = 0x56123456;
        uint32_t ip = 0x0ACD0502;
        std::string maker = "Norvane";
        std::string model = "Sim";
        uint32_t privilege = 0;
        uint32_t pendingTimeoutMs = 500;
        ForceIpAnswer forceIp = ForceIpAnswer::kUnicast;
        uint32_t otherSubnetAddress = 0; // for kBroadcastFromOtherSubnet
        // GVCP capability: concatenation (multi-register READREG and WRITEREG),
        // EVENT and PENDING_ACK. Without concatenation only the first address
        // of a command is served, as some devices do.
        uint32_t gvcpCapability = kCapConcatenation | kCapEvent | kCapPendingAck;
        // False: a device the host cannot reach by unicast. It answers only
        // DISCOVERY and the IP-configuration commands addressed by MAC, by
        // broadcast.
        bool unicastReachable = true;
        // Answers DISCOVERY by broadcast (from otherSubnetAddress when set)
        // when the command allows it, as a camera outside the host's subnet does.
        bool broadcastDiscoveryAck = false;
    };
    static constexpr uint32_t kCapConcatenation = 0x00000001;
    static constexpr uint32_t kCapEvent = 0x00000008;
    static constexpr uint32_t kCapPendingAck = 0x00000020;

    struct Received
    {
        tGvcpCmdHeader header;
        std::vector<uint8_t> bytes;
        sockaddr_in from{};
    };
    // Sees every command that asks for an acknowledge (FORCEIP and the IP
    // configuration commands too) and returns the answer to send back to its
    // sender (empty: the default handling; a single byte 0xFF: send nothing).
    using Responder = std::function<std::vector<uint8_t>(const Received&)>;

    // A bare control peer on the address and port (host order; port 0 lets the
    // system choose) of the caller's namespace; Start() runs it.
    GvcpSimulator(uint32_t address, uint16_t port);
    // A camera; Start(netns, config) runs it.
    GvcpSimulator() = default;
    ~GvcpSimulator();

    bool Start();
    // Serves port 3956 inside the named network namespace ("" = the caller's).
    bool Start(const std::string& netns, const Config& config);
    void Stop();
    uint16_t Port() const { return port_; }
    sockaddr_in Address() const;

    void SetRegister(uint32_t address, uint32_t value);
    uint32_t Register(uint32_t address);
    void SetPrivilege(uint32_t value) { SetRegister(0x0A00, value); }
    void SetMemory(uint32_t base, std::vector<uint8_t> bytes);
    std::vector<uint8_t> Memory();
    // While silent nothing is answered (commands are still recorded).
    void SetSilent(bool silent) { silent_ = silent; }
    void SetAnswering(bool on) { silent_ = !on; }
    // Answers PENDING_ACK(ms) at once and the real answer delayMs later.
    void SetPending(uint16_t ms, uint32_t delayMs);
    void SetResponder(Responder responder);
    // Without concatenation only the first register of a READREG or WRITEREG
    // is served (a camera sets it from its capability).
    void SetConcatenation(bool on) { concatenation_ = on; }

    std::vector<Received> Commands();
    size_t CountOf(uint16_t command);
    // Whole datagrams of the commands received with that code.
    std::vector<std::vector<uint8_t>> Datagrams(uint16_t command);
    // Acknowledges the simulator received (EVENT_ACK and the like).
    std::vector<tGvcpAckHeader> Acks();
    // Waits (bounded by ms) until the predicate over the command list holds;
    // checked after each command and each answer.
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, uint32_t ms);
    // Waits (bounded by ms) until the thread has taken every datagram waiting on the socket: a
    // command sent before the call is then among Commands(), however far the thread lags behind
    // on a loaded machine.
    bool WaitCaughtUp(uint32_t ms);
    void SendTo(const sockaddr_in& to, const uint8_t* data, size_t size);

private:
    bool Launch();
    void Run();
    bool OpenSocket();
    std::vector<uint8_t> Answer(const Received& command);
    std::vector<uint8_t> DiscoveryAnswer(uint16_t requestId);
    void AnswerForceIp(const Received& command);
    void AnswerIpConfig(const Received& command);
    void Broadcast(uint16_t port, const uint8_t* data, size_t size);
    static sockaddr_in BroadcastTo(uint16_t port);
    // Sends from port 3956 of the address (host order); false when the
    // namespace has no such address or the send failed.
    static bool SendFrom(uint32_t address, const sockaddr_in& to, const uint8_t* data, size_t size);
    bool Concatenates() const { return concatenation_; }

    int fd_ = -1;
    uint16_t port_ = 0;
    uint32_t address_ = 0;
    std::string netns_;
    Config config_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> concatenation_{true};
    std::atomic<int> ready_{0}; // 1 serving, -1 failed

    // Recursive so that a WaitFor predicate may call the getters.
    std::recursive_mutex mutex_; // protects: everything below
    std::condition_variable_any changed_;
    std::map<uint32_t, uint32_t> registers_;
    uint32_t memoryBase_ = 0;
    std::vector<uint8_t> memory_;
    uint16_t pendingMs_ = 0;
    uint32_t pendingDelayMs_ = 0;
    Responder responder_;
    std::vector<Received> commands_;
    std::vector<tGvcpAckHeader> acks_;
    bool taking_ = false; // a datagram is off the socket and not yet recorded
};

// An acknowledge for a test's responder: the payload given, the length field
// telling its size plus lengthDelta (a length that lies).
std::vector<uint8_t> MakeAck(uint16_t status, uint16_t answer, uint16_t id,
                             const std::vector<uint8_t>& payload = {}, int lengthDelta = 0);

} // namespace gige::test
