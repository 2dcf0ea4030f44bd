#include "CppIdentifiers.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace CppIdentifiers;

TEST(IdentifierRule, TurnsTextsIntoIdentifiers)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Cam X-1Camera", "Cam_X_1Camera"},
        {"3D cam", "I3D_cam"},
        {"Kamera-\xC3\x84", "Kamera_\xC3\x84"},
        {"Width", "Width"},
        {"", ""},
        {"a..b", "a__b"},
        {"class", "class_"},
        {"not", "not_"},
        // A keyword of the compilers' default GNU mode.
        {"typeof", "typeof_"},
        {"9", "I9"},
        {"_x", "_x"},
        {"Gain\n// evil", "Gain____evil"},
        // Only what an identifier may hold (XID_Start, XID_Continue), walked by code point and
        // composed (NFC) as compilers require.
        {"Cam\xC2\xB2" "Camera", "Cam_Camera"},
        {"Gain\xC2\xBD" "Camera", "Gain_Camera"},
        {"\xD9\xA3" "D_camCamera", "I\xD9\xA3" "D_camCamera"},
        {"x\xD9\xA3", "x\xD9\xA3"},
        {"\xF0\x9F\x98\x80" "x", "_x"},
        {"\xF0\x9D\x90\x80" "x", "\xF0\x9D\x90\x80" "x"},
        {"Kamera-A\xCC\x88", "Kamera_\xC3\x84"},
        {"\xCC\x81x", "\xC3\x8Dx"},
        {"\xC7\x83", "_"},
        {"a\xE0\xA1\xB0", "a_"},
    };
    for (const Case& c : cases) {
        QStringList log;
        const QString input = QString::fromUtf8(c.input);
        const QString result = ValidIdentifier(input, [&](const QString& line) { log << line; });
        EXPECT_EQ(result.toStdString(), c.expected) << c.input;
        if (result == input) {
            EXPECT_TRUE(log.isEmpty()) << c.input;
        } else {
            ASSERT_EQ(log.size(), 1) << c.input;
            EXPECT_EQ(log[0], "Info: '" + input + "' is not a valid C++ identifier -> changed to '" + result + "'!");
        }
    }
}

// A run of combining marks (code points that compose onto the one before, or whose decomposition
// begins with such) keeps its first 30; each further one becomes "_". Composing a longer run would
// take time that grows with the square of its length.
TEST(IdentifierRule, RunsOfCombiningMarksAreCutAfterThirty)
{
    const QString graveBelow(QChar(0x0316));
    const QString tibetanII(QChar(0x0F73));  // no class of its own; decomposes into two marks
    const QString tibetanAA(QChar(0x0F71)), tibetanI(QChar(0x0F72));
    struct Case
    {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"x" + graveBelow.repeated(30), "x" + graveBelow.repeated(30)},
        {"x" + graveBelow.repeated(33) + "y", "x" + graveBelow.repeated(30) + "___y"},
        {"x" + graveBelow.repeated(30) + "y" + graveBelow.repeated(31),
         "x" + graveBelow.repeated(30) + "y" + graveBelow.repeated(30) + "_"},
        {"x" + tibetanII.repeated(31), "x" + tibetanAA.repeated(30) + tibetanI.repeated(30) + "_"},
        {"x" + graveBelow.repeated(20) + tibetanII.repeated(11),
         "x" + tibetanAA.repeated(10) + tibetanI.repeated(10) + graveBelow.repeated(20) + "_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidIdentifier(c.input, {}).toStdString(), c.expected.toStdString()) << c.input.size();
}

TEST(IdentifierRule, LiteralsHoldExactlyTheBytes)
{
    EXPECT_EQ(StringLiteral("Width"), "\"Width\"");
    EXPECT_EQ(StringLiteral("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(StringLiteral(std::string("x\n1\0", 4)), "\"x\\0121\\000\"");
    EXPECT_EQ(StringLiteral("??="), "\"\\077\\077=\"");
}

TEST(IdentifierRule, CommentsCannotEndOrContinue)
{
    EXPECT_EQ(CommentText("Image Format"), "Image Format");
    EXPECT_EQ(CommentText("A\nint x;"), "Aint x;");
    EXPECT_EQ(CommentText("trail\\"), "trail");
    EXPECT_EQ(CommentText("trail\\ \\\t"), "trail");
    EXPECT_EQ(CommentText(QString::fromUtf8("a\xE2\x80\xA8" "b")), "ab");
}
