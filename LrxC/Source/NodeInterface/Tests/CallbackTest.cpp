// Node callbacks: reported once per node and access, after the access, outside the map's lock.
#include "NodeMapFixture.h"

#include <thread>
#include <vector>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;

// Registers recorders on nodes of the fixture's map and checks which nodes report, in what order
// and how often. A recorder appends its node's name to a log owned by the test, so several
// recorders sharing one log show the order of calls across nodes. The recorders are stack objects
// that the map knows by pointer, so each test ends its use of the map with _Destroy() while they
// are still alive.
class cRecorder : public CNodeCallback
{
public:
    cRecorder(INode* node, std::vector<std::string>* log, ECallbackType type = cbPostOutsideLock)
        : CNodeCallback(node, type), mLog(log)
    {
    }
    void operator()(ECallbackType) const override
    {
        // The call operator is const, yet it can append because mLog is a pointer to a log outside
        // the recorder.
        mLog->push_back(GetNode()->GetName());
        if (mDuring)
            mDuring();
    }
    // Counts instead of deleting: the recorder sits on the test's stack, so a "delete this" here
    // would corrupt it.
    void Destroy() override { ++mDestroyed; }

    std::vector<std::string>* mLog;
    // Optional extra work run inside the callback, after the name is logged; when empty it is
    // skipped.
    std::function<void()> mDuring;
    int mDestroyed = 0;
};

class Callbacks : public NodeMapFixture
{
};

TEST_F(Callbacks, AWriteReportsEachInvalidatedNodeOnceAfterIt)
{
    std::vector<std::string> log;
    cRecorder onWidth(mRef._GetNode("Width"), &log);
    cRecorder onWidthReg(mRef._GetNode("WidthReg"), &log);
    cRecorder onDelay(mRef._GetNode("Delay"), &log);
    const CallbackHandleType width = mRef._GetNode("Width")->RegisterCallback(&onWidth);
    mRef._GetNode("WidthReg")->RegisterCallback(&onWidthReg);
    mRef._GetNode("Delay")->RegisterCallback(&onDelay);

    // Binning invalidates WidthReg, which Width depends on.
    Node<IInteger>("Binning")->SetValue(2);
    EXPECT_EQ(log, (std::vector<std::string>{"WidthReg", "Width"}));
    log.clear();
    Node<IInteger>("Width")->SetValue(64);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Width");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Width"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Delay"), 0);

    EXPECT_TRUE(mRef._GetNode("Width")->DeregisterCallback(width));
    // Deregistering calls Destroy() once. The handle is then spent, so using it again answers
    // false and does not destroy twice.
    EXPECT_EQ(onWidth.mDestroyed, 1);
    EXPECT_FALSE(mRef._GetNode("Width")->DeregisterCallback(width));
    log.clear();
    mRef._GetNode("Width")->InvalidateNode();
    EXPECT_TRUE(log.empty());
    mRef._Destroy(); // before the callbacks it still holds
}

TEST_F(Callbacks, OutsideLockCallbacksMayUseTheMapFromAnotherThread)
{
    std::vector<std::string> log;
    cRecorder onWidth(mRef._GetNode("Width"), &log);
    int64_t seen = 0;
    // Another thread's access would wait forever if the callback still held the map's lock.
    onWidth.mDuring = [&] { std::thread([&] { seen = Node<IInteger>("Width")->GetValue(); }).join(); };
    mRef._GetNode("Width")->RegisterCallback(&onWidth);
    Node<IInteger>("Width")->SetValue(128);
    // Reading seen needs no lock: the callback joins the thread that writes it before SetValue
    // returns.
    EXPECT_EQ(seen, 128);
    mRef._Destroy();
}

TEST_F(Callbacks, InsideLockCallbacksRunBeforeTheOutsideOnes)
{
    std::vector<std::string> log;
    cRecorder outside(mRef._GetNode("Width"), &log, cbPostOutsideLock);
    cRecorder inside(mRef._GetNode("Delay"), &log, cbPostInsideLock);
    mRef._GetNode("Width")->RegisterCallback(&outside);
    mRef._GetNode("Delay")->RegisterCallback(&inside);
    mRef._GetNode("Width")->InvalidateNode();
    mRef._GetNode("Delay")->InvalidateNode();
    EXPECT_EQ(log, (std::vector<std::string>{"Width", "Delay"}));
    mRef._Destroy();
}

TEST_F(Callbacks, TheMapDestroysCallbacksStillRegistered)
{
    std::vector<std::string> log;
    cRecorder kept(mRef._GetNode("Width"), &log);
    mRef._GetNode("Width")->RegisterCallback(&kept);
    mRef._Destroy();
    EXPECT_EQ(kept.mDestroyed, 1);
}

} // namespace
} // namespace lrx::nodes::test
