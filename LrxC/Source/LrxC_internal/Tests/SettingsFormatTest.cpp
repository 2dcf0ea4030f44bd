// The module settings document: the writer's call-order checks and number formats, the reader's
// validation messages, value conversions and module walk, and a round trip through a file.
#include "LrxError.h"
#include "SettingsErrors.h"
#include "SettingsTestSupport.h"
#include "SettingsXmlFileDomDeserializer.h"
#include "SettingsXmlFileSerializer.h"
#include "llk/AutoreleasePool.h"
#include "llk/LogFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace lrx::FeaturePersistence;
using settings_test::tLinesLogger;
using settings_test::tRecordingVisitor;
using settings_test::tTempDirectory;

// The default settings block, valid in itself, so a row that uses it fails or passes on its
// modules alone. It holds persist type 2, 5 iterations and logging level 1.
const char* const kSettings = R"(<SettingsStruct><PersistType Value="2"/><MaxIterations Value="5"/><LoggingLevel Value="1"/></SettingsStruct>)";

// Settings come before the body, which is the order the reader demands. Passing an empty settings
// text leaves the block out, and a test can then put kSettings into the body to get a wrong order.
std::string Document(const std::string& body, const std::string& settings = kSettings)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ModuleSettings>" + settings + body +
           "</ModuleSettings>\n";
}

// Wraps features in one transport layer with Id TL and Model M, so the calls recorded for it start
// with "TL TL M".
std::string Module(const std::string& content)
{
    return R"(<TransportLayer Id="TL" Model="M">)" + content + "</TransportLayer>";
}

// One row of the validation table: a whole document and what reading it must give.
struct tReaderCase
{
    // Printed when an expectation fails, to tell which row it was.
    const char* name;
    std::string text;
    // An empty text is not the same as null: it expects an error whose message is empty.
    const char* message; // null: accepted
};

class SettingsReader : public ::testing::Test
{
protected:
    // Each call puts its text under the same name, s.xml. The path string is a temporary that
    // lasts until the constructor returns, so the pointer is good for that call only.
    std::unique_ptr<SettingsXmlFileDomDeserializer> Open(const std::string& text)
    {
        return std::make_unique<SettingsXmlFileDomDeserializer>(&logger, dir.File("s.xml", text).c_str());
    }
    // The message of the format error the text raises at creation or while its first module is
    // visited; null when neither raises.
    std::string FormatError(const std::string& text, int32_t* code = nullptr)
    {
        // Creation and visit share one try block because a format error can come from either. An
        // exception that is not an LrxError passes through and fails the test.
        try {
            auto reader = Open(text);
            tRecordingVisitor visitor;
            reader->VisitCurrentModule(&visitor);
        } catch (const lrx::LrxError& error) {
            // Written only on an error, so the caller's starting value remains when the text is
            // accepted.
            if (code)
                *code = error.Code();
            // The mark keeps an error with an empty message apart from success: persist type 3
            // gives "!", while a good document gives "accepted".
            return std::string("!") + error.what();
        }
        return "accepted";
    }
    // Returns the visitor's calls for features placed in the standard transport layer. Errors are
    // not caught here, so the content must be valid.
    std::vector<std::string> Visit(const std::string& content)
    {
        auto reader = Open(Document(Module(content)));
        tRecordingVisitor visitor;
        reader->VisitCurrentModule(&visitor);
        return visitor.calls;
    }
    // Fixture members outlive the readers made in a test body, which matters for the logger
    // because its address is handed to every reader.
    tTempDirectory dir;
    tLinesLogger logger;
};

