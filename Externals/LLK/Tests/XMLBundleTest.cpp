/*
 * Tests cXMLBundle, which reads and writes the elements and attributes of an XML document by
 * slash-separated paths. Most tests write a small document to a private directory or start from an
 * empty one, change it through the typed setters, and check it through the getters or the saved
 * text. Getters answer false and leave the caller's variable alone when the text does not fit the
 * type, so many checks preset a value first. Loading and saving return 0 on success and other
 * codes for refusals. The last test shares one bundle between threads through a mutex.
 */
#include "llk/XMLBundle.h"

#include "TempDir.h"
#include "llk/AutoreleasePool.h"
#include "llk/Mutex.h"
#include "llk/String.h"

#include <cfloat>
#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A fresh fixture is built for each test. Members are destroyed in reverse order, so the directory
// goes first and the pool with the bundles after it.
class XMLBundle : public ::testing::Test
{
protected:
    llk::cAutoreleasePool mPool;
    llk::test::TempDir mDir;

    // A fatal failure in SetUp keeps the test body from running, so no test writes below an empty
    // path.
    void SetUp() override { ASSERT_TRUE(mDir.ok()); }

    llk::cXMLBundle* FromText(const std::string& text, const char* name = "bundle.xml")
    {
        const std::string path = mDir / name;
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before New reads it. Its result is null if the text is refused, and some tests
        // expect just that.
        std::ofstream(path) << text;
        return llk::cXMLBundle::New(path.c_str(), nullptr);
    }

    // Saves and reads the file back whole, so that tests can look for exact markup, indentation
    // included.
    std::string Saved(llk::cXMLBundle* bundle)
    {
        const std::string path = mDir / "saved.xml";
        EXPECT_EQ(bundle->Save(path.c_str()), 0u);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(XMLBundle, RoundTripThroughAFile)
{
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->ClassCode(), 72u);
    EXPECT_STREQ(bundle->ClassName(), "cXMLBundle");
    // The characters < & and \" have a meaning in XML, so they must be escaped on saving and come
    // back as they were.
    ASSERT_TRUE(bundle->SetText("Root/Text", "a < b & \"c\""));
    ASSERT_TRUE(bundle->SetString("Root/String", llk::cString::New("string")));
    ASSERT_TRUE(bundle->SetBool("Root/Yes", true));
    ASSERT_TRUE(bundle->SetBool("Root/No", false));
    // The integers sit at the ends of their types, where a detour through a narrower or wrongly
    // signed type would change them.
    ASSERT_TRUE(bundle->SetInt32("Root/I32", INT32_MIN));
    ASSERT_TRUE(bundle->SetUInt32("Root/U32", UINT32_MAX));
    ASSERT_TRUE(bundle->SetInt64("Root/I64", INT64_MIN));
    ASSERT_TRUE(bundle->SetUInt64("Root/U64", UINT64_MAX));
    // 1.5, like -0.25 and 12345.5 below, is exact in binary, so the values read back can be
    // compared for equality.
    ASSERT_TRUE(bundle->SetFloat("Root/Float", 1.5f));
    // Written out in plain decimal digits this number has 309 of them, far more than a small
    // buffer would take.
    ASSERT_TRUE(bundle->SetDouble("Root/Double", -DBL_MAX));
    ASSERT_TRUE(bundle->SetAttributeText("Root/Attr", "text", "x'y"));
    ASSERT_TRUE(bundle->SetAttributeString("Root/Attr", "string", llk::cString::New("s")));
    ASSERT_TRUE(bundle->SetAttributeBool("Root/Attr", "bool", true));
    ASSERT_TRUE(bundle->SetAttributeInt32("Root/Attr", "i32", -7));
    ASSERT_TRUE(bundle->SetAttributeUInt32("Root/Attr", "u32", 7));
    ASSERT_TRUE(bundle->SetAttributeInt64("Root/Attr", "i64", -(1LL << 40)));
    // 2 to the 63rd is one more than INT64_MAX, so it survives only if read as unsigned.
    ASSERT_TRUE(bundle->SetAttributeUInt64("Root/Attr", "u64", 1ULL << 63));
    ASSERT_TRUE(bundle->SetAttributeFloat("Root/Attr", "float", -0.25f));
    ASSERT_TRUE(bundle->SetAttributeDouble("Root/Attr", "double", 12345.5));

    const std::string path = mDir / "round.xml";
    ASSERT_EQ(bundle->Save(path.c_str()), 0u);
    llk::cXMLBundle* loaded = llk::cXMLBundle::New(path.c_str(), nullptr);
    ASSERT_NE(loaded, nullptr);

    llk::cString* text = nullptr;
    ASSERT_TRUE(loaded->GetString("Root/Text", &text));
    EXPECT_STREQ(text->Text(), "a < b & \"c\"");
    ASSERT_TRUE(loaded->GetString("Root/String", &text));
    EXPECT_STREQ(text->Text(), "string");
    // Both start as the opposite of what is expected, so a getter that reports success without
    // writing is caught.
    bool yes = false, no = true;
    EXPECT_TRUE(loaded->GetBool("Root/Yes", &yes));
    EXPECT_TRUE(loaded->GetBool("Root/No", &no));
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    EXPECT_TRUE(loaded->GetInt32("Root/I32", &i32));
    EXPECT_TRUE(loaded->GetUInt32("Root/U32", &u32));
    EXPECT_TRUE(loaded->GetInt64("Root/I64", &i64));
    EXPECT_TRUE(loaded->GetUInt64("Root/U64", &u64));
    EXPECT_TRUE(loaded->GetFloat("Root/Float", &f));
    EXPECT_TRUE(loaded->GetDouble("Root/Double", &d));
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(u32, UINT32_MAX);
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -DBL_MAX); // printed whole, never cut

