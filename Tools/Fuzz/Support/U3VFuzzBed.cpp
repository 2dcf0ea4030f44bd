/*
 * Runs the U3V library's control, event, stream and description code against a simulated camera or
 * a scripted peer, without hardware. Commands leave through a fake out endpoint whose hook hands
 * them to the camera or peer, and a ScriptedInEndpoint brings the answers back, either from its
 * responder on each submit or from a feeder calling Feed. The event and stream sessions open a
 * channel, let the feeder deliver data, settle the endpoint, and then read the results as a
 * consumer would.
 */
#include "U3VFuzzBed.h"

#include "GenCP/EventQueue.h"
#include "KPX/System/BasicAllocator.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/USB/Settings.h"
#include "RegisterMap.h"
#include "RemoteDeviceDescriptions.h"
#include "SimulatedCamera.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"
#include "U3V/EventChannel.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lorixfuzz {

using KPX::System::SharedMutexGuard;
using KPX::U3VLib::kDirectionIn;
using KPX::U3VLib::kDirectionOut;
using KPX::U3VLib::TransferResult;

namespace {

// A call whose failure is an answer like any other: the session goes on.
template <class Call> void Try(Call call)
{
    // Any exception type is swallowed. A variable the call was to assign keeps its earlier value,
    // so callers give it a usable one first.
    try {
        call();
    } catch (...) {
    }
}

// An info's bytes, read as a consumer reads them.
void ReadInfo(const boost::shared_ptr<const KPX::TransportLayer::Base::Info>& info)
{
    if (!info)
        return;
    size_t size = info->GetSize();
    // The extra byte keeps the vector from being empty, so data() points at real storage even for
    // an info of size 0. GetData is still told the info's own size.
    Bytes bytes(size + 1);
    info->GetData(bytes.data(), &size);
}

} // namespace

// ---- ScriptedInEndpoint -----------------------------------------------------------

ScriptedInEndpoint::ScriptedInEndpoint(int32_t maxPacketSize, int32_t maxTransferSize, int32_t transferCount,
                                       Responder responder)
    : FakeEndpointHandler(kDirectionIn, maxPacketSize, maxTransferSize, transferCount),
      m_Responder(std::move(responder))
{
}

// The transfer is handed to the base first and the responder asked second, so the answer is
// delivered when there is a transfer to take it. Without a responder, data arrives just through
// Feed.
void ScriptedInEndpoint::Submit(void* data, int32_t size, const Callback& callback)
{
    FakeEndpointHandler::Submit(data, size, callback);
    if (m_Responder)
        Feed(m_Responder());
}

boost::shared_ptr<KPX::System::Allocator> ScriptedInEndpoint::GetAllocator() const
{
    return boost::make_shared<KPX::System::BasicAllocator>();
}

// Both the responder's answers and the data from session feeders enter through here.
void ScriptedInEndpoint::Feed(const Bytes& message)
{
    Deliver(message);
}

// ---- CameraControl ------------------------------------------------------------------

CameraControl::CameraControl() : CameraControl(u3vsim::CameraConfig()) {}

// The in endpoint's transfer size is 65536 rounded down to whole packets: packets of 1024 bytes
// keep 65536, packets of 1000 give 65000.
CameraControl::CameraControl(const u3vsim::CameraConfig& config)
    : camera(std::make_shared<u3vsim::SimulatedCamera>(config, 1, 2)),
      out(boost::make_shared<U3VTest::FakeEndpointHandler>(kDirectionOut, config.maxPacketSize, 65536, 1))
{
    // The lambdas below hold this shared pointer, not the CameraControl, so the camera stays alive
    // as long as an endpoint can still call it.
    const std::shared_ptr<u3vsim::SimulatedCamera> device = camera;
    in = boost::make_shared<ScriptedInEndpoint>(
        config.maxPacketSize, 65536 / config.maxPacketSize * config.maxPacketSize, 1, [device] {
            // One buffer for every answer: only the bytes served are copied out.
            static thread_local Bytes answer(65536);
            size_t actual = 0;
            // When the camera has nothing to serve, the size is reset to 0 and an empty message is
            // delivered.
            if (!device->ServeIn(u3vsim::kControlInEndpoint, answer.data(), answer.size(), &actual))
                actual = 0;
            // Must be a copy, because the static buffer is shared by all instances on the thread
            // and the next answer overwrites it.
            return Bytes(answer.begin(), answer.begin() + std::ptrdiff_t(actual));
        });
    out->SetOutHook([device](const Bytes& command) {
        device->ServeOut(u3vsim::kControlOutEndpoint, command.data(), command.size());
    });
}

