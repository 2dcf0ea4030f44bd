/*
 * Checks the library's C interface from a caller's side: record layouts, exported symbols, error
 * and info texts, the version word and the setters of the transform record. The text and record
 * tests first fill their memory with a marker ('#', 0x5A or 0xAB), then call, then look both at
 * what was written and at what had to stay untouched. Buffer lengths passed to the text functions
 * count the terminator. The tests share no changing data of their own, but the first one depends
 * on running before any other name lookup in this process.
 */
#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

// C linkage lets the definition sit in a C source. Its result is compared below with sizeof as
// this C++ compiler sees it, so the two languages must agree on the record's size.
extern "C" size_t LrxImageSizeSeenFromC(void);

namespace {

// First in this executable, so that the threads race to build the name tables.
TEST(ApiConcurrency, FirstNameLookupsFromManyThreadsAgree)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The counters
        // are captured by reference: the vector has its final size before the first thread starts,
        // and each thread touches only its own element, so no lock is needed.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 50; ++i) {
                // Zeroed anew in each round, so a 12 left by an earlier lookup cannot pass for a
                // fresh result.
                LrxImage image{};
                image.Size = sizeof(LrxImage);
                // Neighbouring threads ask for different names in the same round: at i = 0, thread
                // 0 takes the Bayer name and thread 1 the mono one. Both must give 12 used bits.
                const char* name = (i + t) % 2 == 0 ? "PixelFormatBayerGB12p" : "mono12_rec709";
                if (LrxSetImageInfoFromString(name, 8, 8, &image) != LrxErrorSuccess ||
                    image.ImageInfo.PixelInfo.BitsUsed != 12) {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    // The counters may be read only after every join, which also makes the threads' writes visible
    // here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST(ApiRecords, LayoutsMatchTheBinaryInterface)
{
    EXPECT_EQ(LrxImageSizeSeenFromC(), sizeof(LrxImage));
    // Callers compiled separately rely on these numbers. Data has the 8 bytes from 8 to 16, a
    // pointer's size on a 64-bit build, and the last field starts at 52 and ends the record at 56.
    EXPECT_EQ(sizeof(LrxImage), 56u);
    EXPECT_EQ(offsetof(LrxImage, Data), 8u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.Width), 16u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.Height), 20u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.Stride), 24u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.BitsPerPixel), 28u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.BitsUsed), 32u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.Alignment), 36u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.Endianness), 40u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.PixelLayout), 44u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.BayerPattern), 48u);
    EXPECT_EQ(offsetof(LrxImage, ImageInfo.PixelInfo.ColorStandard), 52u);
    // The parameter area starts at 4 and runs to 40, which is 36 bytes: exactly the nine 4-byte
    // floats of the colour matrix.
    EXPECT_EQ(sizeof(LrxTransformInfo), 40u);
    EXPECT_EQ(offsetof(LrxTransformInfo, Parameter), 4u);
    EXPECT_EQ(sizeof(LrxTechnoInfo), 12u);
}

TEST(ApiExports, SharedLibraryExportsExactlyTheTwelveFunctions)
{
    // Needs nm on the search path. -D lists the dynamic symbols and --defined-only drops those the
    // library merely imports; the quotes keep a path with spaces in one piece.
    const std::string command = std::string("nm -D --defined-only '") + LRX_IMGTF_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char address[64], type[8], name[400];
        // A line reads "address type name". Each width is one less than its array to leave room
        // for the terminator, and lines without three fields are passed over.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) {
            exported.insert(name);
        }
    }
    // A missing or failing nm gives a non-zero status and stops here, rather than showing up as a
    // library with no exports.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "LrxGetImageTransformVersion",
        "LrxGetTechnoInfo",
        "LrxGetErrorInfo",
        "LrxGetApiInfoString",
        "LrxSetDebayerMode",
        "LrxSetColorCorrectionMatrix3x3",
        "LrxSetGammaCorrection",
        "LrxSetImageInfoFromPixelFormat",
        "LrxSetImageInfoFromString",
        "LrxSetImageInfoFromInputParameters",
        "LrxSetImageInfoFromInputImage",
        "LrxImageTransform",
    };
    // Set equality fails both for a missing name and for an additional one, so a helper that
    // becomes visible by accident is noticed too. A new public function has to be added to the
    // list.
    EXPECT_EQ(exported, expected);
}