    ASSERT_TRUE(loaded->GetAttributeString("Root/Attr", "text", &text));
    EXPECT_STREQ(text->Text(), "x'y");
    ASSERT_TRUE(loaded->GetAttributeString("Root/Attr", "string", &text));
    EXPECT_STREQ(text->Text(), "s");
    EXPECT_TRUE(loaded->GetAttributeBool("Root/Attr", "bool", &no));
    EXPECT_TRUE(no);
    // The variables still hold the element values from above, all different from the attributes,
    // so a getter that writes nothing shows up here too.
    EXPECT_TRUE(loaded->GetAttributeInt32("Root/Attr", "i32", &i32));
    EXPECT_TRUE(loaded->GetAttributeUInt32("Root/Attr", "u32", &u32));
    EXPECT_TRUE(loaded->GetAttributeInt64("Root/Attr", "i64", &i64));
    EXPECT_TRUE(loaded->GetAttributeUInt64("Root/Attr", "u64", &u64));
    EXPECT_TRUE(loaded->GetAttributeFloat("Root/Attr", "float", &f));
    EXPECT_TRUE(loaded->GetAttributeDouble("Root/Attr", "double", &d));
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(i64, -(1LL << 40));
    EXPECT_EQ(u64, 1ULL << 63);
    EXPECT_EQ(f, -0.25f);
    EXPECT_EQ(d, 12345.5);

    EXPECT_NE(Saved(loaded).find("<?xml version=\"1.0\" standalone=\"yes\" ?>"), std::string::npos);
}

