// Trace lines against a golden file. Addresses differ per run: the golden file names them
// {a}, {b}, ... and the test puts the real values in.
#include "CallTrace.h"
#include "llk/AutoreleasePool.h"
#include "llk/LogFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string and no error, so a missing golden file or
// trace shows up as a mismatch in the final comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Formats with the C library's own "%p", so the pointers in the trace must be printed in the same
// form to match.
std::string Address(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The message of every line, without the time stamp "YYYY-MM-DD hh:mm:ss.mmm " and the level.
std::string Messages(const std::string& log)
{
    std::istringstream lines(log);
    std::string line;
    std::string out;
    while (std::getline(lines, line)) {
        // These are EXPECTs because the ASSERT macros return without a value and cannot be used in
        // a function that returns one.
        EXPECT_GE(line.size(), 25u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[19], '.');
        // The time stamp fills columns 0 to 22. With an empty level text, the separators before
        // and after it meet at columns 23 and 24, and the message starts at 25.
        EXPECT_EQ(line.substr(23, 2), "  ") << "trace lines carry an empty level text";
        out += line.substr(25) + "\n";
    }
    return out;
}

TEST(CallTrace, LinesMatchTheGoldenFile)
{
    // A writable array, since mkdtemp puts the generated name in place of the X's.
    char dir[] = "/tmp/lrxc-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/trace.log";
    int64_t min = -5;
    double gain = 2.5;
    LrxBool flag = 1;
    uint32_t found = 7;
    LrxHandle camera = 0x5000000000000001ull;
    const char* entry = "Mono8";
    // Holds conversion specifiers: a trace that used the caller's text as its format string would
    // look for arguments that are not there.
    char text[] = "%s%n";
    const char one[] = "A";
    const char empty[] = "";
    {
        llk::cAutoreleasePool pool;
        llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
        ASSERT_NE(log, nullptr);
        {
            lrx::cCallTrace t(log, "LrxFeatureIntRangeQuery");
            t.InHandle("handle", 0x1000000000000001ull);
            t.InText("name", one);
            t.Result(0);
            t.OutInt64("min", nullptr);
            t.OutInt64("max", &min);
        }
        {
            lrx::cCallTrace t(log, "LrxCamerasList");
            t.InUInt32("listLength", 4294967295u);
            t.InUInt32Pointer("numFound", &found);
            t.InText("idString", nullptr);
            t.InText("value", empty);
            t.InText("value", text);
            // A failing result is still followed by an out value, so the trace of a failed call is
            // covered too.
            t.Result(-9);
            t.OutUInt32("numFound", &found);
        }
        {
            lrx::cCallTrace t(log, "LrxMisc");
            t.InUInt64("address", 0x1234);
            t.InInt64("value", -1);
            t.InDouble("value", 0.5);
            t.InBool("value", 1);
            t.InPointer("frame", nullptr);
            t.Result(0);
            t.OutHandle("cameraHandle", &camera);
            t.OutHandle("cameraHandle", nullptr);
            t.OutDouble("value", &gain);
            t.OutDouble("value", nullptr);
            t.OutBool("isDone", &flag);
            t.OutBool("isDone", nullptr);
            t.OutUInt64("intVal", nullptr);
            t.OutTextPointer("value", &entry);
            t.OutTextPointer("value", nullptr);
            t.OutText("buffer", text);
        }
        // A temporary that ends with this statement, while the pool and the log are still there.
        lrx::cCallTrace(log, "LrxStartup", false).Result(-2);
    }
    std::string expected = ReadFile(GOLDEN_DIR "/CallTrace.txt");
    // The closing brace is part of each name, so "{entry}" does not match inside "{entryText}".
    // The first is the address of the pointer variable, the second that of the text it points to.
    const std::map<std::string, const void*> addresses = {
        {"{min}", &min}, {"{found}", &found}, {"{text}", text}, {"{camera}", &camera},
        {"{gain}", &gain}, {"{flag}", &flag}, {"{entry}", &entry}, {"{entryText}", entry}, {"{one}", one}, {"{empty}", empty}};
    // Each search starts from the beginning again; it ends because the inserted addresses contain
    // no braced name.
    for (const auto& [name, pointer] : addresses)
        for (size_t at; (at = expected.find(name)) != std::string::npos;)
            expected.replace(at, name.size(), Address(pointer));
    EXPECT_EQ(Messages(ReadFile(path)), expected);
    // Reached after a mismatch as well, because the comparison above is an EXPECT.
    std::filesystem::remove_all(dir);
}

} // namespace