TEST_F(SettingsReader, ValidationMessages)
{
    // The smallest camera the reader accepts. Rows about settings use it as their body so that a
    // missing module cannot be what they fail on.
    const std::string local = R"(<CameraInfo Id="C" Model="M"><LocalDevice/></CameraInfo>)";
    // Messages are compared whole, so a change of wording in the reader must be made here too.
    // Several rows mark limits: 4294967296 is 2 to the power 32, one more than 32 unsigned bits
    // hold, and 9223372036854775808 is one above the largest 64-bit signed value. Settings numbers
    // tolerate text after the digits (" 1x" passes), but Int features do not ("12a" fails).
    // Streams may repeat, while a second transport layer or a second local device is a duplicate;
    // a local and a remote device in separate cameras are not.
    const std::vector<tReaderCase> cases = {
        {"root", "<Other>" + std::string(kSettings) + "</Other>", "root element <ModuleSettings> required"},
        {"module first", Document(local + kSettings, ""), "required <SettingsStruct> missing"},
        {"empty root", Document("", ""), "required <SettingsStruct> missing"},
        {"no module", Document(""), "no module info provided"},
        {"persist type 3", Document(local, R"(<SettingsStruct><PersistType Value="3"/><MaxIterations Value="5"/><LoggingLevel Value="1"/></SettingsStruct>)"), ""},
        {"log level 5", Document(local, R"(<SettingsStruct><PersistType Value="0"/><MaxIterations Value="5"/><LoggingLevel Value="5"/></SettingsStruct>)"), "invalid log level: 5"},
        {"max iterations 0", Document(local, R"(<SettingsStruct><PersistType Value="0"/><MaxIterations Value="0"/><LoggingLevel Value="0"/></SettingsStruct>)"), nullptr},
        {"log level without value", Document(local, R"(<SettingsStruct><PersistType Value="0"/><MaxIterations Value="5"/><LoggingLevel/></SettingsStruct>)"), "element <LoggingLevel> missing required attribute \"Value\""},
        {"value not a number", Document(local, R"(<SettingsStruct><PersistType Value="x"/><MaxIterations Value="5"/><LoggingLevel Value="1"/></SettingsStruct>)"), "element <PersistType> invalid value of attribute \"Value\""},
        {"number text after", Document(local, R"(<SettingsStruct><PersistType Value=" 1x"/><MaxIterations Value="5"/><LoggingLevel Value="1"/></SettingsStruct>)"), nullptr},
        {"max iterations beyond 32 bits", Document(local, R"(<SettingsStruct><PersistType Value="1"/><MaxIterations Value="4294967296"/><LoggingLevel Value="1"/></SettingsStruct>)"), "element <MaxIterations> invalid value of attribute \"Value\""},
        {"negative max iterations", Document(local, R"(<SettingsStruct><PersistType Value="1"/><MaxIterations Value="-1"/><LoggingLevel Value="1"/></SettingsStruct>)"), "element <MaxIterations> invalid value of attribute \"Value\""},
        {"duplicate setting", Document(local, R"(<SettingsStruct><PersistType Value="0"/><PersistType Value="0"/><MaxIterations Value="5"/><LoggingLevel Value="1"/></SettingsStruct>)"), "duplicate settings element <PersistType>"},
        {"missing setting", Document(local, R"(<SettingsStruct><PersistType Value="0"/><LoggingLevel Value="1"/></SettingsStruct>)"), "Not all of the required children of <SettingsStruct> are present; required children: <PersistType>, <MaxIterations> and <LoggingLevel>"},
        {"two transport layers", Document(R"(<TransportLayer Id="a" Model="b"/><TransportLayer Id="a" Model="b"/>)"), "duplicate module element <TransportLayer>"},
        {"two streams", Document(R"(<Stream Id="a"/><Stream Id="b"/>)"), nullptr},
        {"transport layer without model", Document(R"(<TransportLayer Id="a"/>)"), "not all required attributes present for <TransportLayer>"},
        {"interface without id", Document(R"(<Interface Type="1"/>)"), "required attribute not present or invalid for <Interface>"},
        {"interface type 11", Document(R"(<Interface Id="i" Type="11"/>)"), "Invalid value for interface type"},
        {"interface type missing", Document(R"(<Interface Id="i"/>)"), "element <Interface> missing required attribute \"Value\""},
        {"camera without devices", Document(R"(<CameraInfo Id="C" Model="M"><Other/></CameraInfo>)"), "<CameraInfo> element does not contain remote or local device info"},
        {"camera without model", Document(R"(<CameraInfo Id="C"><LocalDevice/></CameraInfo>)"), "not all required attributes present for <CameraInfo>"},
        {"second camera with remote", Document(local + R"(<CameraInfo Id="D" Model="M"><RemoteDevice/></CameraInfo>)"), nullptr},
        {"two local devices", Document(local + local), "duplicate module element <LocalDevice>"},
        {"stream without id", Document(R"(<Stream/>)"), "Required attribute Id missing from <Stream>"},
        {"unknown module element", Document(R"(<Other/><Stream Id="s"/>)"), nullptr},
        {"feature without type", Document(Module(R"(<Feature Name="a" Value="1"/>)")), "No all required attributes of element <Feature> are present"},
        {"bad type name", Document(Module(R"(<Feature Name="a" Value="1" Type="int"/>)")), "invalid type name: int"},
        {"command feature", Document(Module(R"(<Feature Name="a" Value="1" Type="Command"/>)")), "invalid feature data type: Command"},
        {"int with letters", Document(Module(R"(<Feature Name="a" Value="12a" Type="Int"/>)")), "element <Feature> invalid value of attribute \"Value\""},
        {"int overflow", Document(Module(R"(<Feature Name="a" Value="9223372036854775808" Type="Int"/>)")), "element <Feature> invalid value of attribute \"Value\""},
        {"int underflow", Document(Module(R"(<Feature Name="a" Value="-9223372036854775809" Type="Int"/>)")), "element <Feature> invalid value of attribute \"Value\""},
        {"int group overflow", Document(Module(R"(<SelectorGroup Name="a" Value="99999999999999999999" Type="Int"/>)")), "element <SelectorGroup> invalid value of attribute \"Value\""},
        {"bool 2", Document(Module(R"(<Feature Name="a" Value="2" Type="Bool"/>)")), "element <Feature> invalid value of attribute \"Value\""},
        {"bool group 2", Document(Module(R"(<SelectorGroup Name="a" Value="2" Type="Bool"/>)")), "element <SelectorGroup> invalid value of attribute \"Value\""},
        {"float not a number", Document(Module(R"(<Feature Name="a" Value="x" Type="Float"/>)")), "element <Feature> invalid value of attribute \"Value\""},
        {"float group", Document(Module(R"(<SelectorGroup Name="a" Value="1" Type="Float"/>)")), "invalid selector data type: Float"},
        {"string group", Document(Module(R"(<SelectorGroup Name="a" Value="1" Type="String"/>)")), "invalid selector data type: String"},
        {"group without value", Document(Module(R"(<SelectorGroup Name="a" Type="Enum"/>)")), "No all required attributes of element <SelectorGroup> are present"},
        {"ignored without type", Document(Module(R"(<IgnoredFeature Name="a"/>)")), "No all required attributes of element <IgnoredFeature> are present"},
        {"ignored bad type", Document(Module(R"(<IgnoredFeature Name="a" Type="x"/>)")), "invalid type name: x"},
    };
    for (const auto& c : cases) {
        // Reset for each row, so a code left by an earlier row cannot satisfy the check below.
        int32_t code = 0;
        const std::string result = FormatError(c.text, &code);
        if (!c.message) {
            EXPECT_EQ(result, "accepted") << c.name;
        } else {
            EXPECT_EQ(result, std::string("!") + c.message) << c.name;
            // Every format error in the table carries the same code, 103; only the message tells
            // them apart.
            EXPECT_EQ(code, 103) << c.name;
        }
    }
}