TEST_F(XMLBundle, NumbersInHexadecimalAndRefusedTexts)
{
    // 0x40 is 64. Over is 4294967296, one more than a uint32_t can hold, and 1e2 is a number but
    // not an integer in digits.
    llk::cXMLBundle* bundle = FromText("<Settings><Scheduler><Timeout>0x40</Timeout><Exp>1e2</Exp>"
                                       "<Big>0xFFFFFFFFFFFFFFFF</Big><Neg>-1</Neg>"
                                       "<Over>4294967296</Over><Empty></Empty><Word>ten</Word></Scheduler>"
                                       "</Settings>");
    ASSERT_NE(bundle, nullptr);
    uint32_t u32 = 0;
    EXPECT_TRUE(bundle->GetUInt32("Settings/Scheduler/Timeout", &u32));
    EXPECT_EQ(u32, 64u);
    uint64_t u64 = 0;
    EXPECT_TRUE(bundle->GetUInt64("Settings/Scheduler/Big", &u64));
    EXPECT_EQ(u64, UINT64_MAX);
    int64_t i64 = 0;
    EXPECT_TRUE(bundle->GetInt64("Settings/Scheduler/Timeout", &i64));
    EXPECT_EQ(i64, 64);
    // The same -1 is fine as a signed number here and refused as an unsigned one in the loop
    // below.
    int32_t i32 = 0;
    EXPECT_TRUE(bundle->GetInt32("Settings/Scheduler/Neg", &i32));
    EXPECT_EQ(i32, -1);

    // Texts that are not wholly a number of the type leave the default in place.
    for (const char* key : {"Exp", "Neg", "Over", "Empty", "Word", "Missing"}) {
        // Adds the key to the message of a failure inside the loop.
        SCOPED_TRACE(key);
        uint32_t value = 150;
        EXPECT_FALSE(bundle->GetUInt32((std::string("Settings/Scheduler/") + key).c_str(), &value));
        EXPECT_EQ(value, 150u);
    }
}

