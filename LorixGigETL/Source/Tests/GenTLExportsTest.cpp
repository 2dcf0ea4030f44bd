// The producer as a consumer sees it: loaded with dlopen and driven through
// its exports.
#include "ProducerLoader.h"

#include <LorixGigETLExtensions.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Names that ModuleExportsExactlyTheGenTLFunctions compares with the dynamic symbol table of the
// built module. The comparison works both ways, so adding or removing an export means changing
// this table, the counts of 87 in the tests and, for a call that needs initialisation,
// CallsWithValidArguments.
const char* const kExports[] = {"GCGetInfo",
                                "GCGetLastError",
                                "GCInitLib",
                                "GCInitLibEx",
                                "GCCloseLib",
                                "GCReadPort",
                                "GCWritePort",
                                "GCReadPortStacked",
                                "GCWritePortStacked",
                                "GCGetPortInfo",
                                "GCGetNumPortURLs",
                                "GCGetPortURL",
                                "GCGetPortURLInfo",
                                "GCRegisterEvent",
                                "GCUnregisterEvent",
                                "EventGetData",
                                "EventGetDataInfo",
                                "EventGetInfo",
                                "EventFlush",
                                "EventKill",
                                "EventCreate",
                                "EventDelete",
                                "EventSetData",
                                "EventGetDataStacked",
                                "EventWait",
                                "TLOpen",
                                "TLClose",
                                "TLGetInfo",
                                "TLGetNumInterfaces",
                                "TLGetInterfaceID",
                                "TLGetInterfaceInfo",
                                "TLOpenInterface",
                                "TLUpdateInterfaceList",
                                "IFClose",
                                "IFGetInfo",
                                "IFGetNumDevices",
                                "IFGetDeviceID",
                                "IFUpdateDeviceList",
                                "IFGetDeviceInfo",
                                "IFOpenDevice",
                                "IFGetParentTL",
                                "DevGetPort",
                                "DevGetNumDataStreams",
                                "DevGetDataStreamID",
                                "DevGetDataStreamInfo",
                                "DevOpenDataStream",
                                "DevGetInfo",
                                "DevGetParentIF",
                                "DevClose",
                                "DSAnnounceBuffer",
                                "DSAllocAndAnnounceBuffer",
                                "DSAnnounceAndQueueBuffer",
                                "DSRevokeBuffer",
                                "DSGetBufferInfoAndRevoke",
                                "DSQueueBuffer",
                                "DSFlushQueue",
                                "DSStartAcquisition",
                                "DSStopAcquisition",
                                "DSGetInfo",
                                "DSGetBufferID",
                                "DSGetBufferInfo",
                                "DSGetBufferChunkData",
                                "DSGetParentDev",
                                "DSClose",
                                "DSGetNumBufferParts",
                                "DSGetBufferPartInfo",
                                "UnionCreate",
                                "UnionDelete",
                                "UnionLinkup",
                                "UnionUnlink",
                                "UnionGetData",
                                "UnionGetDataStacked",
                                "UnionGetDataInfo",
                                "UnionFlush",
                                "UnionKill",
                                "UnionWait",
                                "TLClose_",
                                "IFClose_",
                                "DevClose_",
                                "DSClose_",
                                "DSRevokeBuffer_",
                                "EventDelete_",
                                "UnionDelete_",
                                "IFOpenDevice_",
                                "IFGetDeviceID_",
                                "IFGetDeviceInfo_",
                                "IFUpdateDeviceList_"};

// Runs nm on the module file rather than looking the names up one by one, because a lookup could
// only show that an expected name is present, while the listing also shows symbols that leaked out
// by accident.
TEST(GenTLExports, ModuleExportsExactlyTheGenTLFunctions)
{
    // -D reads the dynamic symbols and --defined-only drops the imports, which would otherwise
    // count as unexpected names. The single quotes keep a path with spaces together when popen
    // hands the command to the shell.
    const std::string cmd = std::string(GIGETL_NM) + " -D --defined-only '" + GIGETL_PRODUCER + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string address, type, name;
        // A defined symbol is listed as address, type letter and name. A line with fewer than
        // three fields fails the extraction and is skipped.
        if (in >> address >> type >> name)
            found.insert(name);
    }
    // pclose gives the exit status of the command. A failed nm run stops the test here instead of
    // showing up as a long list of missing exports.
    ASSERT_EQ(::pclose(pipe), 0);
    const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    // The set drops repeated names, so a name entered twice in kExports makes the size fall below
    // 87 and is caught here.
    EXPECT_EQ(expected.size(), 87u);
    // Set equality fails for a missing export as well as for an extra one.
    EXPECT_EQ(found, expected);
}

