// What goes over a link of a test bed: a packet socket inside a network
// namespace of the test's own records every UDP datagram on one link, with
// its addresses, on a thread of its own, until stopped. Every wait is bounded
// and at most kLimit datagrams are kept. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gige::test {

class WireCapture
{
public:
    static constexpr size_t kLimit = 20000;

    struct Datagram
    {
        uint32_t from = 0, to = 0;         // host order
        uint16_t fromPort = 0, toPort = 0; // host order
        std::vector<uint8_t> payload;
    };

    ~WireCapture();
    // Captures on the link inside the named namespace; false when the socket
    // cannot be opened there.
    bool Start(const std::string& netns, const std::string& link);
    void Stop();
    std::vector<Datagram> Datagrams();

private:
    void Run();

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_; // protects: datagrams_
    std::vector<Datagram> datagrams_;
};

} // namespace gige::test
