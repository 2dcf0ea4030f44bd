/*
 * Runs fake modules through the queries they share with real ones. Each fake returns whatever its
 * answer member holds, so a test sets the answer first and then calls the size form of a query,
 * which reports the size and type of that answer. Other tests check that multi-part buffer calls
 * are refused as not implemented, and that every object reports the right handle type, module type
 * and names. All three are table driven, so a new query or object kind normally means one more
 * row.
 */
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include "FakeModules.h"

#include <gtest/gtest.h>

#include "CodeOf.h"

#include <functional>
#include <string>

using namespace KpxFakes;

namespace {

// One query under test. The noAnswer text is both the expected error message and the trace label,
// query calls the size form with a type pointer that may be null, and setAnswer changes what the
// fake behind that query returns.
struct SizeCase
{
    const char* noAnswer;
    std::function<std::size_t(INFO_DATATYPE*)> query;
    std::function<void(Answer)> setAnswer;
};

template <class T>
std::function<void(Answer)> Setter(const boost::shared_ptr<T>& module)
{
    // The closure copies the shared pointer, so the fake stays alive as long as the setter does.
    // It is a template because the answer is set through the concrete fake class.
    return [module](Answer answer) { module->answer = answer; };
}

} // namespace

TEST(ModuleInfo, SizeFormsOfEveryQuery)
{
    boost::shared_ptr<FakeSystem> system(new FakeSystem());
    boost::shared_ptr<FakeInterface> interface(new FakeInterface());
    boost::shared_ptr<FakeDevice> device(new FakeDevice());
    boost::shared_ptr<FakeDataStream> stream(new FakeDataStream());
    boost::shared_ptr<FakeRemoteDevice> remote(new FakeRemoteDevice());
    boost::shared_ptr<FakeLibrary> library(new FakeLibrary());
    boost::shared_ptr<FakeEvent> event(new FakeEvent());
    boost::shared_ptr<FakeBuffer> buffer(new FakeBuffer());
    const boost::shared_ptr<Buffer> someBuffer = buffer;

    // The query lambdas capture the local pointers by reference, so the table must not outlive
    // this function. Several rows share one fake, for example both system rows, which is why the
    // loop sets the answer anew before querying.
    const SizeCase cases[] = {
        {"Could not get library info.", [&](INFO_DATATYPE* t) { return library->GetInfo(0, t); }, Setter(library)},
        {"Could not get system interface info.",
         [&](INFO_DATATYPE* t) { return system->GetInterfaceInfo("if", 0, t); }, Setter(system)},
        {"Could not get system info.", [&](INFO_DATATYPE* t) { return system->GetInfo(0, t); }, Setter(system)},
        {"Could not get interface device info.",
         [&](INFO_DATATYPE* t) { return interface->GetDeviceInfo("dev", 0, t); }, Setter(interface)},
        {"Could not get interface info.", [&](INFO_DATATYPE* t) { return interface->GetInfo(0, t); },
         Setter(interface)},
        {"Could not get device info.", [&](INFO_DATATYPE* t) { return device->GetInfo(0, t); }, Setter(device)},
        {"Could not get data stream info.", [&](INFO_DATATYPE* t) { return stream->GetInfo(0, t); },
         Setter(stream)},
        {"Could not get data stream buffer info.",
         [&](INFO_DATATYPE* t) { return stream->GetBufferInfo(someBuffer, 0, t); }, Setter(stream)},
        {"Could not get port info.", [&](INFO_DATATYPE* t) { return remote->GetPortInfo(0, t); }, Setter(remote)},
        {"Could not get port url info.", [&](INFO_DATATYPE* t) { return device->GetPortURLInfo(0, 0, t); },
         Setter(device)},
        {"Could not get event data info.", [&](INFO_DATATYPE* t) { return event->GetDataInfo("x", 1, 0, t); },
         Setter(event)},
        {"Could not get event info.", [&](INFO_DATATYPE* t) { return event->GetInfo(0, t); }, Setter(event)},
        {"Could not get buffer info.", [&](INFO_DATATYPE* t) { return buffer->GetInfo(0, t); }, Setter(buffer)},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.noAnswer);
        // An empty answer must raise the query's own message. The type starts at 99 so that the
        // check below can tell it was left alone on failure.
        c.setAnswer(Answer());
        INFO_DATATYPE type = 99;
        std::string message;
        EXPECT_EQ(GC_ERR_ERROR, KpxTest::CodeOf([&] { c.query(&type); }, &message));
        EXPECT_EQ(c.noAnswer, message);
        EXPECT_EQ(99, type);

        // A string of n characters answers n + 1, with and without a type pointer.
        c.setAnswer(Answer(new StringInfo("TLDevice")));
        // "TLDevice" has 8 characters, and the terminating zero makes 9.
        EXPECT_EQ(9u, c.query(&type));
        EXPECT_EQ(INFO_DATATYPE_STRING, type);
        // With a null type pointer the size of a 64-bit value still comes back. The type variable
        // keeps the string code from the previous call because it was not passed.
        c.setAnswer(Answer(new UInt64Info(1)));
        EXPECT_EQ(8u, c.query(nullptr));
        EXPECT_EQ(INFO_DATATYPE_STRING, type);
    }
}

