// What every plug-in's CreateWidget does with a tab that builds, refuses or
// fails: a code for the host, and never an exception.
#include "TabWidgetFactory.h"

#include <QLayout>

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

// The values the test can ask for: a page that builds, a refusal by TENotSupported, and two other
// exceptions.
enum class Outcome { Build, Refuse, Fail, OutOfMemory };
// Set before each build, because BuildTabWidget constructs the tab itself and passes it no test
// parameter.
Outcome g_Outcome = Outcome::Build;

class ProbeTab : public QWidget
{
public:
    ProbeTab(const TabFeatureList&, QWidget* parent) : QWidget(parent)
    {
        // By now the QWidget base is a child of parent, so a throw below has to unwind it off the
        // page again.
        switch (g_Outcome) {
        case Outcome::Refuse:
            throw TENotSupported("ProbeTab", "no features");
        case Outcome::Fail:
            throw std::runtime_error("broken");
        case Outcome::OutOfMemory:
            throw std::bad_alloc();
        case Outcome::Build:
            break;
        }
    }
};

TEST(BuildTabWidget, AnswersACodeAndLeavesAFailedPageEmpty)
{
    struct Case
    {
        Outcome outcome;
        // A refusal gets its own code, 4; the runtime_error and the bad_alloc share 5, though
        // neither derives from the other.
        int code;
    } cases[] = {{Outcome::Build, 0}, {Outcome::Refuse, 4}, {Outcome::Fail, 5}, {Outcome::OutOfMemory, 5}};
    for (const Case& c : cases) {
        g_Outcome = c.outcome;
        QWidget page;
        int connected = 0;
        EXPECT_EQ(BuildTabWidget<ProbeTab>(TabFeatureList::create(), &page, [&](ProbeTab*) { ++connected; }), c.code);
        if (c.code == 0) {
            // Asserts rather than expects, since the next line dereferences the layout.
            ASSERT_TRUE(page.layout());
            EXPECT_EQ(page.layout()->count(), 1);
            EXPECT_EQ(connected, 1);
        } else {
            EXPECT_FALSE(page.layout());
            EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
            EXPECT_EQ(connected, 0);
        }
    }
}

} // namespace