// A control channel may still hold the out endpoint. Clearing the hook cuts its link to the camera
// and releases the hook's share of it.
CameraControl::~CameraControl()
{
    out->SetOutHook(nullptr);
}

// Each call makes a new channel on the same two endpoints and the same camera, so register changes
// made through one channel are there for the next.
boost::shared_ptr<KPX::U3VLib::ControlChannel> CameraControl::Open()
{
    return KPX::U3VLib::ControlChannel::Create(in, out, 50, 1000, false);
}

// ---- Sessions -----------------------------------------------------------------------

void RunControlSession(ControlPeer& peer)
{
    // Both endpoints refer to the peer by reference, so it must outlive the session.
    const auto out = boost::make_shared<U3VTest::FakeEndpointHandler>(kDirectionOut, 1024, 65536, 1);
    out->SetOutHook([&peer](const Bytes& command) { peer.OnCommand(command); });
    const auto in =
        boost::make_shared<ScriptedInEndpoint>(1024, 1024, 1, [&peer] { return peer.NextTransfer(); });
    {
        // The inner scope releases the channel while the hook is still set, so commands it may
        // send on the way out still reach the peer.
        boost::shared_ptr<KPX::U3VLib::ControlChannel> control;
        // If Create throws, control stays null and the session ends without the calls below.
        // Otherwise each call has its own Try, so one bad answer does not stop the ones after it.
        Try([&] { control = KPX::U3VLib::ControlChannel::Create(in, out, 0, 0, false); });
        if (control) {
            KPX::U3VLib::ControlChannel& c = *control;
            Try([&] { c.GetGenCPVersion(); });
            Try([&] { c.GetManufacturerName(); });
            Try([&] { c.GetModelName(); });
            Try([&] { c.GetFamilyName(); });
            Try([&] { c.GetDeviceVersion(); });
            Try([&] { c.GetManufacturerInfo(); });
            Try([&] { c.GetSerialNumber(); });
            Try([&] { c.GetUserDefinedName(); });
            Try([&] { c.IsUserDefinedNameSupported(); });
            Try([&] { c.GetStringEncoding(); });
            Try([&] { c.GetMaximumDeviceResponseTime(); });
            Try([&] { c.GetByteOrder(); });
            Try([&] { c.GetTimestamp(); });
            uint64_t entries = 0;
            Try([&] { entries = c.GetManifestEntryCount(); });
            // The count comes from the peer and may be huge, so at most four entries are read. If
            // reading it failed, it is still 0 and the loop is skipped.
            for (uint64_t i = 0; i < entries && i < 4; ++i) {
                Try([&] {
                    KPX::Tools::Version file, schema;
                    int type = 0;
                    uint64_t address = 0, size = 0;
                    std::vector<uint8_t> sha1;
                    c.GetManifestEntry(i, file, schema, type, address, size, sha1);
                });
            }
            Try([&] { c.ReadCapabilities(); });
            Try([&] { c.IsSIRMAvailable(); });
            Try([&] { c.IsEIRMAvailable(); });
            Try([&] { c.GetStreamChannelCount(); });
            Try([&] { c.GetSIRMAddress(0); });
            Try([&] { c.GetStreamInterfaceInfo(0); });
            Try([&] { c.GetEIRMAddress(); });
            Try([&] { c.GetEIRMLength(); });
            Try([&] {
                // 3000 bytes is more than the 1024-byte in transfers can carry in one answer, so
                // this read has to be split.
                Bytes block(3000);
                c.ReadMemory(u3vsim::reg::kDescriptionFile, block.data(), block.size());
            });
            // The writes come last, so the reads above see the device before the session changes
            // it.
            Try([&] { c.SetUserDefinedName("fuzz"); });
            Try([&] { c.WriteUInt32(u3vsim::reg::kWidth, 48); });
            Try([&] { c.SetStreamEnable(0, true); });
            Try([&] { c.SetEventEnable(0, true); });
        }
    }
    out->SetOutHook(nullptr);
}