TEST(ModuleInfo, NoMultiPartBuffers)
{
    FakeDataStream stream;
    const boost::shared_ptr<Buffer> buffer(new FakeBuffer());
    // The two part info calls differ by the fourth argument: three arguments ask for the value,
    // and the extra type pointer, null here, selects the size form. Each has its own message.
    const struct {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"Could not get number of buffer parts.", [&] { stream.GetNumBufferParts(buffer); }},
        {"Could not get buffer part info.", [&] { stream.GetBufferPartInfo(buffer, 0, 0); }},
        {"Could not get buffer part info size.", [&] { stream.GetBufferPartInfo(buffer, 0, 0, nullptr); }},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, KpxTest::CodeOf(c.call, &message));
        EXPECT_EQ(c.message, message);
    }
}

TEST(ModuleInfo, IdentityAnswers)
{
    FakeSystem system;
    FakeInterface interface;
    FakeDevice device;
    FakeRemoteDevice remote;
    FakeDataStream stream;
    FakeBuffer buffer;
    FakeEvent event;
    // A null moduleName means the object must not be a Module, and a null portName that it must
    // not be a Port. The remote device is a port but no module, the buffer a module but no port,
    // and the event neither. Where moduleName is null, the moduleType of 0 is a filler that is not
    // compared.
    const struct {
        Handleable* object;
        int handleType;
        int moduleType;
        const char* moduleName;
        const char* portName;
    } cases[] = {
        {&system, 1, 1, "TLSystem", "TLPort"},
        {&interface, 2, 2, "TLInterface", "InterfacePort"},
        {&device, 3, 3, "TLDevice", "DevicePort"},
        {&remote, 4, 0, nullptr, "Device"},
        {&stream, 5, 5, "TLDataStream", "StreamPort"},
        {&buffer, 6, 6, "TLBuffer", nullptr},
        {&event, 7, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handleType);
        EXPECT_EQ(c.handleType, c.object->GetHandleType());
        // The table holds Handleable pointers, so the cast finds out at run time whether the
        // object is also a Module, and gives null if not. The comparison below fails both for a
        // missing base and for an unexpected one.
        const Module* module = dynamic_cast<const Module*>(c.object);
        EXPECT_EQ(c.moduleName != nullptr, module != nullptr);
        if (module != nullptr) {
            EXPECT_EQ(c.moduleType, module->GetModuleType());
            EXPECT_EQ(c.moduleName, module->GetModuleName());
        }
        const Port* port = dynamic_cast<const Port*>(c.object);
        EXPECT_EQ(c.portName != nullptr, port != nullptr);
        if (port != nullptr) {
            EXPECT_EQ(c.portName, port->GetPortName());
        }
    }
}
