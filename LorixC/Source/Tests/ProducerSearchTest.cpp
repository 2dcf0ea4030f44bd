// Finding producer files: "./" first, then GENICAM_GENTL64_PATH. Scenarios that depend on the
// working directory and the environment run in a process of their own.
#include "ProducerSearch.h"

#include "GenTLRecord.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lrx::test {
namespace {

namespace fs = std::filesystem;

// Copies the split pieces into std strings so that whole results can be compared. A null list and
// an empty one both come back as an empty vector. Nothing is released here, so the caller keeps a
// cAutoreleasePool open around the call.
std::vector<std::string> Pieces(const char* text)
{
    std::vector<std::string> pieces;
    llk::cObjectList* list = SplitSearchPath(text);
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i)
        pieces.push_back(static_cast<llk::cString*>(list->ObjectAt(i))->Text());
    return pieces;
}

TEST(ProducerSearchTest, SplitSkipsEmptyPieces)
{
    llk::cAutoreleasePool pool;
    using tList = std::vector<std::string>;
    // Splitting at the three colons gives "/a", "", "/b" and ""; the two empty pieces are dropped
    // and the order stays.
    EXPECT_EQ(Pieces("/a::/b:"), (tList{"/a", "/b"}));
    EXPECT_EQ(Pieces("/only"), (tList{"/only"}));
    EXPECT_EQ(Pieces(":::"), tList{});
    EXPECT_EQ(Pieces(""), tList{});
    // Asked of SplitSearchPath directly, because Pieces would hide the difference between null and
    // an empty list.
    EXPECT_EQ(SplitSearchPath(nullptr), nullptr);
}

// The parent directory must exist, or no file appears and no error is reported. The stream is a
// temporary, so the file is written and closed on return. Its text is no loadable library: a
// search that lists it goes by the name alone.
void Touch(const fs::path& path)
{
    std::ofstream(path) << "not a library";
}

// The map's entries as "name=path" in insertion order.
std::string Entries(llk::cObjectMap* producers)
{
    std::string text;
    for (uint32_t i = 0; i < producers->Count(); ++i) {
        auto* record = static_cast<cGenTL*>(producers->ObjectAt(i));
        // The name is taken from the record's path, not from the map's key, so these texts do not
        // check the keys.
        text += fs::path(record->Path()->Text()).filename().string() + "=" + record->Path()->Text() + ";";
    }
    return text;
}

// Runs the scenario in a child process, in a fresh working directory, with the search path
// variable set to what `searchPath` makes of that directory. The scenario returns "" or a
// failure text.
void InOwnProcess(const std::function<std::string(const fs::path&)>& prepare,
                  const std::function<std::string(const fs::path&, llk::cObjectMap*)>& scenario)
{
    // In this style the child runs the test binary afresh up to the EXPECT_EXIT, so code before it
    // runs in both processes. The working directory and the variable change in the child only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/lorixc-search-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made || chdir(made) != 0)
                _exit(3);
            const fs::path directory = made;
            const std::string variable = prepare(directory);
            if (variable.empty())
                unsetenv(kProducerPathVariable);
            else
                setenv(kProducerPathVariable, variable.c_str(), 1);
            std::string failure;
            {
                llk::cAutoreleasePool pool;
                llk::cObjectMap* producers = llk::cObjectMap::New(4, llk::eMapMode::Key, 0.5f);
                char* value = llk::GetEnvironment(kProducerPathVariable);
                AddTransportLayersOfSearchPath(producers, value);
                std::free(value);
                failure = scenario(directory, producers);
            }
            fs::remove_all(directory);
            if (!failure.empty()) {
                // The expected exit code 0 decides the result; the empty pattern accepts any
                // output. This text only tells the reader which comparison failed, while code 3
                // means that the directory could not be set up.
                std::fprintf(stderr, "%s\n", failure.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Follows the scenarios' convention: an empty text is a pass.
std::string Expect(const std::string& got, const std::string& wanted)
{
    return got == wanted ? "" : "got " + got + ", wanted " + wanted;
}

TEST(ProducerSearchTest, WorkingDirectoryWinsForOneFileName)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::create_directories(root / "a");
            Touch(root / "p.cti");
            // Same file name as the one in the working directory: "./p.cti" is found first and
            // keeps the name, so this one must not be listed.
            Touch(root / "a/p.cti");
            Touch(root / "a/q.cti");
            Touch(root / "a/ignored.txt");
            return (root / "a").string();
        },
        [](const fs::path& root, llk::cObjectMap* producers) {
            return Expect(Entries(producers), "p.cti=./p.cti;q.cti=" + (root / "a/q.cti").string() + ";");
        });
}

