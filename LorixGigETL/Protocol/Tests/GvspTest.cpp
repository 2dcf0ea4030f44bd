// GVSP packets: headers in both id modes, leader and trailer, the chunk tag
// walk over well-formed and malformed layouts, and a cross-check of the
// packets we build with tshark's dissector.
#include "gige/Gvsp.h"

#include "PcapWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace gige;

namespace {

// Checks the GVSP read and write functions with round trips, hand-written bytes and an outside
// dissector. The header, leader and trailer tests compare decoded fields with known values, and
// the packet tests further down rely on those same functions, so an early failure can bring later
// ones with it. Valid chunk layouts are built by WriteGvspChunk, malformed ones from bare tags.
// The tests share no state; each builds its own buffers.
TEST(Gvsp, HeadersRoundTripInBothIdModes)
{
    struct Case {
        bool extended;
        uint64_t blockId;
        uint32_t packetId;
        uint8_t format;
        uint16_t status;
        uint16_t flags;
    };
    // The first row fills the 16-bit block id and 24-bit packet id of a standard header. The last
    // needs the 64-bit and 32-bit ids of an extended one, and its id bytes all differ, so a
    // swapped byte order would show.
    const Case cases[] = {
        {false, 0xFFFF, 0xFFFFFF, kGvspFormatPayload, kGvspPacketResend, 0},
        {false, 1, 0, kGvspFormatLeader, kGvspSuccess, 0},
        {true, 0x0123456789ABCDEFull, 0xFEDCBA98u, kGvspFormatTrailer, kGvspPacketNotYetAvailable,
         kGvspFlagRangeEnd},
    };
    for (const Case& c : cases) {
        uint8_t wire[kGvspExtendedHeaderSize] = {};
        tGvspHeader in;
        in.extended = c.extended;
        in.blockId = c.blockId;
        in.packetId = c.packetId;
        in.format = c.format;
        in.status = c.status;
        in.flags = c.flags;
        const size_t n = WriteGvspHeader(wire, in);
        ASSERT_EQ(n, GvspHeaderSize(c.extended));
        tGvspHeader out;
        ASSERT_TRUE(ReadGvspHeader(wire, n, c.extended, out));
        EXPECT_EQ(out.blockId, c.blockId);
        EXPECT_EQ(out.packetId, c.packetId);
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.flags, c.flags);
        // Wrong mode and one byte short are refused.
        EXPECT_FALSE(ReadGvspHeader(wire, n, !c.extended, out));
        EXPECT_FALSE(ReadGvspHeader(wire, n - 1, c.extended, out));
    }
}

TEST(Gvsp, LeaderAndTrailerFields)
{
    // Fields are big-endian: 0, 0, 2, 0 is a width of 512 and 0, 0, 1, 0x80 a height of 384. Array
    // elements beyond the listed bytes would be zero.
    const uint8_t leaderWire[kGvspLeaderSize] = {0,    0,    0,    1,    0x11, 0x22, 0x33, 0x44,
                                                 0x55, 0x66, 0x77, 0x88, 0x01, 0x08, 0x00, 0x01,
                                                 0,    0,    2,    0,    0,    0,    1,    0x80,
                                                 0,    0,    0,    4,    0,    0,    0,    8};
    tGvspLeader leader;
    ASSERT_TRUE(ReadGvspLeader(leaderWire, sizeof(leaderWire), leader));
    EXPECT_EQ(leader.payloadType, 1);
    EXPECT_EQ(leader.timestamp, 0x1122334455667788ull);
    EXPECT_EQ(leader.pixelFormat, 0x01080001u);
    EXPECT_EQ(leader.sizeX, 512u);
    EXPECT_EQ(leader.sizeY, 384u);
    EXPECT_EQ(leader.offsetX, 4u);
    EXPECT_EQ(leader.offsetY, 8u);
    // The refused read gets the leader that is already filled, and the write below still needs
    // those values, so a failed read must leave them as they were.
    EXPECT_FALSE(ReadGvspLeader(leaderWire, sizeof(leaderWire) - 1, leader));
    // Starts uninitialised, so the comparison holds only if the writer also stores the zero bytes.
    uint8_t again[kGvspLeaderSize];
    ASSERT_EQ(WriteGvspLeader(again, leader), kGvspLeaderSize);
    EXPECT_EQ(std::memcmp(again, leaderWire, sizeof(again)), 0);

    const uint8_t trailerWire[] = {0, 0, 0, 1, 0, 0, 1, 0x7F};
    tGvspTrailer trailer;
    ASSERT_TRUE(ReadGvspTrailer(trailerWire, 8, trailer));
    EXPECT_EQ(trailer.sizeY, 383u);
    // Four bytes end after the payload type, and the missing height must read as 0. The trailer
    // still holds 383 from the read before, so the reader has to reset it.
    ASSERT_TRUE(ReadGvspTrailer(trailerWire, 4, trailer));
    EXPECT_EQ(trailer.sizeY, 0u);
    EXPECT_FALSE(ReadGvspTrailer(trailerWire, 3, trailer));
}

