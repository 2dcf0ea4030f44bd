// The pure parts of the camera handling: the extended camera identifier, the camera list's
// marks and order, and the tables that map access modes, access statuses and data formats.
#include "CameraInfoList.h"
#include "CameraOpener.h"
#include "DeviceModule.h"
#include "ExtendedCameraId.h"
#include "InterfaceModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lrx;

// Each part is written as its length, a colon and its text, with nothing between parts. The length
// alone tells where a part ends, so the colon inside "dev:1" survives the round trip: "5:" claims
// all five characters.
TEST(ExtendedCameraId, BuildsLengthPrefixedPartsAndParsesThemBack)
{
    const std::string prefix = ExtendedIdPrefix("abc", "if");
    EXPECT_EQ(prefix, "3:abc2:if");
    const std::string id = ExtendedCameraId(prefix, "dev:1");
    EXPECT_EQ(id, "3:abc2:if5:dev:1");
    tIdPart tl, in, dev;
    ASSERT_TRUE(ParseExtendedCameraId(id.c_str(), &tl, &in, &dev));
    // A part is a start and a length, so the text is built from both and no terminator is relied
    // on.
    EXPECT_EQ(std::string(tl.text, tl.length), "abc");
    EXPECT_EQ(std::string(in.text, in.length), "if");
    EXPECT_EQ(std::string(dev.text, dev.length), "dev:1");
    // A part may hold digits and colons of its own.
    ASSERT_TRUE(ParseExtendedCameraId("4:1:2:3:a:b0:", &tl, &in, &dev));
    // Traced through "4:1:2:3:a:b0:", "4:" takes "1:2:", "3:" takes "a:b", and "0:" takes nothing,
    // which is a valid empty part.
    EXPECT_EQ(std::string(tl.text, tl.length), "1:2:");
    EXPECT_EQ(std::string(in.text, in.length), "a:b");
    EXPECT_EQ(dev.length, 0u);
}

// Nearly every text here is a small change to a valid identifier, so each one isolates a single
// rule of the parser. The overlong number does not fit in 64 bits and must not wrap round to a
// length that seems to fit.
TEST(ExtendedCameraId, RefusesEverythingButExactlyThreeParts)
{
    const char* const refused[] = {
        "",                       // nothing
        "DEV_TP0001",             // a plain camera identifier
        "3:abc2:if",              // two parts
        "3:abc2:if1:d1:e",        // four parts
        "3:abc2:if2:d",           // the last part runs past the end
        "3:abc2:if1:dx",          // text after the third part
        ":abc2:if1:d",            // no length
        "x3:abc2:if1:d",          // not starting with a digit
        "3abc2:if1:d",            // no colon after the number
        "99999999999999999999999:a2:if1:d", // a length no text has
    };
    // Only the verdict matters here, so the three outputs are passed as null.
    for (const char* text : refused)
        EXPECT_FALSE(ParseExtendedCameraId(text, nullptr, nullptr, nullptr)) << text;
    EXPECT_FALSE(ParseExtendedCameraId(nullptr, nullptr, nullptr, nullptr));
}

// Fields not set here stay zero, and a device handle of 0 stands for a camera that is not open.
// The record keeps the caller's pointers, so the texts must outlive it; the tests pass literals.
LrxCameraInfo Record(const char* id, const char* extended, LrxHandle device = 0)
{
    LrxCameraInfo record{};
    record.idString = id;
    record.idExtended = extended;
    record.localDeviceHandle = device;
    return record;
}

// Follows one entry, "b", from listed to opened, through a refresh, then to closed and removed,
// with "a" and "c" as entries that are never opened.
TEST(CameraInfoList, ListedEntriesGoAtTheNextRefreshOpenedOnesStay)
{
    CameraInfoList list;
    // A record needs both identifiers. The two refused ones leave nothing behind, as the count of
    // 3 below shows.
    EXPECT_EQ(list.Update(Record(nullptr, "x")), 7);
    EXPECT_EQ(list.Update(Record("a", nullptr)), 7);
    ASSERT_EQ(list.Update(Record("a", "1:t1:i1:a")), 0);
    ASSERT_EQ(list.Update(Record("b", "1:t1:i1:b")), 0);
    // Updates the existing "b" instead of adding a second entry: four successful updates so far
    // and one more below give three entries.
    ASSERT_EQ(list.UpdateOpened(Record("b", "1:t1:i1:b", 77)), 0);
    ASSERT_EQ(list.Update(Record("c", "1:t1:i1:c")), 0);
    EXPECT_EQ(list.Count(), 3u);

    // The extended identifier comes first, then the camera identifier.
    LrxCameraInfo found{};
    ASSERT_TRUE(list.FindById("b", &found));
    EXPECT_EQ(found.localDeviceHandle, 77u);
    EXPECT_TRUE(list.FindById("1:t1:i1:c", &found));
    // "c" is in the list, but this lookup matches the extended identifier only, unlike FindById.
    EXPECT_FALSE(list.FindByIdLocked("c", &found));
    // An update of the opened entry keeps it opened.
    ASSERT_EQ(list.Update(Record("b", "1:t1:i1:b", 78)), 0);

    // "a" and "c" were only listed, so they go. "b" stays although its latest change was a plain
    // Update, and the handle 78 checked below shows that this update did take effect.
    list.RemoveStale();
    ASSERT_EQ(list.Count(), 1u);
    LrxCameraInfo out[2]{};
    // The answer is the number of records copied, not the room offered: one of two.
    EXPECT_EQ(list.CopyOut(out, 2), 1u);
    EXPECT_STREQ(out[0].idString, "b");
    EXPECT_EQ(out[0].localDeviceHandle, 78u);

    EXPECT_EQ(list.MarkClosed("nothing"), 5);
    // Closing takes the extended identifier and does not drop the entry. It stays findable with
    // its handle cleared, and goes only when RemoveStale next runs.
    ASSERT_EQ(list.MarkClosed("1:t1:i1:b"), 0);
    ASSERT_TRUE(list.FindByIdLocked("1:t1:i1:b", &found));
    EXPECT_EQ(found.localDeviceHandle, 0u);
    EXPECT_EQ(found.streamHandles, nullptr);
    list.RemoveStale();
    EXPECT_EQ(list.CopyOut(nullptr, 0), 0u);
}