TEST_F(SettingsReader, UnexpectedSettingsElementIsOnlyAWarning)
{
    // Must be set before Open, because the reader is dropped at once and the warning can only be
    // logged while it is being created.
    logger.level = 3;
    Open(Document(R"(<Stream Id="s"/>)", R"(<SettingsStruct><PersistType Value="0"/><Extra/><MaxIterations Value="7"/><LoggingLevel Value="1"/></SettingsStruct>)"));
    // The expected line begins with 3, the level set above. The unknown element stands between two
    // required ones, and the required ones after it must still be found for creation to succeed.
    EXPECT_EQ(logger.Count("3 unexpected element in <SettingsStruct>: <Extra>"), 1u);
}

TEST_F(SettingsReader, FilesThatCannotBeReadOrParsedAreFileErrors)
{
    EXPECT_THROW(SettingsXmlFileDomDeserializer(&logger, (dir.path + "/missing.xml").c_str()), FileError);
    // The path of a directory exists but cannot be read as a file, which must give the same error
    // type as a missing file.
    EXPECT_THROW(SettingsXmlFileDomDeserializer(&logger, dir.path.c_str()), FileError);
    // Both elements are left open, so this fails as XML before any rule about settings applies.
    EXPECT_THROW(Open("<ModuleSettings><SettingsStruct>"), FileError);
    // 100000 nested open tags, 300000 characters in all. A parser that recursed once per level
    // without a limit could run out of stack here instead of raising an error.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_THROW(Open(deep), FileError);
}