TEST_F(XMLBundle, BooleanSpellings)
{
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
    ASSERT_NE(bundle, nullptr);
    // The field value has a meaning only where accepted is true.
    struct Case
    {
        const char* text;
        bool accepted;
        bool value;
    };
    // Just four spellings count: true and false, each in lower case or with a capital first
    // letter. Other capitals, digits, surrounding spaces and longer words are refused.
    const Case cases[] = {{"True", true, true},    {"true", true, true},     {"False", true, false},
                          {"false", true, false},  {"TRUE", false, false},   {"1", false, false},
                          {"0", false, false},     {"yes", false, false},    {" true", false, false},
                          {"true ", false, false}, {"Truest", false, false}, {"f", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(bundle->SetText("Settings/Flag", c.text));
        ASSERT_TRUE(bundle->SetAttributeText("Settings/Flag", "on", c.text));
        // Both presets are needed: with false alone, a getter that wrote false on refusal would
        // look as if it had left the variable untouched.
        for (bool preset : {false, true}) {
            bool value = preset;
            EXPECT_EQ(bundle->GetBool("Settings/Flag", &value), c.accepted);
            EXPECT_EQ(value, c.accepted ? c.value : preset);
            value = preset;
            EXPECT_EQ(bundle->GetAttributeBool("Settings/Flag", "on", &value), c.accepted);
            EXPECT_EQ(value, c.accepted ? c.value : preset);
        }
    }
    ASSERT_TRUE(bundle->SetBool("Settings/Flag", true));
    llk::cString* text = nullptr;
    ASSERT_TRUE(bundle->GetString("Settings/Flag", &text));
    // The setter writes the capitalised form, one of the spellings the getter accepts.
    EXPECT_STREQ(text->Text(), "True");
    ASSERT_TRUE(bundle->SetBool("Settings/Flag", false));
    ASSERT_TRUE(bundle->GetString("Settings/Flag", &text));
    EXPECT_STREQ(text->Text(), "False");
}

TEST_F(XMLBundle, SettersCreateMissingPaths)
{
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->HasKey("A", nullptr));
    // One call makes all three levels, A, B and C.
    ASSERT_TRUE(bundle->SetUInt32("A/B/C", 5));
    EXPECT_TRUE(bundle->HasKey("A", nullptr));
    EXPECT_TRUE(bundle->HasKey("A/B", nullptr));
    // A single slash at the end is ignored, whereas the empty segments further down are refused.
    EXPECT_TRUE(bundle->HasKey("A/B/", nullptr));
    llk::cString* text = nullptr;
    ASSERT_TRUE(bundle->GetString("A/B/C", &text));
    EXPECT_STREQ(text->Text(), "5");
    ASSERT_TRUE(bundle->SetUInt32("A/B/D", 6));
    ASSERT_TRUE(bundle->SetAttributeInt32("A/E", "n", -1));
    // Shows the layout of the saved text: four spaces for each level, children in the order they
    // were made, and an element without content closed in its own tag.
    EXPECT_NE(
        Saved(bundle).find("<A>\n    <B>\n        <C>5</C>\n        <D>6</D>\n    </B>\n    <E n=\"-1\" />"),
        std::string::npos);

    // One root element only: a path under another root is refused.
    EXPECT_FALSE(bundle->SetText("Other/X", "1"));
    EXPECT_FALSE(bundle->HasKey("Other", nullptr));

    // Empty paths and segments name nothing, for reading and writing alike.
    for (const char* path : {"", "/", "/A", "A//B", "A/B//C", "//"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(bundle->HasKey(path, nullptr));
        EXPECT_FALSE(bundle->SetText(path, "x"));
    }
    // A exists, so G could have been made before the empty segment was met. The path must be
    // checked as a whole first, as the next check shows.
    EXPECT_FALSE(bundle->SetText("A/G//H", "x"));
    EXPECT_FALSE(bundle->HasKey("A/G", nullptr)); // nothing made on the way
    EXPECT_FALSE(bundle->SetText(nullptr, "x"));
    EXPECT_FALSE(bundle->SetText("A/F", nullptr));
}

TEST_F(XMLBundle, SetTextReplacesChildren)
{
    llk::cXMLBundle* bundle = FromText("<Settings><Log><Enable>true</Enable><Append>true</Append>"
                                       "<FileName>x.log</FileName></Log></Settings>");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->HasKey("Settings/Log/Enable", nullptr));
    // The text takes the place of everything inside the element, so the three settings go with it.
    ASSERT_TRUE(bundle->SetText("Settings/Log", "off"));
    for (const char* key : {"Settings/Log/Enable", "Settings/Log/Append", "Settings/Log/FileName"})
        EXPECT_FALSE(bundle->HasKey(key, nullptr)) << key;
    llk::cString* text = nullptr;
    ASSERT_TRUE(bundle->GetString("Settings/Log", &text));
    EXPECT_STREQ(text->Text(), "off");
}

TEST_F(XMLBundle, OnlyElementsMatchPathSegments)
{
    // The name Log appears as a comment and as plain text before it appears as an element, and
    // Timeout appears only as a comment and as text. A search by the value of a node, whatever its
    // kind, would find the wrong ones.
    llk::cXMLBundle* bundle = FromText("<Settings><!--Log-->Log<Log><Enable>true</Enable></Log>"
                                       "<!--Timeout--><Scheduler>Timeout</Scheduler></Settings>");
    ASSERT_NE(bundle, nullptr);
    bool enable = false;
    EXPECT_TRUE(bundle->GetBool("Settings/Log/Enable", &enable));
    EXPECT_TRUE(enable);
    EXPECT_FALSE(bundle->HasKey("Settings/Timeout", nullptr));
    EXPECT_FALSE(bundle->HasKey("Settings/Scheduler/Timeout", nullptr));

    // Writing creates an element beside the comment and leaves the comment alone.
    ASSERT_TRUE(bundle->SetUInt32("Settings/Timeout", 20));
    uint32_t timeout = 0;
    EXPECT_TRUE(bundle->GetUInt32("Settings/Timeout", &timeout));
    EXPECT_EQ(timeout, 20u);
    const std::string saved = Saved(bundle);
    EXPECT_NE(saved.find("<!--Timeout-->"), std::string::npos);
    EXPECT_NE(saved.find("<Timeout>20</Timeout>"), std::string::npos);
}