struct ErrorTextCase
{
    LrxErrorType code;
    const char* text;
};

// The wording is compared character by character. The codes run without a gap from 0 down to -18;
// the test of unknown codes uses the neighbours 1 and -19, so it has to change when this table
// grows.
const ErrorTextCase kErrorTexts[] = {
    {0, "No error"},
    {-1, "Unexpected fault in LorixC or driver"},
    {-2, "LrxStartup() was not called before the current command"},
    {-3, "The designated instance (camera, feature etc.) cannot be found"},
    {-4, "The given handle is not valid"},
    {-5, "Device was not opened for usage"},
    {-6, "Operation is invalid with the current access mode"},
    {-7, "One of the parameters was invalid (usually an illegal pointer)"},
    {-8, "The given struct size is not valid for this version of the API"},
    {-9, "More data was returned in a string/list than space was provided"},
    {-10, "The feature type for this access function was wrong"},
    {-11, "The value was not valid; either out of bounds or not an increment of the minimum"},
    {-12, "Timeout during wait"},
    {-13, "Other error"},
    {-14, "Resources not available (e.g memory)"},
    {-15, "Call is invalid in the current context (e.g callback)"},
    {-16, "No transport layers were found"},
    {-17, "API feature is not implemented"},
    {-18, "API feature is not supported"},
};

TEST(ApiErrorInfo, EveryCodeHasItsTextWithTerminator)
{
    for (const ErrorTextCase& c : kErrorTexts) {
        const size_t n = std::strlen(c.text);
        // Room for the text, its terminator and one guard byte. "No error" has 8 characters: the
        // buffer is 10 bytes, the call is told 9, and the byte at index 9 must stay '#'.
        std::vector<char> buffer(n + 2, '#');
        EXPECT_EQ(LrxGetErrorInfo(c.code, buffer.data(), static_cast<uint32_t>(n + 1)), LrxErrorSuccess);
        EXPECT_STREQ(buffer.data(), c.text) << c.code;
        EXPECT_EQ(buffer[n + 1], '#') << "wrote past the given length for " << c.code;
    }
}

TEST(ApiErrorInfo, BufferOneByteShortGivesMoreDataAndNoTerminator)
{
    // -18's text has 28 characters.
    char buffer[32];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(LrxGetErrorInfo(-18, buffer, 29), LrxErrorSuccess);
    EXPECT_STREQ(buffer, "API feature is not supported");

    std::memset(buffer, '#', sizeof(buffer));
    // With 28 bytes all characters fit but the terminator does not. The result is then no C
    // string, which is why it is read with an explicit length.
    EXPECT_EQ(LrxGetErrorInfo(-18, buffer, 28), LrxErrorMoreData);
    EXPECT_EQ(std::string(buffer, 28), "API feature is not supported");
    EXPECT_EQ(buffer[28], '#');
}

TEST(ApiErrorInfo, UnknownCodeGivesTerminatedTextAndAnError)
{
    // -19 and 1 lie just outside the known range. The extremes catch a lookup that computes with
    // the code before checking it: INT32_MIN has no positive counterpart in 32 bits.
    for (LrxErrorType code : {-19, 1, -1000, INT32_MIN, INT32_MAX}) {
        char buffer[40];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(LrxGetErrorInfo(code, buffer, sizeof(buffer)), LrxErrorInvalidParameter) << code;
        EXPECT_STREQ(buffer, "return code not found");
    }
    char small[8];
    std::memset(small, '#', sizeof(small));
    // The fallback text is cut differently from a known one: length 5 gives four characters and a
    // terminator, and the return value stays the same as for a full buffer.
    EXPECT_EQ(LrxGetErrorInfo(-19, small, 5), LrxErrorInvalidParameter);
    EXPECT_STREQ(small, "retu");
    EXPECT_EQ(small[5], '#');
}