TEST_F(SettingsReader, ValueConversions)
{
    // Each pair is an element and the one call it must cause. Boolean words are matched whatever
    // their case, an empty Int reads as 0 and leading blanks are skipped. A Float stops at the
    // first text that is not part of the number, so "1.5e3 units" gives 1500. An empty expectation
    // means the element is passed over without a call.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(<Feature Name="b" Value="TRUE" Type="Bool"/>)", "B b 1"},
        {R"(<Feature Name="b" Value="yes" Type="Bool"/>)", "B b 1"},
        {R"(<Feature Name="b" Value="1" Type="Bool"/>)", "B b 1"},
        {R"(<Feature Name="b" Value="No" Type="Bool"/>)", "B b 0"},
        {R"(<Feature Name="b" Value="false" Type="Bool"/>)", "B b 0"},
        {R"(<Feature Name="i" Value="" Type="Int"/>)", "I i 0"},
        {R"(<Feature Name="i" Value=" -42" Type="Int"/>)", "I i -42"},
        {R"(<Feature Name="i" Value="-9223372036854775808" Type="Int"/>)", "I i -9223372036854775808"},
        {R"(<Feature Name="i" Value="9223372036854775807" Type="Int"/>)", "I i 9223372036854775807"},
        {R"(<Feature Name="f" Value="1.5e3 units" Type="Float"/>)", "F f 1500"},
        {R"(<Feature Name="e" Value="On" Type="Enum"/>)", "E e On"},
        {R"(<Feature Name="s" Value="a &amp; &lt;b&gt;" Type="String"/>)", "S s a & <b>"},
        {R"(<IgnoredFeature Name="x" Type="Raw"/>)", "X x 7"},
        {R"(<Other Name="x"/>)", ""},
    };
    for (const auto& [content, expected] : cases) {
        const auto calls = Visit(content);
        // The module's own start and end calls surround the expected one. An empty expectation
        // must not add an empty string, which would never match.
        const std::vector<std::string> want =
            expected.empty() ? std::vector<std::string>{"TL TL M", "END"}
                             : std::vector<std::string>{"TL TL M", expected, "END"};
        EXPECT_EQ(calls, want) << content;
    }
}

TEST_F(SettingsReader, GroupsNestAndRefusedGroupsArePassedOver)
{
    // Group A holds group B, which holds feature f; group C is a sibling of A with its own feature
    // g.
    const std::string content = R"(<SelectorGroup Name="A" Type="Enum" Value="x"><SelectorGroup Name="B" Type="Int" Value="3"><Feature Name="f" Type="Int" Value="1"/></SelectorGroup></SelectorGroup><SelectorGroup Name="C" Type="Bool" Value="true"><Feature Name="g" Type="Int" Value="2"/></SelectorGroup>)";
    // Each "G-" closes the innermost open group, so the two in a row after f end B and then A,
    // before C starts.
    EXPECT_EQ(Visit(content), (std::vector<std::string>{"TL TL M", "GE A x", "GI B 3", "I f 1", "G-", "G-", "GB C 1",
                                                         "I g 2", "G-", "END"}));
    auto reader = Open(Document(Module(content)));
    tRecordingVisitor refusing;
    // The visitor now turns down each group it is offered.
    refusing.wantGroups = false;
    reader->VisitCurrentModule(&refusing);
    // A refused group is still announced, but its contents and its closing call are left out. B
    // therefore never appears, being inside A, while its sibling C is still offered.
    EXPECT_EQ(refusing.calls, (std::vector<std::string>{"TL TL M", "GE A x", "GB C 1", "END"}));
}

