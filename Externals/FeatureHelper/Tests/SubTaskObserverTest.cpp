// Progress windows of sub-tasks, their argument checks and the pass-through of
// messages and abort requests.
#include "CameraTestBed.h"
#include "KPX/FeatureHelper/FileAccess/SubTaskObserver.h"

#include <limits>

namespace KPX {
namespace FeatureHelper {
namespace Testing {
namespace {

using FileAccess::SubTaskObserver;

// Parent values are compared exactly, which works because these window bounds and results are
// exact binary fractions.
TEST(SubTaskObserver, MapsProgressIntoItsWindowThroughNesting)
{
    boost::shared_ptr<RecordingObserver> parent(new RecordingObserver());
    SubTaskObserver quarter(parent, 0.25, 0.5);
    for (double p : {0.0, 0.5, 1.0})
        quarter.ProgressChanged(p);
    // Each value is minimum + p * (maximum - minimum), so 0.5 gives 0.25 + 0.5 * 0.25 = 0.375.
    EXPECT_EQ(parent->progresses, (std::vector<double>{0.25, 0.375, 0.5}));

    parent->progresses.clear();
    boost::shared_ptr<FileAccess::TaskObserver> outer(new SubTaskObserver(parent, 0.5, 1.0));
    // Windows compose from the inside out: 1.0 becomes 0.5 in inner, and outer turns that into 0.5
    // + 0.5 * 0.5 = 0.75.
    SubTaskObserver inner(outer, 0.0, 0.5);
    inner.ProgressChanged(1.0);
    inner.MessageNotified("deep");
    EXPECT_EQ(parent->progresses, (std::vector<double>{0.75}));
    EXPECT_EQ(parent->messages, (std::vector<std::string>{"deep"}));
    EXPECT_FALSE(inner.IsAborting());
    // The flag is set after inner was built, so the next check proves that each query goes up to
    // the parent instead of using a stored answer.
    parent->aborting = true;
    EXPECT_TRUE(inner.IsAborting());

    // Equal bounds are accepted; the width is 0, so any progress lands on 0.4.
    SubTaskObserver point(parent, 0.4, 0.4);
    parent->progresses.clear();
    point.ProgressChanged(0.7);
    EXPECT_EQ(parent->progresses, (std::vector<double>{0.4}));
}

TEST(SubTaskObserver, RefusesBadArgumentsInOrder)
{
    boost::shared_ptr<RecordingObserver> parent(new RecordingObserver());
    // The first two rows break several rules at once, so their message shows which check comes
    // first. The last has both bounds within 0 to 1 but reversed.
    const struct
    {
        bool withParent;
        double minimum, maximum;
        const char* message;
    } cases[] = {
        {false, -1.0, 2.0, "No task observer passed."},
        {true, -0.1, 1.5, "Invalid minimum value passed."},
        {true, 0.0, 1.1, "Invalid maximum value passed."},
        {true, 0.6, 0.5, "Invalid range values passed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf([&] {
                      SubTaskObserver(c.withParent ? parent : boost::shared_ptr<RecordingObserver>(), c.minimum,
                                      c.maximum);
                  }),
                  c.message);

    SubTaskObserver sub(parent, 0.0, 1.0);
    // Just above 1.0: the range check has no tolerance.
    EXPECT_EQ(MessageOf([&] { sub.ProgressChanged(1.0000001); }), "Invalid progress passed.");
    EXPECT_EQ(MessageOf([&] { sub.ProgressChanged(-0.5); }), "Invalid progress passed.");
    // A refused value must throw before anything reaches the parent.
    EXPECT_TRUE(parent->progresses.empty());
}

} // namespace
} // namespace Testing
} // namespace FeatureHelper
} // namespace KPX