TEST_F(XMLBundle, LongSegmentsNeverMatchAPrefix)
{
    // The longest segment allowed, and one character more to go just past the limit.
    const std::string longest(llk::cXMLBundle::kMaxSegment, 'n');
    const std::string tooLong = longest + "n";
    // Both names are really in the document, so a refusal below comes from the length and not from
    // a missing element.
    llk::cXMLBundle* bundle =
        FromText("<S><" + longest + ">1</" + longest + "><" + tooLong + ">2</" + tooLong + "></S>");
    ASSERT_NE(bundle, nullptr);
    uint32_t value = 0;
    EXPECT_TRUE(bundle->GetUInt32(("S/" + longest).c_str(), &value));
    EXPECT_EQ(value, 1u);
    value = 0;
    // If the name were cut to the limit, it would match the shorter element and yield 1. The value
    // has to stay 0.
    EXPECT_FALSE(bundle->GetUInt32(("S/" + tooLong).c_str(), &value));
    EXPECT_FALSE(bundle->GetUInt32(("S/" + tooLong + "extra").c_str(), &value));
    EXPECT_EQ(value, 0u);
    // Writing follows the same limit, whether the long segment ends the path or stands in the
    // middle.
    EXPECT_FALSE(bundle->SetUInt32(("S/" + tooLong).c_str(), 3));
    EXPECT_FALSE(bundle->SetUInt32(("S/" + tooLong + "/x").c_str(), 3));
}

TEST_F(XMLBundle, FirstOfTwoElementsIsReadAndWritten)
{
    llk::cXMLBundle* bundle = FromText(
        "<Settings><Scheduler><Concurrency><Min>2</Min><Min>3</Min></Concurrency></Scheduler></Settings>");
    ASSERT_NE(bundle, nullptr);
    uint32_t min = 0;
    EXPECT_TRUE(bundle->GetUInt32("Settings/Scheduler/Concurrency/Min", &min));
    EXPECT_EQ(min, 2u);
    // Writing goes to the same element that reading finds, and the second one keeps its 3.
    ASSERT_TRUE(bundle->SetUInt32("Settings/Scheduler/Concurrency/Min", 4));
    // The twelve spaces are three levels of four: Settings, Scheduler and Concurrency.
    EXPECT_NE(Saved(bundle).find("<Min>4</Min>\n            <Min>3</Min>"), std::string::npos);
}

TEST_F(XMLBundle, AttributesAndRemoval)
{
    llk::cXMLBundle* bundle = FromText("<Settings><Log level=\"2\"><Enable>true</Enable></Log></Settings>");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->HasKey("Settings/Log", nullptr));
    EXPECT_TRUE(bundle->HasKey("Settings/Log", "level"));
    EXPECT_FALSE(bundle->HasKey("Settings/Log", "depth"));
    ASSERT_TRUE(bundle->SetAttributeUInt32("Settings/Log", "level", 3));
    uint32_t level = 0;
    EXPECT_TRUE(bundle->GetAttributeUInt32("Settings/Log", "level", &level));
    EXPECT_EQ(level, 3u);

    // With an attribute name Remove takes that attribute and nothing else; with null it takes the
    // element and all it contains. False means that there was nothing to remove.
    EXPECT_FALSE(bundle->Remove("Settings/Log", "depth"));
    EXPECT_TRUE(bundle->Remove("Settings/Log", "level"));
    EXPECT_FALSE(bundle->HasKey("Settings/Log", "level"));
    EXPECT_TRUE(bundle->HasKey("Settings/Log/Enable", nullptr));
    EXPECT_TRUE(bundle->Remove("Settings/Log", nullptr));
    EXPECT_FALSE(bundle->HasKey("Settings/Log", nullptr));
    EXPECT_FALSE(bundle->Remove("Settings/Log", nullptr));
    // The parent stays, even with its last child gone.
    EXPECT_TRUE(bundle->HasKey("Settings", nullptr));
}

