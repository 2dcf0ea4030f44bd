// The class code and name each kit object of the producer reports: object
// descriptions and logs show them.
#include "BufferRing.h"
#include "Condition.h"
#include "Descriptor.h"
#include "EventUnion.h"
#include "Signal.h"
#include "Timer.h"
#include "UdpPort.h"

#include <functional>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <string>

namespace {

using namespace llk::gige;

// Runs one table of factories, so a new class needs only a row with its code and name.
TEST(ClassIdentity, EachObjectReportsItsOwnCodeAndName)
{
    llk::cAutoreleasePool pool;
    // Each factory is a function rather than a ready object, so an object is made only when the
    // loop reaches its row.
    const struct
    {
        std::function<llk::pObject*()> make;
        uint32_t code;
        const char* name;
    } cases[] = {
        {[] { return cUDPPort::New(1, 0x7F000001, 0, false); }, 33, "cUDPPort"},
        {[] { return cBufferRing::New(2); }, 5, "cBufferRing"},
        {[] { return cCondition::New(); }, 6, "cCondition"},
        {[] { return cDescriptor::New(1, 4); }, 8, "cDescriptor"},
        {[] { return cDescriptorMailbox::New(8); }, 9, "cDescriptorMailbox"},
        {[] { return cDescriptorPostOffice::New(); }, 10, "cDescriptorPostOffice"},
        {[] { return cSignal::New(1, true); }, 30, "cSignal"},
        {[] { return cTimer::New(1); }, 32, "cTimer"},
    };
    for (const auto& c : cases) {
        llk::pObject* object = c.make();
        // Stops the test here, since the checks below call through the pointer; a wrong code or
        // name lets the later rows still run.
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->ClassCode(), c.code) << c.name;
        // The std::string makes this compare characters; two plain char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(object->ClassName()), c.name);
    }
}

} // namespace