// A handle that is not null but was never given out by the producer. It passes null checks and
// fails the lookup, which lets the tests tell the two stages apart: GC_ERR_INVALID_HANDLE for this
// value means that the argument checks before the lookup were passed. The constant needs a 64-bit
// uintptr_t.
void* const kHandle = reinterpret_cast<void*>(uintptr_t(0x0100000000000077));

// One call of an export with arguments that pass every null check.
struct Call
{
    // Serves as the label in failure messages and as the key that
    // AfterInitialisationUnknownHandlesAreInvalid uses to skip entries.
    const char* name;
    // Takes the loader as an argument instead of holding one, so a table can be built without a
    // loaded module and run against whichever loader a test has.
    std::function<GC_ERROR(const ProducerLoader&)> run;
};

// Builds one entry for each export except GCInitLib, GCInitLibEx, GCGetLastError and
// DSGetNumBufferParts, which gives 83 entries. The arguments only have to get past the null and
// range checks; the calls are meant to be refused for the module state or for the handle.
std::vector<Call> CallsWithValidArguments()
{
    // The argument storage is static because the lambdas run after this function has returned.
    // Static variables are not captured by [=], they are used in place, so the pointers stay
    // valid, and all entries share the same storage.
    static char text[64] = "eth0";
    static char buffer[256];
    static size_t size;
    static INFO_DATATYPE type;
    static uint32_t u32;
    static void* out;
    static void* out2;
    static bool8_t changed;
    static PORT_REGISTER_STACK_ENTRY entries[1];
    static LORIX_EVENT_DATA_ITEM eventItems[1];
    static LORIX_UNION_DATA_ITEM unionItems[1];
    static SINGLE_CHUNK_DATA chunks[1];
    // Calls may write to size, as the stacked port calls do when they set it to 0 on failure.
    // Setting it back before each call keeps one entry from changing the input of the next.
    auto reset = [] { size = sizeof buffer; };
    // A local copy, captured by value in each lambda, that keeps the table rows short.
    void* h = kHandle;
// NAME is turned into a string twice, once for the label and once for the symbol lookup, so the
// two cannot differ. TYPE has to be the function pointer type of that same export, since the
// lookup by name cannot check the signature.
#define CALL(NAME, TYPE, ...)                                                                                \
    {                                                                                                        \
#NAME, [=](const ProducerLoader& p) {                                                                      \
            reset();                                                                                               \
            return p.Fn<TYPE>(#NAME)(__VA_ARGS__);                                                                 \
        } \
    }
    return {
        CALL(GCGetInfo, PGCGetInfo, TL_INFO_VENDOR, &type, buffer, &size),
        CALL(GCCloseLib, PGCCloseLib),
        CALL(GCReadPort, PGCReadPort, h, 0, buffer, &size),
        CALL(GCWritePort, PGCWritePort, h, 0, buffer, &size),
        CALL(GCReadPortStacked, PGCReadPortStacked, h, entries, &size),
        CALL(GCWritePortStacked, PGCWritePortStacked, h, entries, &size),
        CALL(GCGetPortInfo, PGCGetPortInfo, h, 0, &type, buffer, &size),
        CALL(GCGetNumPortURLs, PGCGetNumPortURLs, h, &u32),
        CALL(GCGetPortURL, PGCGetPortURL, h, buffer, &size),
        CALL(GCGetPortURLInfo, PGCGetPortURLInfo, h, 0, 0, &type, buffer, &size),
        CALL(GCRegisterEvent, PGCRegisterEvent, h, 1, &out),
        CALL(GCUnregisterEvent, PGCUnregisterEvent, h, 1),
        CALL(EventGetData, PEventGetData, h, buffer, &size, 0),
        CALL(EventGetDataInfo, PEventGetDataInfo, h, buffer, 16, 0, &type, buffer, &size),
        CALL(EventGetInfo, PEventGetInfo, h, 0, &type, buffer, &size),
        CALL(EventFlush, PEventFlush, h),
        CALL(EventKill, PEventKill, h),
        CALL(EventCreate, PEventCreate, 5, &out, 100),
        CALL(EventDelete, PEventDelete, h),
        CALL(EventSetData, PEventSetData, h, 7, buffer, 3),
        CALL(EventGetDataStacked, PEventGetDataStacked, h, eventItems, 1, &size, 0),
        CALL(EventWait, PEventWait, h, 0),
        CALL(TLOpen, PTLOpen, &out),
        CALL(TLClose, PTLClose, h),
        CALL(TLGetInfo, PTLGetInfo, h, 0, &type, buffer, &size),
        CALL(TLGetNumInterfaces, PTLGetNumInterfaces, h, &u32),
        CALL(TLGetInterfaceID, PTLGetInterfaceID, h, 0, buffer, &size),
        CALL(TLGetInterfaceInfo, PTLGetInterfaceInfo, h, text, 0, &type, buffer, &size),
        CALL(TLOpenInterface, PTLOpenInterface, h, text, &out),
        CALL(TLUpdateInterfaceList, PTLUpdateInterfaceList, h, &changed, 0),
        CALL(IFClose, PIFClose, h),
        CALL(IFGetInfo, PIFGetInfo, h, 0, &type, buffer, &size),
        CALL(IFGetNumDevices, PIFGetNumDevices, h, &u32),
        CALL(IFGetDeviceID, PIFGetDeviceID, h, 0, buffer, &size),
        CALL(IFUpdateDeviceList, PIFUpdateDeviceList, h, &changed, 0),
        CALL(IFGetDeviceInfo, PIFGetDeviceInfo, h, text, 0, &type, buffer, &size),
        CALL(IFOpenDevice, PIFOpenDevice, h, text, 2, &out),
        CALL(IFGetParentTL, PIFGetParentTL, h, &out),
        CALL(DevGetPort, PDevGetPort, h, &out),
        CALL(DevGetNumDataStreams, PDevGetNumDataStreams, h, &u32),
        CALL(DevGetDataStreamID, PDevGetDataStreamID, h, 0, buffer, &size),
        CALL(DevGetDataStreamInfo, PDevGetDataStreamInfo, h, text, 0, &type, buffer, &size),
        CALL(DevOpenDataStream, PDevOpenDataStream, h, text, &out),
        CALL(DevGetInfo, PDevGetInfo, h, 0, &type, buffer, &size),
        CALL(DevGetParentIF, PDevGetParentIF, h, &out),
        CALL(DevClose, PDevClose, h),
        CALL(DSAnnounceBuffer, PDSAnnounceBuffer, h, buffer, sizeof buffer, nullptr, &out),
        CALL(DSAllocAndAnnounceBuffer, PDSAllocAndAnnounceBuffer, h, 64, nullptr, &out),
        CALL(DSAnnounceAndQueueBuffer, PDSAnnounceAndQueueBuffer, h, buffer, sizeof buffer, nullptr, &out),
        CALL(DSRevokeBuffer, PDSRevokeBuffer, h, h, &out, &out2),
        CALL(DSGetBufferInfoAndRevoke, PDSGetBufferInfoAndRevoke, h, h, buffer),
        CALL(DSQueueBuffer, PDSQueueBuffer, h, h),
        CALL(DSFlushQueue, PDSFlushQueue, h, 0),
        CALL(DSStartAcquisition, PDSStartAcquisition, h, 0, 1),
        CALL(DSStopAcquisition, PDSStopAcquisition, h, 0),
        CALL(DSGetInfo, PDSGetInfo, h, 0, &type, buffer, &size),
        CALL(DSGetBufferID, PDSGetBufferID, h, 0, &out),
        CALL(DSGetBufferInfo, PDSGetBufferInfo, h, h, 0, &type, buffer, &size),
        CALL(DSGetBufferChunkData, PDSGetBufferChunkData, h, h, chunks, &size),
        CALL(DSGetParentDev, PDSGetParentDev, h, &out),
        CALL(DSClose, PDSClose, h),
        CALL(DSGetBufferPartInfo, PDSGetBufferPartInfo, h, h, 0, 0, &type, buffer, &size),
        CALL(UnionCreate, PUnionCreate, &out),
        CALL(UnionDelete, PUnionDelete, h),
        CALL(UnionLinkup, PUnionLinkup, h, h),
        CALL(UnionUnlink, PUnionUnlink, h, h),
        CALL(UnionGetData, PUnionGetData, h, &out, buffer, &size, 0),
        CALL(UnionGetDataStacked, PUnionGetDataStacked, h, unionItems, 1, &size, 0),
        CALL(UnionGetDataInfo, PUnionGetDataInfo, h, buffer, 12, 0, &type, buffer, &size),
        CALL(UnionFlush, PUnionFlush, h),
        CALL(UnionKill, PUnionKill, h),
        CALL(UnionWait, PUnionWait, h, &out, 0),
        CALL(TLClose_, PTLClose_, h),
        CALL(IFClose_, PIFClose_, h),
        CALL(DevClose_, PDevClose_, h),
        CALL(DSClose_, PDSClose_, h),
        CALL(DSRevokeBuffer_, PDSRevokeBuffer_, h, h, &out, &out2),
        CALL(EventDelete_, PEventDelete_, h),
        CALL(UnionDelete_, PUnionDelete_, h),
        CALL(IFOpenDevice_, PIFOpenDevice_, h, text, 2, &out),
        CALL(IFGetDeviceID_, PIFGetDeviceID_, h, 0, buffer, &size),
        CALL(IFGetDeviceInfo_, PIFGetDeviceInfo_, h, text, 0, &type, buffer, &size),
        CALL(IFUpdateDeviceList_, PIFUpdateDeviceList_, h, &changed, 0),
    };
#undef CALL
}