TEST_F(XMLBundle, EmptyAttributeNamesAreRefused)
{
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->SetAttributeText("A", "", "1"));
    EXPECT_FALSE(bundle->SetAttributeUInt32("A", "", 1));
    EXPECT_FALSE(bundle->SetAttributeBool("A", "", true));
    ASSERT_TRUE(bundle->SetAttributeText("A", "B", "2"));
    ASSERT_TRUE(bundle->SetAttributeText("A", "C", "3"));
    // The refused calls must not have left an attribute without a name.
    EXPECT_FALSE(bundle->HasKey("A", ""));
    uint32_t value = 0;
    // C is the second attribute, so finding its 3 shows that the lookup goes past the first.
    EXPECT_TRUE(bundle->GetAttributeUInt32("A", "C", &value));
    EXPECT_EQ(value, 3u);
}

TEST_F(XMLBundle, LoadFailuresKeepTheDocument)
{
    EXPECT_EQ(llk::cXMLBundle::New((mDir / "missing.xml").c_str(), nullptr), nullptr);
    // The Open element has no end tag, so New gives null. The file stays in the directory as
    // bad.xml and is used again below.
    EXPECT_EQ(FromText("<Settings><Open></Settings>", "bad.xml"), nullptr);
    EXPECT_EQ(FromText("", "empty.xml"), nullptr);

    llk::cXMLBundle* bundle = FromText("<Settings><Keep>1</Keep></Settings>");
    ASSERT_NE(bundle, nullptr);
    // A missing file has a code of its own, 5; a file that is there but cannot be taken, or a
    // directory, gives 7.
    EXPECT_EQ(bundle->Load((mDir / "missing.xml").c_str()), 5u);
    EXPECT_EQ(bundle->Load((mDir / "bad.xml").c_str()), 7u);
    EXPECT_EQ(bundle->Load(mDir.path().c_str()), 7u);

    // Nesting deep enough to exhaust the parser's stack is refused, not parsed.
    std::string deep;
    // The tags are balanced, so the text is well-formed, and its depth is the reason for the
    // refusal.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    std::ofstream(mDir / "deep.xml") << deep;
    EXPECT_EQ(bundle->Load((mDir / "deep.xml").c_str()), 7u);
    // TinyXML ends <?x> at its first '>': what follows is nested all the same.
    std::ofstream(mDir / "unknown.xml") << "<?x>" + deep;
    EXPECT_EQ(bundle->Load((mDir / "unknown.xml").c_str()), 7u);
    // Markup inside comments, CDATA and attribute values opens no element.
    std::string quoted = "<S a=\"/>\">";
    // Each round holds three things that look like open tags, a, b and d, so a scan that counted
    // them would reach a depth of 300. The value \"/>\" on the root must not be taken for the end
    // of its tag either.
    for (int i = 0; i < 100; ++i)
        quoted += "<!-- <a> --><![CDATA[<b>]]><c x='<d>'/>";
    quoted += "<Keep>2</Keep></S>";
    std::ofstream(mDir / "quoted.xml") << quoted;
    uint32_t keep = 0;
    // Read before the next load succeeds: after all the refusals the old document still answers
    // with 1.
    EXPECT_TRUE(bundle->GetUInt32("Settings/Keep", &keep));
    EXPECT_EQ(keep, 1u);
    EXPECT_EQ(bundle->Load((mDir / "quoted.xml").c_str()), 0u);
    // The root is now S and keep turns from 1 to 2, so the successful load has replaced the
    // document.
    EXPECT_TRUE(bundle->GetUInt32("S/Keep", &keep));
    EXPECT_EQ(keep, 2u);

    // Windows line ends read as plain ones.
    std::ofstream(mDir / "crlf.xml") << "<?xml version=\"1.0\" ?>\r\n<S>\r\n<T>x</T>\r\n</S>\r\n";
    EXPECT_EQ(bundle->Load((mDir / "crlf.xml").c_str()), 0u);
    llk::cString* text = nullptr;
    ASSERT_TRUE(bundle->GetString("S/T", &text));
    EXPECT_STREQ(text->Text(), "x");

    // Empties the bundle, after which the old root can no longer be found.
    EXPECT_EQ(bundle->Clear(), 0u);
    EXPECT_FALSE(bundle->HasKey("S", nullptr));
}

