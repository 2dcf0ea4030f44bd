/*
 * Lists a temporary directory through cDirectory and compares the names with the files created
 * beforehand. NextEntry hands out one name per call, filtered by an optional suffix, and returns
 * null at the end, after which Rewind starts over. A separate test covers EndsWith, which returns
 * its result in the manner of strcmp.
 */
#include "llk/Directory.h"

#include "TempDir.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

class Directory : public ::testing::Test
{
protected:
    llk::cAutoreleasePool mPool;
    llk::test::TempDir mDir;

    void SetUp() override
    {
        ASSERT_TRUE(mDir.ok());
        // The names probe the edges of matching: "dcti" lacks the dot, ".cti" is nothing but the
        // suffix, "e.CTI" differs in case and "cti" is shorter than ".cti".
        for (const char* name : {"a.cti", "b.txt", "c.cti", "dcti", ".cti", "e.CTI", "cti"})
            std::ofstream(mDir / name) << "x";
    }

    // Every name up to the end of the listing, in listing order.
    static std::vector<std::string> List(llk::cDirectory* directory, const char* suffix)
    {
        std::vector<std::string> names;
        // The limit keeps a listing that never reports its end from hanging the test.
        for (int i = 0; i < 100; ++i) {
            llk::cString* name = directory->NextEntry(suffix);
            if (!name)
                break;
            names.push_back(name->Text());
        }
        return names;
    }
};

TEST_F(Directory, SuffixFilters)
{
    struct Case
    {
        const char* suffix;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {".cti", {"a.cti", "c.cti", ".cti"}},
        {"cti", {"a.cti", "c.cti", "dcti", ".cti", "cti"}},
        {".CTI", {"e.CTI"}},
        {nullptr, {"a.cti", "b.txt", "c.cti", "dcti", ".cti", "e.CTI", "cti"}},
        {"", {"a.cti", "b.txt", "c.cti", "dcti", ".cti", "e.CTI", "cti"}},
        {"x.a.cti", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix ? c.suffix : "(null)");
        llk::cDirectory* directory = llk::cDirectory::New(mDir.path().c_str());
        ASSERT_NE(directory, nullptr);
        const std::vector<std::string> names = List(directory, c.suffix);
        // Directory order is not fixed, so names are compared as sets. A set hides duplicates,
        // which the size check then catches.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names);
        EXPECT_EQ(names.size(), c.names.size()); // each once; "." and ".." never
        EXPECT_EQ(directory->NextEntry(c.suffix), nullptr);
    }
}

TEST_F(Directory, RewindListsTheSameNamesAgain)
{
    llk::cDirectory* directory = llk::cDirectory::New(mDir.path().c_str());
    ASSERT_NE(directory, nullptr);
    const std::vector<std::string> first = List(directory, ".cti");
    EXPECT_EQ(directory->Rewind(), 0u);
    // Compared as vectors, so the order must repeat as well.
    EXPECT_EQ(List(directory, ".cti"), first);
}

TEST_F(Directory, MissingPathsAndFilesAreRefused)
{
    // A missing path, a regular file and a null path all give null instead of an object.
    EXPECT_EQ(llk::cDirectory::New((mDir / "missing").c_str()), nullptr);
    EXPECT_EQ(llk::cDirectory::New((mDir / "a.cti").c_str()), nullptr);
    EXPECT_EQ(llk::cDirectory::New(nullptr), nullptr);
    llk::cDirectory* directory = llk::cDirectory::New(mDir.path().c_str());
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->ClassCode(), 70u);
    EXPECT_STREQ(directory->ClassName(), "cDirectory");
}

TEST(EndsWith, ComparesTheLastCharacters)
{
    EXPECT_EQ(llk::EndsWith("file.cti", ".cti"), 0);
    // A text shorter than the suffix gives -1.
    EXPECT_EQ(llk::EndsWith("cti", ".cti"), -1);
    EXPECT_EQ(llk::EndsWith("", ""), 0);
    // The sign comes from the first differing character: 'A' sorts before 'i', and 'z' after it.
    EXPECT_LT(llk::EndsWith("file.ctA", ".cti"), 0);
    EXPECT_GT(llk::EndsWith("file.ctz", ".cti"), 0);
}

} // namespace