// Reads the last error code and text through GCGetLastError. Without a trace log the read leaves
// the stored error alone, so tests can call this between steps; with a trace log the read itself
// stores a result, as GetLastErrorWithTraceReportsAndStoresItsOwnResult shows.
std::pair<GC_ERROR, std::string> LastError(const ProducerLoader& p)
{
    // Starts at a value that no test expects, so a call that succeeds without writing the code
    // does not pass for a stored success.
    GC_ERROR code = 1;
    char text[256] = {};
    size_t size = sizeof text;
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(p.Fn<PGCGetLastError>("GCGetLastError")(&code, text, &size), GC_ERR_SUCCESS);
    // The reported size counts the terminating zero: "Module not initialized" has 22 characters
    // and must give 23.
    EXPECT_EQ(size, std::strlen(text) + 1);
    return {code, text};
}

// No initialisation is made through this loader, so each call has to stop at the module state
// before it looks at the handle. The refusal must also be stored, which shows that GCGetLastError
// works in this state.
TEST(GenTLExports, BeforeInitialisationEveryExportIsRefused)
{
    ProducerLoader p;
    const auto calls = CallsWithValidArguments();
    // Everything but the initialisation calls, GCGetLastError and the
    // argument-only DSGetNumBufferParts.
    EXPECT_EQ(calls.size(), 87u - 4u);
    // The last error is read after each call and not once at the end, so an export that returns
    // the code without storing it is more likely to be noticed when the state before it was
    // different, and the text is checked along with the code.
    for (const Call& c : calls) {
        EXPECT_EQ(c.run(p), GC_ERR_NOT_INITIALIZED) << c.name;
        const auto [code, text] = LastError(p);
        EXPECT_EQ(code, GC_ERR_NOT_INITIALIZED) << c.name;
        EXPECT_EQ(text, "Module not initialized") << c.name;
    }
    // Without a trace log GCGetLastError leaves the last error alone.
    EXPECT_EQ(LastError(p).first, GC_ERR_NOT_INITIALIZED);
}

