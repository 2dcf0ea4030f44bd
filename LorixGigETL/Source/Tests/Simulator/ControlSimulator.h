// A GigE Vision control-channel peer for the device agent tests: answers READREG,
// WRITEREG, READMEM and WRITEMEM from a register table and one memory block,
// and can stay silent, answer with PENDING_ACK first, or hand every command
// to a test's responder (for malformed answers). It can send datagrams, such
// as events, from its own socket. Runs one thread; every call is thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gige/Gvcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <vector>

namespace gige::test {

class ControlSimulator
{
public:
    struct Received
    {
        tGvcpCmdHeader header;
        std::vector<uint8_t> bytes;
        sockaddr_in from{};
    };
    // Returns the answer to send (empty: the default handling; a single byte
    // 0xFF: send nothing).
    using Responder = std::function<std::vector<uint8_t>(const Received&)>;

    // Address and port in host order; port 0 lets the system choose.
    ControlSimulator(uint32_t address, uint16_t port);
    ~ControlSimulator();

    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    sockaddr_in Address() const;

    void SetRegister(uint32_t address, uint32_t value);
    uint32_t Register(uint32_t address);
    void SetMemory(uint32_t base, std::vector<uint8_t> bytes);
    std::vector<uint8_t> Memory();
    void SetSilent(bool silent) { silent_ = silent; }
    // Answers PENDING_ACK(ms) at once and the real answer delayMs later.
    void SetPending(uint16_t ms, uint32_t delayMs);
    void SetResponder(Responder responder);

    std::vector<Received> Commands();
    size_t CountOf(uint16_t command);
    // Acknowledges the simulator received (EVENT_ACK and the like).
    std::vector<tGvcpAckHeader> Acks();
    // Waits (bounded by ms) until the predicate over the command list holds;
    // checked after each command and each answer.
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, uint32_t ms);
    void SendTo(const sockaddr_in& to, const uint8_t* data, size_t size);

private:
    void Run();
    std::vector<uint8_t> Answer(const Received& command);

    int fd_ = -1;
    uint16_t port_ = 0;
    uint32_t address_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};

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
};

} // namespace gige::test