void RunEventSession(const Feeder& feed)
{
    CameraControl camera;
    // Four transfers of one packet each; the same count of four is given to the event channel
    // below.
    const auto events = boost::make_shared<ScriptedInEndpoint>(camera.camera->Config().maxPacketSize,
                                                               camera.camera->Config().maxPacketSize, 4);
    const boost::shared_ptr<KPX::U3VLib::ControlChannel> control = camera.Open();
    {
        // The inner scope drops the channel before the control channel, endpoint and camera it was
        // built on.
        const boost::shared_ptr<KPX::U3VLib::EventChannel> channel =
            KPX::U3VLib::EventChannel::Create(control, events, 4);
        const auto queue = channel->GetEventQueue();
        feed(*events, camera, *control);
        events->Settle();
        // Taken after the feeder is done, not during it, and then held through the loop, so the
        // emptiness test and both GetData calls concern the same entry.
        SharedMutexGuard guard(queue->GetMutex());
        const auto parser = queue->GetDataParser();
        while (!queue->IsEmpty()) {
            size_t size = 0;
            // The call with null asks for the size alone. The second call copies the entry, and
            // the loop relies on it to remove the entry as well, since an empty queue is what ends
            // it.
            queue->GetData(nullptr, &size);
            Bytes entry(size);
            queue->GetData(entry.data(), &size);
            // Each command has its own Try, so an entry that does not parse for one is still asked
            // for the others.
            for (EVENT_DATA_INFO_CMD command : {EVENT_DATA_ID, EVENT_DATA_VALUE, EVENT_DATA_NUMID})
                Try([&] { ReadInfo(parser->GetDataInfo(entry.data(), entry.size(), command)); });
        }
    }
}

// Both initializers use the camera, so it must be declared before control and stream in the class.
StreamBed::StreamBed()
    : control(camera.Open()),
      stream(boost::make_shared<ScriptedInEndpoint>(camera.camera->Config().maxPacketSize, 262144, 16))
{
}

void RunStreamSession(StreamBed& bed, bool driverBuffers, const Feeder& feed)
{
    using KPX::TransportLayer::Base::BasicBufferQueue;
    using KPX::U3VLib::StreamChannel;
    const boost::shared_ptr<ScriptedInEndpoint>& stream = bed.stream;
    // The same list tells the queue which infos to keep and later drives the reads, so an id added
    // here is also read back.
    const BasicBufferQueue::InfoIds infos = {3,  9,  10, 11, 12, 13, 14, 15,   16,
                                             18, 19, 20, 21, 22, 24, 30, 1000, 1002};
    const auto queue = boost::make_shared<BasicBufferQueue>("U3V", infos);
    const auto errors = boost::make_shared<StreamChannel::ErrorQueue>();
    std::vector<boost::shared_ptr<KPX::TransportLayer::Base::Buffer>> buffers;
    {
        const boost::shared_ptr<StreamChannel> channel = StreamChannel::Create(bed.control, stream);
        const uint64_t payload = channel->GetRequiredPayloadSize();
        // The blocks belong to the bed and are reused while the payload size stays the same, which
        // saves allocating them in each session. They then still hold the bytes of the session
        // before.
        if (bed.memory.size() != 3 || bed.memory[0].size() != payload)
            bed.memory.assign(3, Bytes(payload));
        {
            // The buffers are queued before StartStreaming so the channel has somewhere to put the
            // first block. The lock ends with this scope and is not held while data is fed.
            SharedMutexGuard guard(queue->GetMutex());
            for (Bytes& block : bed.memory) {
                buffers.push_back(queue->AnnounceBuffer(block.data(), block.size(), nullptr));
                queue->QueueBuffer(buffers.back());
            }
        }
        channel->StartStreaming(2, 3, queue, errors, 1, 0, driverBuffers);
        feed(*stream, bed.camera, *bed.control);
        stream->Settle();
        {
            SharedMutexGuard guard(queue->GetMutex());
            // A buffer the channel never filled has none of these infos: every
            // read would throw, and a throw costs much under the sanitizers.
            for (const auto& buffer : buffers) {
                // Reading the result code serves as the test: if it throws, filled stays false and
                // the other infos are skipped. If it works, the loop leaves it out, having read it
                // already.
                bool filled = false;
                Try([&] {
                    ReadInfo(queue->GetBufferInfo(buffer, BUFFER_INFO_CMD(StreamChannel::kInfoResultCode)));
                    filled = true;
                });
                for (int32_t command : infos)
                    if (filled && command != StreamChannel::kInfoResultCode)
                        Try([&] { ReadInfo(queue->GetBufferInfo(buffer, BUFFER_INFO_CMD(command))); });
            }
        }
        // Blocks still waiting for data are cancelled at once: nothing more is fed.
        channel->StopStreaming(boost::posix_time::microsec_clock::universal_time());
    }
    // What no transfer took stays out of the next session.
    stream->Drain();
    // Comes after the scope that held the channel, because the endpoint belongs to the bed and is
    // handed to a new channel in the next session.
    stream->Forget();
}