// The counterpart of the test before initialisation: with the same arguments the module state no
// longer stops the calls, so the unknown handle has to be what they report.
TEST(GenTLExports, AfterInitialisationUnknownHandlesAreInvalid)
{
    ProducerLoader p;
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    // These five entries pass no handle and so cannot fail on one. Running GCCloseLib would also
    // shut the library down in the middle of the loop and turn the remaining results into
    // GC_ERR_NOT_INITIALIZED.
    const std::set<std::string> noHandle = {"GCGetInfo", "GCCloseLib", "EventCreate", "TLOpen",
                                            "UnionCreate"};
    for (const Call& c : CallsWithValidArguments()) {
        if (noHandle.count(c.name))
            continue;
        EXPECT_EQ(c.run(p), GC_ERR_INVALID_HANDLE) << c.name;
    }
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

// Walks through the two states of the library. Initialisation is not counted: a second one is
// refused, and after it a single close is still enough for the next GCInitLib to succeed.
TEST(GenTLExports, LifecycleCodes)
{
    ProducerLoader p;
    auto init = p.Fn<PGCInitLib>("GCInitLib");
    auto close = p.Fn<PGCCloseLib>("GCCloseLib");
    EXPECT_EQ(close(), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(init(), GC_ERR_SUCCESS);
    EXPECT_EQ(init(), GC_ERR_RESOURCE_IN_USE);
    // GCInitLibEx shares the state with GCInitLib, so it is refused while the library is open no
    // matter which of the two opened it.
    EXPECT_EQ(p.Fn<PGCInitLibEx>("GCInitLibEx")(1), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(close(), GC_ERR_SUCCESS);
    // A closed library can be opened again without loading the module anew.
    EXPECT_EQ(init(), GC_ERR_SUCCESS);
    EXPECT_EQ(close(), GC_ERR_SUCCESS);
}

// Pins down the order in which checks answer: null handle, then null pointers and bad values, then
// the handle lookup. Most of the calls use kHandle, so any answer other than GC_ERR_INVALID_HANDLE
// must come from a check made before the lookup.
TEST(GenTLExports, ArgumentChecks)
{
    ProducerLoader p;
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    uint32_t flags = 0;
    (void)flags;
    // The flags value 1 is refused here and the count 0 on the next line. The table in
    // CallsWithValidArguments passes flags 0 and count 1, which get as far as the handle.
    EXPECT_EQ(p.Fn<PDSStartAcquisition>("DSStartAcquisition")(kHandle, 1, 1), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.Fn<PDSStartAcquisition>("DSStartAcquisition")(kHandle, 0, 0), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.Fn<PDSStopAcquisition>("DSStopAcquisition")(kHandle, 2), GC_ERR_INVALID_PARAMETER);
    uint32_t parts = 0;
    // With a usable pointer the answer is GC_ERR_NOT_IMPLEMENTED even for an unknown handle, and a
    // null pointer is reported ahead of that. This is why the export has no entry in
    // CallsWithValidArguments.
    EXPECT_EQ(p.Fn<PDSGetNumBufferParts>("DSGetNumBufferParts")(kHandle, kHandle, &parts),
              GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(p.Fn<PDSGetNumBufferParts>("DSGetNumBufferParts")(kHandle, kHandle, nullptr),
              GC_ERR_INVALID_PARAMETER);
    char buffer[8];
    // The handle is unknown and both pointers are null; the pointers are reported because they are
    // checked before the lookup.
    EXPECT_EQ(p.Fn<PGCReadPort>("GCReadPort")(kHandle, 0, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    // Here the handle itself is null and the size is null too. The null handle wins, so it is
    // checked before the pointers.
    EXPECT_EQ(p.Fn<PGCReadPort>("GCReadPort")(nullptr, 0, buffer, nullptr), GC_ERR_INVALID_HANDLE);

    // Stacked port calls report no entries done on every early failure.
    size_t count = 5;
    EXPECT_EQ(p.Fn<PGCReadPortStacked>("GCReadPortStacked")(kHandle, nullptr, &count),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(count, 0u);
    PORT_REGISTER_STACK_ENTRY entry{};
    // The call above set the count to 0. It has to be non-zero again, or the next check would pass
    // even if the export never wrote it.
    count = 5;
    EXPECT_EQ(p.Fn<PGCWritePortStacked>("GCWritePortStacked")(kHandle, &entry, &count),
              GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);

    // These three answer their null checks without touching the last error.
    EXPECT_EQ(LastError(p).first, GC_ERR_INVALID_HANDLE);
    // Puts a known code in place as the last error. The calls below return GC_ERR_INVALID_HANDLE
    // in several cases, so one of those stored at the end would replace it and show in the
    // LastError check that closes this group.
    ASSERT_EQ(p.Fn<PDSStartAcquisition>("DSStartAcquisition")(kHandle, 1, 1), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.Fn<PGCGetNumPortURLs>("GCGetNumPortURLs")(nullptr, &flags), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.Fn<PGCGetPortURL>("GCGetPortURL")(kHandle, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
    void* event = nullptr;
    EXPECT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(kHandle, 1, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(nullptr, 1, &event), GC_ERR_INVALID_HANDLE);
    // The handle is looked at before the pointer.
    EXPECT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(nullptr, 1, nullptr), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(p).first, GC_ERR_INVALID_PARAMETER);

    // Null handles first, then null required pointers, each stored as the last error.
    INFO_DATATYPE type = 0;
    // Each row holds a call and the code it must both return and store. The lambdas capture by
    // reference, which is fine because they run only within this test.
    const struct
    {
        const char* name;
        std::function<GC_ERROR()> call;
        GC_ERROR code;
    } order[] = {
        {"EventGetInfo, all null",
         [&] { return p.Fn<PEventGetInfo>("EventGetInfo")(nullptr, EVENT_EVENT_TYPE, nullptr, buffer, nullptr); },
         GC_ERR_INVALID_HANDLE},
        {"EventGetInfo, no size",
         [&] { return p.Fn<PEventGetInfo>("EventGetInfo")(kHandle, EVENT_EVENT_TYPE, &type, buffer, nullptr); },
         GC_ERR_INVALID_PARAMETER},
        {"DSGetBufferChunkData, all null",
         [&] { return p.Fn<PDSGetBufferChunkData>("DSGetBufferChunkData")(nullptr, nullptr, nullptr, nullptr); },
         GC_ERR_INVALID_HANDLE},
        {"DSGetBufferChunkData, no count",
         [&] { return p.Fn<PDSGetBufferChunkData>("DSGetBufferChunkData")(kHandle, kHandle, nullptr, nullptr); },
         GC_ERR_INVALID_PARAMETER},
    };
    // Unlike the three exports above, these have to leave their own result as the last error. The
    // expected code alternates from row to row, so a value left over from the previous row cannot
    // pass.
    for (const auto& c : order) {
        EXPECT_EQ(c.call(), c.code) << c.name;
        EXPECT_EQ(LastError(p).first, c.code) << c.name;
    }
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

// Caller memory given as a start and a count that would run past the end of
// the address space is refused before the handle is looked at, whether the
// count's byte size wraps past 2^64 or not; the stacked port calls then report
// no entries done.
TEST(GenTLExports, CallerMemoryBeyondTheAddressSpaceIsRefused)
{
    ProducerLoader p;
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    // Two real entries stand behind each pointer, while the counts passed below claim far more.
    // The calls must refuse on the arithmetic alone, without reading past the arrays.
    PORT_REGISTER_STACK_ENTRY entries[2] = {};
    LORIX_EVENT_DATA_ITEM eventItems[2] = {};
    LORIX_UNION_DATA_ITEM unionItems[2] = {};
    char bytes[16] = {};
    INFO_DATATYPE type = 0;
    size_t size = sizeof bytes;
    // A marker value. The stacked event and union calls have to leave it as it is when they
    // refuse, in contrast to the stacked port calls, which write 0 to their count.
    size_t filled = 7;
    void* out = nullptr;
    // One item more than fit from base up to the end of the address space.
    auto beyond = [](const void* base, size_t itemSize) {
        // UINTPTR_MAX - base + 1 is the number of bytes from base to the end of the address space.
        // Dividing rounds down to the whole items that fit, and one more goes past the end: with
        // 100 bytes left and items of 32 bytes, 100 / 32 + 1 = 4 items need 128 bytes. This is the
        // smallest count that must be refused and its byte size need not wrap.
        return (UINTPTR_MAX - reinterpret_cast<uintptr_t>(base) + 1) / itemSize + 1;
    };
    const size_t entry = sizeof(PORT_REGISTER_STACK_ENTRY);
    // Large powers of two make the byte size wrap. For an item size that is a multiple of eight,
    // 2^61 items come to 0 bytes modulo 2^64, and 2^61 + 1 items to the size of a single item,
    // which would look harmless to a check made after the multiplication. For plain bytes nothing
    // wraps in the size, only in start plus count.
    const struct
    {
        const char* what;
        std::function<GC_ERROR(size_t)> call;
        std::vector<size_t> counts;
    } rows[] = {
        {"GCReadPortStacked",
         [&](size_t n) {
             // size carries the count in and the number of finished entries out, so it is set from
             // n for each call; the previous call left 0 in it.
             size = n;
             const GC_ERROR r = p.Fn<PGCReadPortStacked>("GCReadPortStacked")(kHandle, entries, &size);
             EXPECT_EQ(size, 0u);
             return r;
         },
         {size_t(1) << 62, (size_t(1) << 61) + 1, SIZE_MAX, beyond(entries, entry)}},
        {"GCWritePortStacked",
         [&](size_t n) {
             size = n;
             const GC_ERROR r = p.Fn<PGCWritePortStacked>("GCWritePortStacked")(kHandle, entries, &size);
             EXPECT_EQ(size, 0u);
             return r;
         },
         {size_t(1) << 62, (size_t(1) << 61) + 1, SIZE_MAX, beyond(entries, entry)}},
        {"EventGetDataStacked",
         [&](size_t n) {
             return p.Fn<PEventGetDataStacked>("EventGetDataStacked")(kHandle, eventItems, n, &filled, 0);
         },
         {size_t(1) << 61, SIZE_MAX, beyond(eventItems, sizeof *eventItems)}},
        {"UnionGetDataStacked",
         [&](size_t n) {
             return p.Fn<PUnionGetDataStacked>("UnionGetDataStacked")(kHandle, unionItems, n, &filled, 0);
         },
         {size_t(1) << 61, SIZE_MAX, beyond(unionItems, sizeof *unionItems)}},
        {"EventGetDataInfo",
         [&](size_t n) {
             // The output size is made valid again each time, so the count n is the only argument
             // that can cause the refusal.
             size = sizeof bytes;
             return p.Fn<PEventGetDataInfo>("EventGetDataInfo")(kHandle, bytes, n, 0, &type, bytes, &size);
         },
         {SIZE_MAX, beyond(bytes, 1)}},
        {"UnionGetDataInfo",
         [&](size_t n) {
             size = sizeof bytes;
             return p.Fn<PUnionGetDataInfo>("UnionGetDataInfo")(kHandle, bytes, n, 0, &type, bytes, &size);
         },
         {SIZE_MAX, beyond(bytes, 1)}},
        {"EventSetData",
         [&](size_t n) { return p.Fn<PEventSetData>("EventSetData")(kHandle, 1, bytes, n); },
         {SIZE_MAX, beyond(bytes, 1)}},
        {"DSAnnounceBuffer",
         [&](size_t n) { return p.Fn<PDSAnnounceBuffer>("DSAnnounceBuffer")(kHandle, bytes, n, nullptr, &out); },
         {SIZE_MAX, beyond(bytes, 1)}},
        {"DSAnnounceAndQueueBuffer",
         [&](size_t n) {
             return p.Fn<PDSAnnounceAndQueueBuffer>("DSAnnounceAndQueueBuffer")(kHandle, bytes, n, nullptr, &out);
         },
         {SIZE_MAX, beyond(bytes, 1)}},
    };
    for (const auto& row : rows) {
        for (const size_t count : row.counts) {
            // Adds the export name and the count to failures inside the row's lambda as well,
            // where the loop variables are not visible.
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(count));
            // kHandle is unknown, so GC_ERR_INVALID_PARAMETER rather than GC_ERR_INVALID_HANDLE
            // shows that the memory range is checked before the handle.
            EXPECT_EQ(row.call(count), GC_ERR_INVALID_PARAMETER);
        }
    }
    // Checked once after all rows: no refused stacked event or union call wrote its count, and no
    // refused announce call handed back a buffer handle.
    EXPECT_EQ(filled, 7u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

// Checks GCGetInfo, which needs no handle, for its values and for its size protocol: a null buffer
// asks for the size, a buffer that is too small is refused, and a successful call reports the type
// and the bytes used.
TEST(GenTLExports, TransportLayerInformation)
{
    ProducerLoader p;
    auto getInfo = p.Fn<PGCGetInfo>("GCGetInfo");
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    INFO_DATATYPE type = 0;
    uint32_t minor = 0;
    size_t size = sizeof minor;
    EXPECT_EQ(getInfo(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_UINT32);
    EXPECT_EQ(minor, 5u);
    // With a null buffer the size passed in does not matter; the call succeeds and replaces 0 with
    // the 4 bytes of an INT32.
    size = 0;
    EXPECT_EQ(getInfo(TL_INFO_CHAR_ENCODING, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);
    char text[512];
    size = sizeof text;
    EXPECT_EQ(getInfo(11, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    // Three bytes are too few for the version text, which needs 6 including the terminating zero.
    // On this refusal size stays 3, so a caller learns the needed size only from the query with a
    // null buffer.
    size = 3;
    EXPECT_EQ(getInfo(TL_INFO_VERSION, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    size = 0;
    EXPECT_EQ(getInfo(TL_INFO_VERSION, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 6u);
    size = sizeof text;
    EXPECT_EQ(getInfo(TL_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
    // The ID is the full path of the loaded module, so it is compared with the path the loader
    // used and not with a fixed text.
    EXPECT_EQ(std::string(text), p.Path());
    EXPECT_EQ(size, p.Path().size() + 1);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    const std::pair<TL_INFO_CMD, const char*> texts[] = {{TL_INFO_VENDOR, "Norvane"},
                                                         {TL_INFO_MODEL, "GigETL"},
                                                         {TL_INFO_TLTYPE, "GEV"},
                                                         {TL_INFO_NAME, "LorixGigETL.cti"},
                                                         {TL_INFO_DISPLAYNAME, "KPX GigE Transport Layer"}};
    for (auto [cmd, expected] : texts) {
        // A successful call leaves the length of the text in size. Without this reset the 4 bytes
        // used by "GEV" would be offered as the buffer size for "LorixGigETL.cti", which needs 16.
        size = sizeof text;
        EXPECT_EQ(getInfo(cmd, &type, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, expected);
    }
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing log shows up as failed searches in the tests and not as an error here.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs one successful and one failing call with a trace log configured, then looks for the
// expected lines in the file after GCCloseLib, so that the trace of the close is included.
TEST(GenTLExports, CallTraceFollowsTheSettings)
{
    char tmpl[] = "/tmp/gigetl-log-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string log = std::string(tmpl) + "/trace.log";
    // The settings name two files: LogFileName at the top level and FileName in the Log block, the
    // latter in a directory not expected to exist. The trace has to turn up in the first one.
    ProducerLoader p(
        "<Settings><LogFileName>" + log +
        "</LogFileName><Log><Enable>true</Enable><FileName>/nonexistent/x</FileName></Log></Settings>");
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    INFO_DATATYPE type;
    size_t size = 0;
    p.Fn<PGCGetInfo>("GCGetInfo")(TL_INFO_GENTL_VER_MAJOR, &type, nullptr, &size);
    // A one-character ID allocated exactly: the trace must not read past it.
    char* id = static_cast<char*>(std::malloc(2));
    // Two bytes hold the letter and its terminating zero, with nothing allocated behind them. A
    // trace that copied a fixed number of characters would leave the block, which a memory checker
    // can detect.
    std::memcpy(id, "a", 2);
    void* iface = nullptr;
    EXPECT_EQ(p.Fn<PTLOpenInterface>("TLOpenInterface")(kHandle, id, &iface), GC_ERR_INVALID_HANDLE);
    std::free(id);
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);

    const std::string text = ReadFile(log);
    // Lines with a pointer are matched only up to "0x", since addresses change from run to run.
    // The failing call shows the code both ways: -1006 as an unsigned 32-bit value is 2^32 - 1006
    // = 0xFFFFFC12.
    for (const char* line : {"  GCInitLib returned Int32 0 (0x00000000)\n", "GCGetInfo called\n",
                             "  GCGetInfo: Input Parameter aInfoCmd = Int32 9 (0x00000009)\n",
                             "  GCGetInfo: Output Parameter aType = Pointer 0x",
                             "  GCGetInfo returned Int32 0 (0x00000000)\n", " to Char (a...)\n",
                             "  TLOpenInterface returned Int32 -1006 (0xFFFFFC12)\n", "GCCloseLib called\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_NE(text.find("GCInitLib called"), std::string::npos);
    // No output lines after a failure.
    EXPECT_EQ(text.find("TLOpenInterface: Output"), std::string::npos);
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

// Enable alone names no file to write to. Initialisation must still succeed, and GCGetLastError
// must behave as it does without a trace.
TEST(GenTLExports, LogBlockWithoutFileNameOpensNoLog)
{
    ProducerLoader p("<Settings><Log><Enable>true</Enable></Log></Settings>");
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    GC_ERROR code;
    size_t size = 0;
    // With no trace the last error of GCInitLib (0) is still reported.
    EXPECT_EQ(p.Fn<PGCGetLastError>("GCGetLastError")(&code, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, 0);
    // The null text pointer makes this a size query, answered with the length of the message for
    // code 0 plus the terminating zero.
    EXPECT_EQ(size, std::strlen("No error occurred") + 1);
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

} // namespace

namespace {

// Initialises and closes twice with the same loader and counts the start entries left in the log:
// one if the second initialisation emptied the file, two if it appended.
TEST(GenTLExports, TraceLogTruncatedOnEachInitialisationUnlessAppending)
{
    char tmpl[] = "/tmp/gigetl-log-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const char* append : {"false", "true"}) {
        // Each setting gets a file of its own, so the entries from the "false" run cannot be
        // counted in the "true" run.
        const std::string log = dir + "/trace-" + append + ".log";
        ProducerLoader p("<Settings><LogFileName>" + log + "</LogFileName><AppendLog>" + append +
                         "</AppendLog></Settings>");
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
            ASSERT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
        }
        const std::string text = ReadFile(log);
        size_t starts = 0;
        // Searching on from at + 1 moves past the match just found; starting again at the same
        // position would find it forever.
        for (size_t at = text.find("GCInitLib called"); at != std::string::npos;
             at = text.find("GCInitLib called", at + 1))
            ++starts;
        EXPECT_EQ(starts, std::string(append) == "true" ? 2u : 1u) << text;
    }
    std::system(("rm -rf " + dir).c_str());
}

// Here the log is named by FileName inside an enabled Log block, without a top-level LogFileName.
// The test covers how GCGetLastError differs once a trace is open.
TEST(GenTLExports, GetLastErrorWithTraceReportsAndStoresItsOwnResult)
{
    char tmpl[] = "/tmp/gigetl-log-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string log = std::string(tmpl) + "/t.log";
    ProducerLoader p("<Settings><Log><Enable>true</Enable><FileName>" + log + "</FileName></Log></Settings>");
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    // Provides an error with a long message, so that the four-byte buffer below is sure to be too
    // small for it.
    EXPECT_EQ(p.Fn<PTLClose>("TLClose")(kHandle), GC_ERR_INVALID_HANDLE);
    GC_ERROR code = 0;
    char small[4];
    size_t size = sizeof small;
    EXPECT_EQ(p.Fn<PGCGetLastError>("GCGetLastError")(&code, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    // On this refusal the needed size is reported, unlike GCGetInfo, which leaves size as it was.
    // The length is that of the message for the error stored by TLClose, so the lookup used the
    // earlier error and not the new one.
    EXPECT_EQ(size, std::strlen("Given handle is invalid (for the requested operation)") + 1);
    // With a trace, GCGetLastError stores its own result.
    EXPECT_EQ(LastError(p).first, GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
    const std::string text = ReadFile(log);
    // Output lines are left out after a failure, as CallTraceFollowsTheSettings checks for
    // TLOpenInterface, so this one is expected from the successful GCGetLastError call made by
    // LastError.
    EXPECT_NE(text.find("  GCGetLastError: Output Parameter aErrText = Pointer 0x"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  TLClose: Input Parameter aHandle = Handle 0x"), std::string::npos) << text;
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

} // namespace