TEST(Gvsp, PayloadTypes)
{
    // The two lists sit on both sides of the range edges: 5 and 6, 0x4003 and 0x4004, 0x7FFF and
    // 0x8000. 0x4000 by itself is refused although 0x4001 is accepted.
    for (uint32_t t : {1u, 5u, 0x4001u, 0x4003u, 0x8000u, 0xFFFFu})
        EXPECT_TRUE(IsAcceptedPayloadType(uint16_t(t))) << t;
    for (uint32_t t : {0u, 6u, 0x4000u, 0x4004u, 0x7FFFu})
        EXPECT_FALSE(IsAcceptedPayloadType(uint16_t(t))) << t;
    EXPECT_TRUE(IsChunkPayloadType(5));
    EXPECT_TRUE(IsChunkPayloadType(0x4001));
    EXPECT_FALSE(IsChunkPayloadType(1));
}

// Builds the eight tag bytes alone, big-endian id then length, so a test can claim a length that
// its data does not have. Tag(1, 5) gives 0, 0, 0, 1, 0, 0, 0, 5.
std::vector<uint8_t> Tag(uint32_t id, uint32_t length)
{
    return {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id),
            uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

// A chunk's tag follows its data, so the walk has to start at the end of the buffer and step back
// by length plus tag size until it lands exactly on the start.
TEST(Gvsp, ChunkWalkListsTheLastChunkFirst)
{
    std::vector<uint8_t> data(64, 0xAB);
    uint8_t* p = data.data();
    const uint8_t image[16] = {1, 2, 3};
    const uint8_t stamp[8] = {9};
    // The chunks take 16 + 8, 8 + 8 and 0 + 8 bytes, so their data begins at 0, 24 and 40 and n
    // ends at 48. The walk must be given n, not the 64-byte buffer size, or it would read filler
    // as a tag.
    size_t n = WriteGvspChunk(p, 0x1, image, sizeof(image));
    n += WriteGvspChunk(p + n, 0xA5A5, stamp, sizeof(stamp));
    n += WriteGvspChunk(p + n, 0x77, nullptr, 0);
    tGvspChunk chunks[4];
    size_t total = 99;
    ASSERT_TRUE(WalkGvspChunks(p, n, chunks, 4, &total));
    ASSERT_EQ(total, 3u);
    EXPECT_EQ(chunks[0].id, 0x77u);
    EXPECT_EQ(chunks[0].length, 0u);
    EXPECT_EQ(chunks[0].offset, 40u);
    EXPECT_EQ(chunks[1].id, 0xA5A5u);
    EXPECT_EQ(chunks[1].offset, 24u);
    EXPECT_EQ(chunks[2].id, 0x1u);
    EXPECT_EQ(chunks[2].offset, 0u);
    EXPECT_EQ(chunks[2].length, 16u);
    // Counting without a list, and a list shorter than the layout.
    tGvspChunk first;
    ASSERT_TRUE(WalkGvspChunks(p, n, nullptr, 0, &total, &first));
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(first.id, 0x1u);
    EXPECT_EQ(first.length, 16u);
    // A list that is too short is no error: the walk still succeeds and total reports all three
    // chunks, so a caller can compare it with the capacity.
    ASSERT_TRUE(WalkGvspChunks(p, n, chunks, 1, &total));
    EXPECT_EQ(total, 3u);
}

TEST(Gvsp, MalformedChunkLayoutsAreInvalid)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // Four bytes stand before a tag that claims five.
    std::vector<uint8_t> pastStart(4, 0);
    for (uint8_t b : Tag(1, 5))
        pastStart.push_back(b);
    // The empty chunk uses up its own tag and leaves three bytes, too few for another tag.
    std::vector<uint8_t> leftover(3, 0);
    for (uint8_t b : Tag(1, 0))
        leftover.push_back(b);
    // In 32-bit arithmetic 0xFFFFFFFF + 8 wraps to 7, which would seem to fit in these 16 bytes.
    std::vector<uint8_t> huge(8, 0);
    for (uint8_t b : Tag(1, 0xFFFFFFFF))
        huge.push_back(b);
    // Here the 32-bit sum wraps to exactly 0, a step that would never move the walk.
    std::vector<uint8_t> almost = Tag(1, 0xFFFFFFF8);
    const Case cases[] = {
        {"tag length steps past the start", pastStart},
        {"three bytes left in front of the first tag", leftover},
        {"length near 2^32", huge},
        {"length that wraps when the tag is added", almost},
        {"shorter than a tag", {1, 2, 3}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that the walk itself writes 0 on failure.
        size_t total = 99;
        tGvspChunk chunk;
        EXPECT_FALSE(WalkGvspChunks(c.data.data(), c.data.size(), &chunk, 1, &total)) << c.what;
        EXPECT_EQ(total, 0u) << c.what;
    }
    // No bytes at a real address are no layout either.
    const uint8_t bytes[kGvspChunkTagSize] = {};
    size_t total = 99;
    EXPECT_FALSE(WalkGvspChunks(bytes, 0, nullptr, 0, &total));
    EXPECT_EQ(total, 0u);
}

TEST(Gvsp, PacketizedImageCoversTheDataOnce)
{
    std::vector<uint8_t> image(1000);
    // The pattern repeats after 256 bytes, which is out of step with both 88 and 100, so swapped
    // or repeated packets change the joined image.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i);
    tGvspLeader leader;
    leader.payloadType = kGvspPayloadImage;
    leader.sizeY = 10;
    // 136-byte packets carry 100 bytes with standard headers, 88 with extended ones.
    for (bool extended : {false, true}) {
        const auto packets = PacketizeGvspImage(9, leader, image.data(), image.size(), 136, extended);
        const size_t per = extended ? 88 : 100;
        // Division rounds up, plus a leader and a trailer: 10 + 2 = 12 packets with standard
        // headers, 12 + 2 = 14 with extended ones.
        ASSERT_EQ(packets.size(), (image.size() + per - 1) / per + 2);
        std::vector<uint8_t> joined;
        for (size_t id = 0; id < packets.size(); ++id) {
            tGvspHeader h;
            ASSERT_TRUE(ReadGvspHeader(packets[id].data(), packets[id].size(), extended, h));
            EXPECT_EQ(h.packetId, id);
            EXPECT_EQ(h.blockId, 9u);
            if (h.format == kGvspFormatPayload)
                joined.insert(joined.end(), packets[id].begin() + GvspHeaderSize(extended), packets[id].end());
        }
        // Equality also rules out padding in the last payload packet, which in extended mode
        // carries only 1000 - 11 * 88 = 32 bytes.
        EXPECT_EQ(joined, image);
        tGvspTrailer trailer;
        ASSERT_TRUE(ReadGvspTrailer(packets.back().data() + GvspHeaderSize(extended),
                                    packets.back().size() - GvspHeaderSize(extended), trailer));
        EXPECT_EQ(trailer.sizeY, 10u);
    }
    // 36 bytes are used up by the IP, UDP and standard GVSP headers (20 + 8 + 8). With no room for
    // data the result is empty.
    EXPECT_TRUE(PacketizeGvspImage(1, leader, image.data(), image.size(), 36, false).empty());
}

// What we build for the simulator and the tests, read back by tshark.
TEST(Gvsp, TsharkReadsThePacketsWeBuild)
{
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "tshark is not installed";
    char path[] = "/tmp/gvsp-XXXXXX.pcap";
    // mkstemps fills in the X characters in place, so path must be a writable array; 5 is the
    // length of ".pcap".
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The enclosing block ends the writer's life, which closes the file and flushes it before
        // tshark opens it.
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        uint8_t out[128] = {};
        tGvspHeader header;
        header.blockId = 0x1234;
        header.format = kGvspFormatLeader;
        size_t n = WriteGvspHeader(out, header);
        tGvspLeader leader;
        leader.payloadType = kGvspPayloadImage;
        leader.pixelFormat = 0x01080001;
        leader.sizeX = 640;
        leader.sizeY = 480;
        n += WriteGvspLeader(out + n, leader);
        pcap.Write(20202, 50010, out, n);
        header.format = kGvspFormatPayload;
        header.packetId = 7;
        n = WriteGvspHeader(out, header);
        // The 16 payload bytes are whatever the leader left in the buffer; only the header fields
        // are checked for this packet.
        pcap.Write(20202, 50010, out, n + 16);
        header.format = kGvspFormatTrailer;
        header.packetId = 8;
        n = WriteGvspHeader(out, header);
        tGvspTrailer trailer;
        trailer.payloadType = kGvspPayloadImage;
        trailer.sizeY = 480;
        n += WriteGvspTrailer(out + n, trailer);
        pcap.Write(20202, 50010, out, n);
    }
    // The port after -d must match the destination port used above, or tshark would not decode the
    // datagrams as GVSP.
    const std::string command = std::string("tshark -r ") + path +
                                " -d udp.port==50010,gvsp -T fields -E separator=, -e gvsp.blockid16 "
                                "-e gvsp.format -e gvsp.packetid24 -e gvsp.sizex -e gvsp.sizey 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe))
        lines.emplace_back(line);
    pclose(pipe);
    // Removed ahead of the checks, because a failing ASSERT leaves the test at once.
    unlink(path);
    ASSERT_EQ(lines.size(), 3u);
    // Block id 0x1234 prints as 4660. A field that a packet lacks leaves an empty column, hence
    // the bare commas in the next rows.
    EXPECT_EQ(lines[0], "4660,0x01,0,640,480\n");
    EXPECT_EQ(lines[1], "4660,0x03,7,,\n");
    EXPECT_EQ(lines[2], "4660,0x02,8,,480\n");
}

} // namespace