TEST_F(SettingsReader, WalksModulesInDocumentOrder)
{
    // Two cameras, one with a local and one with a remote device, stand among streams, an
    // interface and the unknown elements <Unknown> and <X>, which must leave no trace in the walk
    // or the calls.
    auto reader = Open(Document(R"(<Stream Id="s1"><Feature Name="a" Type="Int" Value="1"/></Stream><Unknown/>)"
                                R"(<CameraInfo Id="C" Model="M"><LocalDevice><Feature Name="l" Type="Int" Value="1"/></LocalDevice><X/></CameraInfo>)"
                                R"(<Interface Id="I" Type="7"/><CameraInfo Id="D" Model="N"><RemoteDevice/></CameraInfo><Stream Id="s2"/>)",
                                R"(<SettingsStruct><PersistType Value="0"/><MaxIterations Value="9"/><LoggingLevel Value="1"/></SettingsStruct>)"));
    EXPECT_EQ(reader->MaxIterations(), 9u);
    // The mask is 2 + 4 + 8 + 16 = 30. It has four bits although the walk below shows only the
    // kind numbers 2, 3 and 4, so it cannot be read as one bit per kind number. The second stream
    // adds no bit.
    EXPECT_EQ(reader->ModuleKinds(), 2u | 4u | 8u | 16u);
    std::vector<std::string> walk;
    tRecordingVisitor visitor;
    // The second pass proves that FirstModule rewinds fully and that the modules read the same
    // again after having been visited.
    for (int pass = 0; pass < 2; ++pass) {
        walk.clear();
        // The position past the last module has kind kNone, which ends the walk.
        for (; reader->CurrentModule().kind != SettingsDeserializer::ModuleData::kNone; reader->NextModule()) {
            const auto& module = reader->CurrentModule();
            // One line per module: kind, id, model, interface type and the two device flags.
            // Stream s1 has no model and no interface type, so it becomes "4:s1::0:00".
            walk.push_back(std::to_string(module.kind) + ":" + module.id + ":" + module.model + ":" +
                           std::to_string(module.interfaceType) + ":" + std::to_string(module.hasLocalDevice) +
                           std::to_string(module.hasRemoteDevice));
            if (pass == 0)
                reader->VisitCurrentModule(&visitor);
        }
        // Both cameras show the flags 11, though C holds a local device and D a remote one. Which
        // device is present can be seen in the LD and RD calls below.
        EXPECT_EQ(walk, (std::vector<std::string>{"4:s1::0:00", "3:C:M:0:11", "2:I::7:00", "3:D:N:0:11", "4:s2::0:00"}));
        // Also runs after the second pass, so the reader stands on the first module again when the
        // loop is done.
        reader->FirstModule();
    }
    EXPECT_EQ(visitor.calls, (std::vector<std::string>{"ST s1", "I a 1", "END", "LD C M", "I l 1", "END", "IF I 7", "END",
                                                        "RD D N", "END", "ST s2", "END"}));
    tRecordingVisitor declining;
    declining.wantDevices = false;
    // Steps from s1 to camera C, the module with the local device.
    reader->NextModule();
    reader->VisitCurrentModule(&declining);
    // When the device is declined, neither its feature l nor the "END" call follows the start
    // call.
    EXPECT_EQ(declining.calls, (std::vector<std::string>{"LD C M"}));
}

