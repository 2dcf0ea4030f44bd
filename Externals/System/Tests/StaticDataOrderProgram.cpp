// Prints when the process-wide data of a few classes is made and released, so
// that a test can check the order of the shutdown at the end of the process.
#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"
#include "KPX/Tools/Logger.h"

#include <cstdio>
#include <string>

using KPX::System::StaticData;

namespace {

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

template <int N>
struct Owner
{
    struct Data;
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

// Early: registered first; its destructor asks for Late, released before it.
template <>
struct Owner<0>::Data
{
    Data() { Say("made Early"); }
    ~Data();
};

template <>
struct Owner<1>::Data
{
    Data() { Say("made Late"); }
    ~Data() { Say("released Late"); }
};

Owner<0>::Data::~Data()
{
    Say("releasing Early");
    Owner<1>::_GetStaticData();
    Say("released Early");
}

// Inner is asked for by Outer's constructor, so it is registered first.
template <>
struct Owner<2>::Data
{
    Data() { Say("made Inner"); }
    ~Data() { Say("released Inner"); }
};

template <>
struct Owner<3>::Data
{
    Data()
    {
        Owner<2>::_GetStaticData();
        Say("made Outer");
    }
    ~Data() { Say("released Outer"); }
};

// Made before every other static object, so it ends after the registry has released its data:
// as a module still held by a call in progress at exit, it resets the logger, logs and asks for
// data again.
struct AfterTheEnd
{
    ~AfterTheEnd()
    {
        KPX::Tools::Logger::ResetLogger();
        KPX::Tools::Logger::Log("late");
        try {
            Owner<1>::_GetStaticData();
            Say("made after the end");
        } catch (const KPX::System::Exception& e) {
            Say("refused after the end: " + e.GetMessage());
        }
    }
};
__attribute__((init_priority(101))) AfterTheEnd gAfterTheEnd;

} // namespace

int main()
{
    Owner<0>::_GetStaticData();
    Owner<1>::_GetStaticData();
    Owner<3>::_GetStaticData();
    Say("main ends");
    return 0;
}
