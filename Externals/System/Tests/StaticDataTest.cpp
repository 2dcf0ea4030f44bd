#include "KPX/System/StaticData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using KPX::System::StaticData;

namespace {

std::atomic<int> g_constructions{0};

struct Raced
{
    struct Data
    {
        Data()
        {
            ++g_constructions;
            // Widen the window in which other threads find the data under construction.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

std::atomic<int> g_failuresLeft{1};

struct Flaky
{
    struct Data
    {
        Data()
        {
            if (g_failuresLeft-- > 0)
                throw std::runtime_error("not yet");
        }
        int value = 7;
    };
    static boost::shared_ptr<Data> _GetStaticData()
    {
        static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
        return StaticData::GetData(pPointer);
    }
};

} // namespace

TEST(StaticData, CreatedOnceUnderARace)
{
    std::vector<boost::shared_ptr<Raced::Data>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Raced::_GetStaticData(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(1, g_constructions.load());
    for (const auto& data : seen)
        EXPECT_EQ(seen[0], data);
}

TEST(StaticData, ThrowingConstructorIsTriedAgain)
{
    EXPECT_THROW(Flaky::_GetStaticData(), std::runtime_error);
    const boost::shared_ptr<Flaky::Data> data = Flaky::_GetStaticData();
    ASSERT_TRUE(data);
    EXPECT_EQ(7, data->value);
    EXPECT_EQ(data, Flaky::_GetStaticData());
}

TEST(StaticData, ReleasedInReverseOrderAtExit)
{
    std::FILE* pipe = ::popen(KPX_STATIC_DATA_ORDER_PROGRAM, "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    EXPECT_EQ(0, ::pclose(pipe));
    EXPECT_EQ("made Early\n"
              "made Late\n"
              "made Inner\n"
              "made Outer\n"
              "main ends\n"
              "released Outer\n"
              "released Inner\n"
              "released Late\n"
              "releasing Early\n"
              "made Late\n"
              "released Early\n"
              "released Late\n"
              "refused after the end: Static data released.\n",
              output);
}