TEST(DeviceAccess, AccessModesMapToGenTLFlags)
{
    // Only the single values 0, 1, 2 and 8 have a flag of their own. A combination such as 3 (1 +
    // 2) is not split into its parts but maps to unknown.
    const struct
    {
        uint32_t mode;
        DEVICE_ACCESS_FLAGS flags;
    } cases[] = {{0, DEVICE_ACCESS_NONE},    {1, DEVICE_ACCESS_CONTROL},  {2, DEVICE_ACCESS_READONLY},
                 {3, DEVICE_ACCESS_UNKNOWN}, {4, DEVICE_ACCESS_UNKNOWN},  {7, DEVICE_ACCESS_UNKNOWN},
                 {8, DEVICE_ACCESS_EXCLUSIVE}, {9, DEVICE_ACCESS_UNKNOWN}, {0xFFFFFFFF, DEVICE_ACCESS_UNKNOWN}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceAccessOfMode(c.mode), c.flags) << c.mode;
}

TEST(DeviceAccess, AccessStatusesGiveStatesAndPermittedAccess)
{
    const struct
    {
        // A plain integer rather than the GenTL enumeration, so that a value outside it, 99, can
        // be tested too.
        int32_t status;
        uint8_t state;
        // A mask of the access modes from the test above: 11 is 1 + 2 + 8. A device that is
        // already open keeps its read-write or read-only state but permits nothing more, hence 0.
        uint32_t permitted;
    } cases[] = {
        {DEVICE_ACCESS_STATUS_UNKNOWN, kDeviceUnknown, LrxAccessModeUnknown},
        {DEVICE_ACCESS_STATUS_READWRITE, kDeviceReadWrite, 11},
        {DEVICE_ACCESS_STATUS_READONLY, kDeviceReadOnly, LrxAccessModeRead},
        {DEVICE_ACCESS_STATUS_NOACCESS, kDeviceNoAccess, 0},
        {DEVICE_ACCESS_STATUS_BUSY, kDeviceBusy, 0},
        {DEVICE_ACCESS_STATUS_OPEN_READWRITE, kDeviceReadWrite, 0},
        {DEVICE_ACCESS_STATUS_OPEN_READONLY, kDeviceReadOnly, 0},
        {99, kDeviceUnknown, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceStateOfAccessStatus(c.status), c.state) << c.status;
        EXPECT_EQ(PermittedAccessOfStatus(c.status), c.permitted) << c.status;
    }
}

// A format text, when there is one, decides against the transport type: "GigEVision" with type 7
// gives 4 and 4, while no text with type 7 gives 5 and 5. An unrecognised text does not fall back
// to the type either: "Other" with type 1 gives 1 and 2, no text with type 1 gives 4 and 4.
TEST(AdapterKinds, DataFormatsFirstTransportTypeWhenUnreadable)
{
    const struct
    {
        const char* format;
        uint32_t transportType;
        // The event and chunk kinds are chosen separately and may differ for one format, as with
        // "USB3Vision": 5 for events, 2 for chunks.
        uint32_t eventKind;
        uint32_t chunkKind;
    } cases[] = {
        {"None", 1, 0, 0},       {"GigEVision", 7, 4, 4}, {"GigEVisionExtendedId", 7, 4, 2},
        {"USB3Vision", 1, 5, 2}, {"Other", 1, 1, 2},      {nullptr, 1, 4, 4},
        {nullptr, 2, 2, 2},      {nullptr, 6, 2, 2},      {nullptr, 3, 3, 3},
        {nullptr, 7, 5, 5},      {nullptr, 0, 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventAdapterKindOf(c.format, c.transportType), c.eventKind) << (c.format ? c.format : "-");
        EXPECT_EQ(ChunkAdapterKindOf(c.format, c.transportType), c.chunkKind) << (c.format ? c.format : "-");
    }
}

} // namespace