TEST(ApiErrorInfo, NullOrEmptyBufferIsRefused)
{
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(LrxGetErrorInfo(0, nullptr, 10), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxGetErrorInfo(0, buffer, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(buffer[0], '#');
}

TEST(ApiInfo, VersionWord)
{
    uint32_t version = 0;
    EXPECT_EQ(LrxGetImageTransformVersion(&version), LrxErrorSuccess);
    EXPECT_EQ(version, 33619773u);
    EXPECT_EQ(LrxGetImageTransformVersion(nullptr), LrxErrorInvalidParameter);
}

TEST(ApiInfo, TechnoInfoReportsNoTechnology)
{
    LrxTechnoInfo info;
    // A non-zero start value proves that the zeros found below were written by the call.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(LrxGetTechnoInfo(&info), LrxErrorSuccess);
    for (uint8_t flag : info.Flags) {
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(LrxGetTechnoInfo(nullptr), LrxErrorInvalidParameter);
}

TEST(ApiInfo, InfoStringsAreTerminatedAndCut)
{
    struct Case
    {
        uint32_t type;
        uint32_t length;
        // A cut text is still terminated and still counts as success, unlike in LrxGetErrorInfo:
        // length 4 leaves "Rel", 8 just holds "Release", and 1 leaves only the terminator. Type 7
        // has no text and gives an empty string.
        const char* expected;
    } cases[] = {
        {0, 64, "Release X86"}, {1, 64, "X86"},    {2, 64, "Release"}, {7, 64, ""},
        {0, 4, "Rel"},          {2, 8, "Release"}, {2, 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(LrxGetApiInfoString(c.type, buffer, c.length), LrxErrorSuccess);
        EXPECT_STREQ(buffer, c.expected) << c.type << " " << c.length;
    }
    char untouched[2] = {'#', '#'};
    // Length 0 succeeds here and writes nothing, while LrxGetErrorInfo refuses it.
    EXPECT_EQ(LrxGetApiInfoString(0, untouched, 0), LrxErrorSuccess);
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(LrxGetApiInfoString(0, nullptr, 10), LrxErrorInvalidParameter);
}

LrxTransformInfo Filled()
{
    LrxTransformInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    return info;
}

TEST(ApiParameters, SettersWriteOnlyTheirWords)
{
    LrxTransformInfo info = Filled();
    EXPECT_EQ(LrxSetDebayerMode(9, &info), LrxErrorSuccess);
    EXPECT_EQ(info.TransformType, 1u);
    EXPECT_EQ(info.Parameter.DebayerMode, 9u);
    // Stays valid for the later checks, because info is assigned to and remains the same object.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&info);
    // The type word takes bytes 0 to 3 and the mode bytes 4 to 7; the rest of the parameter area
    // must keep its marker.
    for (size_t i = 8; i < sizeof(info); ++i) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
    }

    info = Filled();
    EXPECT_EQ(LrxSetGammaCorrection(2.2f, &info), LrxErrorSuccess);
    EXPECT_EQ(info.TransformType, 3u);
    EXPECT_EQ(info.Parameter.Gamma, 2.2f);
    EXPECT_EQ(bytes[8], 0xAB);

    info = Filled();
    // Nine different values, so an exchanged or dropped element shows up. They fill the whole
    // parameter area and leave no tail to check.
    const float matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5f};
    EXPECT_EQ(LrxSetColorCorrectionMatrix3x3(matrix, &info), LrxErrorSuccess);
    EXPECT_EQ(info.TransformType, 2u);
    EXPECT_EQ(std::memcmp(info.Parameter.Matrix, matrix, sizeof(matrix)), 0);
}

TEST(ApiParameters, NullPointersLeaveTheRecordUntouched)
{
    const LrxTransformInfo before = Filled();
    LrxTransformInfo info = before;
    const float matrix[9] = {};
    EXPECT_EQ(LrxSetColorCorrectionMatrix3x3(nullptr, &info), LrxErrorInvalidParameter);
    // Comparing the whole record shows that the null check comes before the type word is written.
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
    EXPECT_EQ(LrxSetColorCorrectionMatrix3x3(matrix, nullptr), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxSetDebayerMode(0, nullptr), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxSetGammaCorrection(1.0f, nullptr), LrxErrorInvalidParameter);
}

} // namespace
