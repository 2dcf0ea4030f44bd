// Writes the seed corpora of the USB fuzz targets from the simulated camera
// (Tools/U3VSimulator): what it answers and sends in the same sessions the
// targets run, its USB descriptors and manifest, and the producer's installed
// settings file with its module descriptions.
//   MakeUsbSeeds <corpus folder>   (Tools/Fuzz/corpus)
#include "CameraDescriptors.h"
#include "FuzzMessages.h"
#include "RegisterMap.h"
#include "SimulatedCamera.h"
#include "U3V/ControlChannel.h"
#include "U3VFuzzBed.h"
#include "U3VPackets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using lorixfuzz::Bytes;
namespace fs = std::filesystem;

// Set by main before the first seed function runs, since WriteSeed builds its paths from it.
fs::path corpus;

// Creates the target's folder if needed and replaces a seed of the same name, so the program can
// be run again over an existing corpus.
void WriteSeed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(corpus / target);
    std::ofstream(corpus / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s/%s: %zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The camera on the other end of a control session; its acknowledges are recorded.
class RecordingPeer : public lorixfuzz::ControlPeer
{
public:
    // Keeps a reference, so the camera must outlive the peer; ControlSeeds declares the camera
    // first for that reason.
    explicit RecordingPeer(u3vsim::SimulatedCamera& camera) : m_Camera(camera) {}
    void OnCommand(const Bytes& command) override
    {
        m_Camera.ServeOut(u3vsim::kControlOutEndpoint, command.data(), command.size());
        // The count is raised before the comparison, so the first command compares 1 and a
        // failAfter of 0 does not match. The failures are requested once the camera has already
        // been handed this command.
        if (++m_Commands == failAfter)
            m_Camera.FailCommands(u3vsim::kStatusInvalidAddress, 3);
    }
    Bytes NextTransfer() override
    {
        // 1024 bytes is also the transfer size of the in endpoint that RunControlSession sets up.
        Bytes answer(1024);
        size_t actual = 0;
        if (!m_Camera.ServeIn(u3vsim::kControlInEndpoint, answer.data(), answer.size(), &actual))
            actual = 0;
        answer.resize(actual);
        // An empty answer is recorded too. JoinMessages stores it as a zero length, so on replay
        // the later answers still line up with the transfers that asked for them.
        transfers.push_back(answer);
        return answer;
    }
    std::vector<Bytes> transfers;
    // After this many commands the next three fail with an error status (0: none).
    unsigned failAfter = 0;

private:
    u3vsim::SimulatedCamera& m_Camera;
    unsigned m_Commands = 0;
};

void ControlSeeds()
{
    const struct
    {
        const char* name;
        unsigned pending; // commands first answered with a pending acknowledge
        unsigned failAfter;
    } sessions[] = {{"camera", 0, 0}, {"pending", 40, 0}, {"errors", 0, 8}};
    for (const auto& session : sessions) {
        // Each session gets a new camera, so pending answers or failures set up for one do not
        // leak into the next.
        u3vsim::SimulatedCamera camera(u3vsim::CameraConfig(), 1, 2);
        camera.AnswerPending(session.pending, 20, 0);
        RecordingPeer peer(camera);
        peer.failAfter = session.failAfter;
        lorixfuzz::RunControlSession(peer);
        // The peer has the complete record here, because RunControlSession returns after its last
        // command.
        WriteSeed("FuzzU3VControl", session.name, lorixfuzz::JoinMessages(peer.transfers));
    }
}

// Pulls what the camera has queued on an IN endpoint, one transfer of up to
// `capacity` bytes at a time, into the endpoint and the record.
size_t Pull(u3vsim::SimulatedCamera& camera, uint8_t endpoint, size_t capacity,
            lorixfuzz::ScriptedInEndpoint& into, std::vector<Bytes>& record, size_t limit)
{
    size_t count = 0;
    Bytes transfer(capacity);
    size_t actual = 0;
    // The limit is tested before ServeIn, so reaching it does not take a transfer from the camera
    // that would then be lost.
    while (count < limit && camera.ServeIn(endpoint, transfer.data(), transfer.size(), &actual)) {
        // The buffer is reused for each transfer, so just the bytes served are copied out, and the
        // same copy goes to the record and to the endpoint.
        const Bytes taken(transfer.begin(), transfer.begin() + std::ptrdiff_t(actual));
        record.push_back(taken);
        into.Feed(taken);
        ++count;
    }
    return count;
}

void EventSeeds()
{
    std::vector<Bytes> record;
    lorixfuzz::RunEventSession([&](lorixfuzz::ScriptedInEndpoint& events, lorixfuzz::CameraControl& camera,
                                   KPX::U3VLib::ControlChannel&) {
        u3vsim::SimulatedCamera& c = *camera.camera;
        c.SendEvent(u3vsim::reg::kTestEventId, {});
        c.SendEvent(0x1234, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
        c.SendEvent(0x4000, Bytes(990, 0x5A)); // as large as the event transfer length allows
        // The capacity is one packet, the same as the transfer size RunEventSession gives its
        // endpoint, so each recorded message is one transfer there. An event longer than a packet
        // becomes several messages.
        Pull(c, u3vsim::kEventEndpoint, c.Config().maxPacketSize, events, record, 16);
    });
    WriteSeed("FuzzU3VEvents", "camera", lorixfuzz::JoinMessages(record));
}

void StreamSeeds()
{
    for (const bool driverBuffers : {false, true}) {
        std::vector<Bytes> record;
        lorixfuzz::RunStreamSession(driverBuffers, [&](lorixfuzz::ScriptedInEndpoint& stream,
                                                       lorixfuzz::CameraControl& camera,
                                                       KPX::U3VLib::ControlChannel& control) {
            // The feeder is called after StartStreaming, so the channel is already streaming when
            // the camera begins to acquire.
            control.WriteUInt32(u3vsim::reg::kAcquisitionStart, 1);
            // Three whole blocks: up to and with the third trailer.
            Bytes transfer(1 << 20);
            size_t actual = 0, trailers = 0;
            while (trailers < 3 && camera.camera->ServeIn(u3vsim::kStreamEndpoint, transfer.data(),
                                                          transfer.size(), &actual)) {
                const Bytes taken(transfer.begin(), transfer.begin() + std::ptrdiff_t(actual));
                // The length test comes first so that a transfer under four bytes is not indexed
                // past its end. Counting these marks ends the loop after the third without asking
                // for a fourth block.
                if (actual >= 4 && taken[0] == 'U' && taken[1] == '3' && taken[2] == 'V' && taken[3] == 'T')
                    ++trailers;
                record.push_back(taken);
                stream.Feed(taken);
            }
        });
        // The first byte of the seed holds the buffer mode the session was recorded with; the
        // messages follow it.
        Bytes seed{uint8_t(driverBuffers ? 1 : 0)};
        const Bytes messages = lorixfuzz::JoinMessages(record);
        seed.insert(seed.end(), messages.begin(), messages.end());
        WriteSeed("FuzzU3VStream", driverBuffers ? "driver-buffers" : "direct", seed);
    }
}

void DescriptionSeeds()
{
    for (const unsigned entries : {1u, 2u}) {
        u3vsim::CameraConfig config;
        config.manifestEntries = entries;
        const u3vsim::SimulatedCamera camera(config, 1, 2);
        // One entry gives 8 + 64 = 72 bytes and two give 136. The seed starts with the entry count
        // and this size in little-endian order, so two entries begin 02 88 00, followed by the
        // table and then the description text.
        const size_t tableSize = 8 + 64 * entries;
        Bytes seed{uint8_t(entries), uint8_t(tableSize), uint8_t(tableSize >> 8)};
        for (size_t i = 0; i < tableSize; ++i)
            seed.push_back(uint8_t(camera.ReadRegister(u3vsim::reg::kManifestTable + i, 1)));
        const std::string description = camera.Description();
        seed.insert(seed.end(), description.begin(), description.end());
        WriteSeed("FuzzU3VDescriptions", entries == 1 ? "camera" : "two-entries", seed);
    }
}

void DescriptorSeeds()
{
    const u3vsim::CameraConfig config;
    Bytes descriptors = u3vsim::BuildDeviceDescriptor(config);
    const Bytes configuration = u3vsim::BuildConfigDescriptor(config);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    // The length covers the device and configuration descriptors together, low byte first, and
    // marks where the string records begin.
    Bytes seed{uint8_t(descriptors.size()), uint8_t(descriptors.size() >> 8)};
    seed.insert(seed.end(), descriptors.begin(), descriptors.end());
    for (uint8_t index = 0; index <= u3vsim::kStrUserName; ++index) {
        const Bytes text = u3vsim::BuildStringDescriptor(config, index);
        // Each string record is an index, a one-byte length and the descriptor. A descriptor over
        // 255 bytes would have its length cut and shift the records after it, so it is left out,
        // as are indexes without a string.
        if (text.empty() || text.size() > 255)
            continue;
        seed.push_back(index);
        seed.push_back(uint8_t(text.size()));
        seed.insert(seed.end(), text.begin(), text.end());
    }
    WriteSeed("FuzzUsbDescriptors", "camera", seed);
}

void SettingsSeeds(const fs::path& source)
{
    // Builds the layout FuzzUsbSettings splits: settings length in little-endian order, settings
    // text, then the description as the rest. A settings text of 300 bytes starts with 2C 01.
    const auto seed = [](const Bytes& settings, const Bytes& description) {
        Bytes bytes{uint8_t(settings.size()), uint8_t(settings.size() >> 8)};
        bytes.insert(bytes.end(), settings.begin(), settings.end());
        bytes.insert(bytes.end(), description.begin(), description.end());
        return bytes;
    };
    const Bytes description = ReadFile(source / "TransportLayer/USB/Descriptions/SystemDescription.xml");
    WriteSeed("FuzzUsbSettings", "installed",
              seed(ReadFile(source / "TransportLayer/USB/LorixUSBTL.xml"), description));
    // Description.xml is the name under which FuzzUsbSettings writes the rest of the input, so
    // these settings lead to the description carried in the same seed.
    const std::string named = "<?xml version=\"1.0\"?>\n<Settings>\n"
                              "  <SystemXMLFile>Description.xml</SystemXMLFile>\n"
                              "  <RemoteDeviceXMLFile>Description.xml</RemoteDeviceXMLFile>\n"
                              "  <RemoteDeviceXMLAddress>0x10000</RemoteDeviceXMLAddress>\n"
                              "  <MaxTransferSize>65536</MaxTransferSize>\n"
                              "  <XMLCacheFolder>cache</XMLCacheFolder>\n"
                              "</Settings>\n";
    WriteSeed("FuzzUsbSettings", "named-files", seed(Bytes(named.begin(), named.end()), description));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeUsbSeeds <corpus folder>\n");
        return 2;
    }
    // Must come before the seed functions, which write below this folder.
    corpus = argv[1];
    ControlSeeds();
    EventSeeds();
    StreamSeeds();
    DescriptionSeeds();
    DescriptorSeeds();
    SettingsSeeds(LORIX_SOURCE_DIR);
    return 0;
}