// Fixture with one writer for out.xml, which does not exist when a test starts.
class SettingsWriter : public ::testing::Test
{
protected:
    void SetUp() override { writer = std::make_unique<SettingsXmlFileSerializer>(&logger, path.c_str()); }
    // Returns the message of a call-order error, or an empty text when the call goes through.
    // Exceptions of other types are not caught and fail the test.
    std::string Misuse(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const InvalidCallSequenceError& error) {
            return error.what();
        }
        return "";
    }
    // Must be declared before path, whose initial value is built from it.
    tTempDirectory dir;
    tLinesLogger logger;
    std::string path = dir.path + "/out.xml";
    // Declared after the logger and so destroyed before it, since the writer was given the
    // logger's address.
    std::unique_ptr<SettingsXmlFileSerializer> writer;
    LrxFeaturePersistSettings settings{2, 0, 5, 1};
};

// One writer goes through the whole sequence, with refused calls between valid ones. This also
// shows that a refused call leaves the state unchanged, as the next valid call would otherwise
// fail.
TEST_F(SettingsWriter, CallOrderChecks)
{
    SettingsXmlFileSerializer& w = *writer;
    LrxTransportLayerInfo tl{};
    LrxCameraInfo camera{};
    EXPECT_EQ(Misuse([&] { w.EndDocument(); }), "document not started");
    EXPECT_EQ(Misuse([&] { w.WriteSettings(settings); }), "cannot insert settings in current context");
    w.BeginDocument();
    EXPECT_EQ(Misuse([&] { w.BeginDocument(); }), "document already started");
    EXPECT_EQ(Misuse([&] { w.BeginTransportLayer(tl); }), "Element <TransportLayer> not allowed in the current context");
    // A document needs its settings even when it has no modules.
    EXPECT_EQ(Misuse([&] { w.EndDocument(); }), "settings not written, but required");
    w.WriteSettings(settings);
    EXPECT_EQ(Misuse([&] { w.WriteSettings(settings); }), "cannot insert settings in current context");
    EXPECT_EQ(Misuse([&] { w.BeginLocalDevice(); }), "Element <LocalDevice> not allowed in the current context");
    EXPECT_EQ(Misuse([&] { w.WriteIntFeature("a", 1); }), "Cannot insert <Feature> in current context");
    EXPECT_EQ(Misuse([&] { w.BeginEnumSelectorGroup("a", "b"); }), "Element <SelectorGroup> not allowed in the current context");
    EXPECT_EQ(Misuse([&] { w.EndSelectorGroup(); }), "No corresponding start sequence available");
    EXPECT_EQ(Misuse([&] { w.EndStream(); }), "Element was not opened: <Stream>");
    w.BeginCameraInfo(camera);
    EXPECT_EQ(Misuse([&] { w.BeginStream("s"); }), "Element <Stream> not allowed in the current context");
    // Features belong in a device, not directly in the camera, so this is refused until a device
    // has been opened.
    EXPECT_EQ(Misuse([&] { w.WriteBoolFeature("a", true); }), "Cannot insert <Feature> in current context");
    w.BeginRemoteDevice();
    EXPECT_EQ(Misuse([&] { w.EndLocalDevice(); }), "Element was not opened: <LocalDevice>");
    // The camera is open, but the remote device inside it is the innermost element and has to be
    // closed first.
    EXPECT_EQ(Misuse([&] { w.EndCameraInfo(); }), "Element was not opened: <CameraInfo>");
    w.BeginBoolSelectorGroup("g", true);
    // The range is empty, yet the call is refused: the context is checked even when there is
    // nothing to write. Here the innermost element is a group, not a module.
    EXPECT_EQ(Misuse([&] { w.WriteIgnoredFeatures(nullptr, nullptr); }),
              "ignored features can only be inserted as child of a module element");
    w.EndSelectorGroup();
    w.EndRemoteDevice();
    w.EndCameraInfo();
    w.BeginStream("s");
    EXPECT_EQ(Misuse([&] { w.EndDocument(); }), "element not properly closed: Stream");
    // The failed EndDocument calls, and all the writing before them, have not created the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Wrong in two ways at the call below: the persist type is invalid and settings are already
    // written. The call-order error wins, so the context is checked before the values.
    LrxFeaturePersistSettings bad{3, 0, 5, 1};
    w.EndStream();
    EXPECT_THROW(w.WriteSettings(bad), InvalidCallSequenceError);
}