// Builds a bed for one session. A caller that runs many can keep its own bed and use the other
// overload, which spares opening the camera each time.
void RunStreamSession(bool driverBuffers, const Feeder& feed)
{
    StreamBed bed;
    RunStreamSession(bed, driverBuffers, feed);
}

void RunDescriptionSession(const u3vsim::CameraConfig& config, const Bytes& tableBytes)
{
    CameraControl camera(config);
    const uint64_t table = camera.camera->ReadRegister(u3vsim::reg::kManifestTableAddress, 8);
    // With one entry this is 8 + 64 = 72 bytes. A count of 0 is treated as 1, so the first entry
    // can still be overwritten. Input past this size is ignored, and a shorter input leaves the
    // rest of the camera's own table in place.
    const size_t tableSize = 8 + 64 * std::max(config.manifestEntries, 1u);
    for (size_t i = 0; i < tableBytes.size() && i < tableSize; ++i)
        camera.camera->WriteRegister(table + i, tableBytes[i], 1);
    // Opened after the table has been changed, so the channel cannot have read the original
    // entries.
    const boost::shared_ptr<KPX::U3VLib::ControlChannel> control = camera.Open();
    // A description cache and debug copies of its own, so that every file is fetched, checked and
    // stored again in each session.
    char name[] = "/tmp/lorix-fuzz-descriptions-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        return;
    const std::filesystem::path folder = name;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Settings::Read is given the .cti path beside it.
    std::ofstream(folder / "LorixUSBTL.xml") << "<Settings><XMLCacheFolder>cache</XMLCacheFolder>"
                                                "<SaveRemoteDeviceXMLFiles>true</SaveRemoteDeviceXMLFiles>"
                                                "<DebugFilesFolder>debug</DebugFilesFolder></Settings>";
    Try([&] {
        const auto settings = KPX::TransportLayer::USB::Settings::Read((folder / "LorixUSBTL.cti").string());
        // Held for the retrieval and for the register reads that follow it.
        SharedMutexGuard guard(control->GetMutex());
        const auto found =
            KPX::TransportLayer::USB::RemoteDeviceDescriptions::Retrieve(*settings, *control, "FUZZ");
        for (const auto& reg : found.registers) {
            Bytes bytes(16);
            size_t size = bytes.size();
            // Has its own Try so that one failing register does not keep the others from being
            // read.
            Try([&] { reg->Read(0, bytes.data(), &size); });
        }
    });
    std::error_code ignored;
    // Reached even when the retrieval throws, since Try catches that. The error code form keeps a
    // failed removal from throwing out of the session.
    std::filesystem::remove_all(folder, ignored);
}

} // namespace lorixfuzz