// The size is checked at open and again while reading, so a file that lies about its size or a
// device that never ends is not read without a limit either.
TEST_F(XMLBundle, FilesBeyondTheCapAndEndlessDevicesAreRefused)
{
    const std::string big = mDir / "big.xml";
    std::ofstream(big) << "<S><T>1</T></S>";
    // Grows the file to 67108865 bytes, one above 64 MiB, without writing them; the added part
    // reads as zeros.
    ASSERT_EQ(truncate(big.c_str(), (64 << 20) + 1), 0);
    std::string text;
    EXPECT_EQ(llk::ReadXmlText(big.c_str(), &text), 7u);
    // The device reports no size that would give it away and never comes to an end, so only the
    // count kept while reading can stop it.
    EXPECT_EQ(llk::ReadXmlText("/dev/zero", &text), 7u);
    llk::cXMLBundle* bundle = FromText("<Settings><Keep>1</Keep></Settings>");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->Load(big.c_str()), 7u);
    // Just below the cap is read.
    ASSERT_EQ(truncate(big.c_str(), 64 << 20), 0);
    // Exactly 64 MiB passes, so the limit itself is allowed. ReadXmlText only fetches the bytes,
    // and the zeros after the markup do not bother it.
    EXPECT_EQ(llk::ReadXmlText(big.c_str(), &text), 0u);
    EXPECT_EQ(text.size(), size_t(64) << 20);
}

TEST_F(XMLBundle, SaveNeverFollowsALink)
{
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(bundle->SetText("S/T", "x"));
    const std::string target = mDir / "target";
    const std::string link = mDir / "link.xml";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Followed, the link would have Save overwrite target. It is refused with 7 instead, the same
    // code as for a directory that does not exist.
    EXPECT_EQ(bundle->Save(link.c_str()), 7u);
    EXPECT_EQ(bundle->Save((mDir / "none/x.xml").c_str()), 7u);
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    // The file behind the link must be as it was before the attempt.
    EXPECT_EQ(kept, "keep");
}

TEST_F(XMLBundle, SharedBetweenThreadsWithALock)
{
    llk::cMutex* lock = llk::cMutex::New();
    ASSERT_NE(lock, nullptr);
    // The bundle is given the mutex here, and the threads below call it without any locking of
    // their own.
    llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(lock);
    ASSERT_NE(bundle, nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([bundle, t] {
            // Each thread has its own pool, for what the calls made on it may leave there.
            llk::cAutoreleasePool pool;
            const std::string key = "Settings/Thread" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // Every thread has its own element and attribute, so no value has two writers. All
                // of them hang on the one Settings element, though, so its lists of children and
                // attributes are what the threads contend for.
                bundle->SetInt32(key.c_str(), i);
                int32_t value = -1;
                bundle->GetInt32(key.c_str(), &value);
                // Stores what was just read back and not i itself, so a read that went wrong in
                // the last round would show in the attribute.
                bundle->SetAttributeInt32("Settings", ("a" + std::to_string(t)).c_str(), value);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        int32_t value = -1;
        EXPECT_TRUE(bundle->GetInt32(("Settings/Thread" + std::to_string(t)).c_str(), &value));
        // The last round writes 199, and after the joins nothing can change it any more.
        EXPECT_EQ(value, kRounds - 1);
        EXPECT_TRUE(bundle->GetAttributeInt32("Settings", ("a" + std::to_string(t)).c_str(), &value));
        EXPECT_EQ(value, kRounds - 1);
    }
}

} // namespace
