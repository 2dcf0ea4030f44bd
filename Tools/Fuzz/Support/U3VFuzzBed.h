// The USB3 Vision channels of the producer (U3VLib) on in-process endpoints,
// fed with what a camera sends. The simulated camera (Tools/U3VSimulator)
// answers wherever a session only needs a working peer; the endpoint under
// test gets the messages of a fuzz input, or the camera's own bytes when seed
// corpora are recorded. Every session runs the channel the way the producer
// does and reads back everything it made of those bytes.
//
// Not thread-safe: one session at a time.
#pragma once

#include "FakeEndpointHandler.h"
#include "FuzzMessages.h"

#include <boost/shared_ptr.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace u3vsim {
struct CameraConfig;
class SimulatedCamera;
} // namespace u3vsim

namespace KPX {
namespace U3VLib {
class ControlChannel;
}
} // namespace KPX

namespace lorixfuzz {

// An IN endpoint whose transfers take the messages fed to it, in submission
// order (a message longer than its transfer goes on in the next one). With a
// responder, each submission first asks it for the message that transfer
// gets; an empty one is a zero-length packet. Thread-safe.
class ScriptedInEndpoint : public U3VTest::FakeEndpointHandler
{
public:
    using Responder = std::function<Bytes()>;

    ScriptedInEndpoint(int32_t maxPacketSize, int32_t maxTransferSize, int32_t transferCount,
                       Responder responder = Responder());

    void Submit(void* data, int32_t size, const Callback& callback) override;
    boost::shared_ptr<KPX::System::Allocator> GetAllocator() const override;

    void Feed(const Bytes& message);

private:
    const Responder m_Responder;
};

// The simulated camera behind a pair of control endpoints: commands go to its
// control OUT endpoint, each acknowledge transfer takes what it has queued (a
// zero-length packet when nothing is).
class CameraControl
{
public:
    CameraControl();
    explicit CameraControl(const u3vsim::CameraConfig& config);
    ~CameraControl();

    // The producer's control channel on the camera (negotiated, writable).
    boost::shared_ptr<KPX::U3VLib::ControlChannel> Open();

    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    boost::shared_ptr<U3VTest::FakeEndpointHandler> out;
    boost::shared_ptr<ScriptedInEndpoint> in;
};

// The device end of a control session under test: it sees every command sent
// and gives every acknowledge transfer its bytes.
class ControlPeer
{
public:
    virtual ~ControlPeer() = default;
    virtual void OnCommand(const Bytes& command) { static_cast<void>(command); }
    virtual Bytes NextTransfer() = 0;
};

// Negotiates a control channel with the peer, then reads what the producer
// reads of a camera: the bootstrap registers and strings, the capabilities,
// the manifest, the stream and event interface registers, a multi-block read
// and a few writes.
void RunControlSession(ControlPeer& peer);

// The event channel on the camera's control channel, with its event endpoint
// fed by feed(); then every queued event is taken and asked for its data infos.
using Feeder = std::function<void(ScriptedInEndpoint& endpoint, CameraControl& camera,
                                  KPX::U3VLib::ControlChannel& control)>;
void RunEventSession(const Feeder& feed);

// A camera with its negotiated control channel, the streaming endpoint and
// the application's buffer memory, kept from one stream session to the next.
struct StreamBed
{
    StreamBed();
    CameraControl camera;
    boost::shared_ptr<KPX::U3VLib::ControlChannel> control;
    boost::shared_ptr<ScriptedInEndpoint> stream;
    std::vector<Bytes> memory;
};

// A stream of three blocks (application buffers, or the channel's own with
// driverBuffers) on the bed's control channel, its endpoint fed by feed();
// then the buffer infos of every filled buffer are read and the stream is
// stopped, cancelling what still waits for data.
void RunStreamSession(StreamBed& bed, bool driverBuffers, const Feeder& feed);
// The same on a camera of its own.
void RunStreamSession(bool driverBuffers, const Feeder& feed);

// The camera's manifest table, overwritten from its first byte with
// tableBytes, and the description files it lists, read as the device module
// reads them when it opens the camera.
void RunDescriptionSession(const u3vsim::CameraConfig& config, const Bytes& tableBytes);

} // namespace lorixfuzz