// The same bad settings as above, but at a place where settings are allowed, so now the value
// itself is reported.
TEST_F(SettingsWriter, InvalidPersistTypeIsARuntimeError)
{
    writer->BeginDocument();
    LrxFeaturePersistSettings bad{3, 0, 5, 1};
    try {
        writer->WriteSettings(bad);
        FAIL();
    } catch (const InvalidCallSequenceError&) {
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "invalid persist type");
    }
}

TEST_F(SettingsWriter, RoundTripThroughAFile)
{
    // A directory with this name serves further down as a target that cannot be written as a file.
    std::filesystem::create_directory(dir.path + "/dir");
    const std::string existing = dir.File("keep.xml", "old");
    LrxTransportLayerInfo tl{};
    tl.idString = "TL<1>";
    // Reads back as an empty model, which is why the first expected call, "TL TL<1> ", ends in a
    // blank.
    tl.modelName = nullptr; // a text the producer does not report
    LrxInterfaceInfo itf{};
    itf.idString = "IF";
    itf.interfaceType = 7;
    LrxCameraInfo camera{};
    camera.idString = "Cam";
    camera.modelName = "Model";
    LrxFeatureInfo x{}, y{};
    x.name = "X";
    // Type 7 is written under a name and comes back as 7.
    x.dataType = 7;
    y.name = "Y";
    // A number with no type name. It is written as "Unknown" and reads back as 0, so the original
    // 42 is lost.
    y.dataType = 42;
    const LrxFeatureInfo* ignored[] = {&x, &y};

    SettingsXmlFileSerializer& w = *writer;
    w.BeginDocument();
    w.WriteSettings(settings);
    w.BeginTransportLayer(tl);
    w.WriteFloatFeature("f1", 0.1);
    // Floats are written with seven significant digits, so this becomes 1.234568 and does not
    // survive the round trip exactly.
    w.WriteFloatFeature("f2", 1.23456789);
    w.WriteFloatFeature("f3", 0.0000000001);
    // The lowest 64-bit value, whose magnitude does not fit in a positive int64_t; code that
    // negates it before printing would overflow.
    w.WriteIntFeature("i", INT64_MIN);
    // The quote, ampersand and angle brackets must be escaped in the attribute and come back
    // unchanged.
    w.WriteStringFeature("s", "a\"b&<c>");
    // The second pointer is one past the last entry, as with standard iterators.
    w.WriteIgnoredFeatures(ignored, ignored + 2);
    w.EndTransportLayer();
    w.BeginInterface(itf);
    w.BeginEnumSelectorGroup("Sel", "One");
    w.BeginIntSelectorGroup("Idx", -3);
    w.WriteBoolFeature("b", true);
    // Takes no name and closes the innermost group, so this call ends Idx and the next one ends
    // Sel.
    w.EndSelectorGroup();
    w.EndSelectorGroup();
    // A feature may carry the name of a group in the same module once that group is closed.
    w.WriteEnumFeature("Sel", "Two");
    w.EndInterface();
    w.BeginCameraInfo(camera);
    // A camera can hold both devices. They read back as two start and end sequences, LD and RD,
    // each with the camera's id and model.
    w.BeginLocalDevice();
    w.EndLocalDevice();
    w.BeginRemoteDevice();
    w.WriteIntFeature("r", 5);
    w.EndRemoteDevice();
    w.EndCameraInfo();
    w.BeginStream("S0");
    w.EndStream();
    w.EndDocument();

    const std::string text = tTempDirectory::Read(path);
    // Position 0 means nothing, not even a blank, comes before the XML declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>", 0), 0u) << text;
    EXPECT_NE(text.find(R"(<Feature Name="f1" Value="0.1" Type="Float" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<Feature Name="f2" Value="1.234568" Type="Float" />)"), std::string::npos);
    EXPECT_NE(text.find(R"(<Feature Name="f3" Value="1e-10" Type="Float" />)"), std::string::npos);
    EXPECT_NE(text.find(R"(<SelectorGroup Name="Sel" Type="Enum" Value="One">)"), std::string::npos);
    EXPECT_NE(text.find(R"(<IgnoredFeature Name="Y" Type="Unknown" />)"), std::string::npos);
    // Only the start of the description is matched. The reader below has to accept this additional
    // attribute on a settings element.
    EXPECT_NE(text.find(R"(<MaxIterations Description="How often implementation shall try)"), std::string::npos);

    SettingsXmlFileDomDeserializer reader(&logger, path.c_str());
    tRecordingVisitor visitor;
    for (; reader.CurrentModule().kind != SettingsDeserializer::ModuleData::kNone; reader.NextModule())
        reader.VisitCurrentModule(&visitor);
    // "F f2 1.23457" has six digits where the file has seven; the shorter form comes from how the
    // visitor records the value.
    EXPECT_EQ(visitor.calls,
              (std::vector<std::string>{"TL TL<1> ", "F f1 0.1", "F f2 1.23457", "F f3 1e-10", "I i -9223372036854775808",
                                        "S s a\"b&<c>", "X X 7", "X Y 0", "END", "IF IF 7", "GE Sel One", "GI Idx -3",
                                        "B b 1", "G-", "G-", "E Sel Two", "END", "LD Cam Model", "END", "RD Cam Model",
                                        "I r 5", "END", "ST S0", "END"}));

    // A path that cannot be written is a file error and leaves nothing behind.
    for (const std::string& target : {dir.path + "/dir", dir.path + "/none/out.xml"}) {
        // One target is a directory and the other lies in a folder that does not exist. Creating
        // the writer and filling it must succeed for both, as the error is expected from
        // EndDocument alone.
        SettingsXmlFileSerializer failing(&logger, target.c_str());
        failing.BeginDocument();
        failing.WriteSettings(settings);
        EXPECT_THROW(failing.EndDocument(), FileError) << target;
    }
    // A writer dropped before EndDocument writes nothing.
    {
        // The inner block destroys the writer before the file is read back, so a write made by its
        // destructor would show up too.
        SettingsXmlFileSerializer dropped(&logger, existing.c_str());
        dropped.BeginDocument();
        dropped.WriteSettings(settings);
    }
    EXPECT_EQ(tTempDirectory::Read(existing), "old");
}

TEST(SettingsLogger, LevelsAndLineMarks)
{
    tTempDirectory dir;
    const std::string path = dir.path + "/settings.log";
    {
        // Declared before the logger, so it is destroyed after it. Both are gone at the end of the
        // block, before the log file is read.
        llk::cAutoreleasePool pool;
        lrx::Logging::LogFileLogger logger(llk::cLogFile::New(path.c_str(), false));
        EXPECT_EQ(logger.level, 4u);
        // Lower numbers are more severe here in the sense of the filter: with level 3, messages of
        // level 1 to 3 are written and level 4 is dropped.
        logger.SetLevel(3);
        logger.Write(1, "error %d", 7);
        logger.Write(2, "debug");
        // The percent signs are in the argument, not in the format, and must reach the file as
        // they are.
        logger.Write(3, "warning %s", "%n%s outside text is never a format");
        logger.Write(4, "info is above the level");
    }
    const std::string text = tTempDirectory::Read(path);
    EXPECT_NE(text.find("[E] error 7"), std::string::npos) << text;
    EXPECT_NE(text.find("[D] debug"), std::string::npos);
    EXPECT_NE(text.find("[W] warning %n%s outside text is never a format"), std::string::npos);
    EXPECT_EQ(text.find("info is above"), std::string::npos);

    // Without a log file the level stays and nothing is written.
    lrx::Logging::LogFileLogger none(nullptr);
    // With no log file the call has no effect, so the level keeps its starting value of 4.
    none.SetLevel(1);
    EXPECT_EQ(none.level, 4u);
    // There is nothing to check afterwards; the call only has to return without touching the null
    // log file.
    none.Write(1, "nowhere");
}

} // namespace