TEST(ProducerSearchTest, EmptyEntriesOfTheVariableAreSkipped)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::create_directories(root / "a");
            fs::create_directories(root / "b");
            Touch(root / "a/x.cti");
            // The name x.cti is already taken by directory a, which stands earlier in the
            // variable; only y.cti is added from b.
            Touch(root / "b/x.cti");
            Touch(root / "b/y.cti");
            const std::string a = (root / "a").string();
            const std::string b = (root / "b").string();
            return a + "::" + b + ":";
        },
        [](const fs::path& root, llk::cObjectMap* producers) {
            return Expect(Entries(producers), "x.cti=" + (root / "a/x.cti").string() +
                                                  ";y.cti=" + (root / "b/y.cti").string() + ";");
        });
}

TEST(ProducerSearchTest, PathLongerThanTheBufferIsSkippedNotCut)
{
    InOwnProcess(
        [](const fs::path& root) {
            // Long enough that "directory/file" passes 255 characters while the directory fits.
            fs::path deep = root;
            // Each step adds 21 characters, a slash and 20 letters. A 25-character root grows to
            // 235 in ten steps.
            while (deep.string().size() < 215)
                deep /= std::string(20, 'd');
            fs::create_directories(deep);
            // With 235 characters, 256 - 235 gives 21 letters, and the whole path has 235 + 1 + 21
            // + 4 = 261. The short s.cti beside it comes to 241 and must still be found.
            const std::string longName(std::max<size_t>(8, 256 - deep.string().size()), 'n');
            Touch(deep / (longName + ".cti"));
            Touch(deep / "s.cti");
            // The scenario receives only the root, so the deep path reaches it through this file,
            // whose extension keeps it out of the search.
            std::ofstream(root / "deep.txt") << deep.string();
            return deep.string();
        },
        [](const fs::path& root, llk::cObjectMap* producers) {
            std::ifstream in(root / "deep.txt");
            std::string deep;
            std::getline(in, deep);
            // 1 + 5 stands for the slash and "s.cti". If even that path is too long, the test says
            // so instead of reporting a missing producer.
            if (deep.size() + 1 + 5 > kMaxProducerPath)
                return std::string("fixture directory too long");
            return Expect(Entries(producers), "s.cti=" + deep + "/s.cti;");
        });
}

TEST(ProducerSearchTest, NoProducersAndMissingDirectories)
{
    // The missing directory and the empty piece after the colon must both be passed over without
    // an entry.
    InOwnProcess([](const fs::path&) { return std::string("/nonexistent-lorix-dir:"); },
                 [](const fs::path&, llk::cObjectMap* producers) {
                     return producers->Count() == 0 ? "" : "unexpected " + Entries(producers);
                 });
}

TEST(ProducerSearchTest, FindFileInDirectoriesReportsThePathTried)
{
    llk::cAutoreleasePool pool;
    const fs::path directory = fs::path(::testing::TempDir()) / "lorixc-find";
    // The directory name is fixed, so one left by an earlier run is accepted here and its file
    // rewritten.
    fs::create_directories(directory);
    Touch(directory / "f.cti");
    const std::string text = "/nonexistent-lorix-dir:" + directory.string();
    llk::cString* path = nullptr;
    // The first directory does not exist, so the hit also shows that the search goes on to the
    // next one.
    EXPECT_TRUE(FindFileInDirectories(SplitSearchPath(text.c_str()), "f.cti", &path));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path->Text()), (directory / "f.cti").string());
    EXPECT_FALSE(FindFileInDirectories(SplitSearchPath(text.c_str()), "g.cti", &path));
    fs::remove_all(directory);
}

} // namespace
} // namespace lrx::test
