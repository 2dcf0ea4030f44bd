// One QApplication for the whole test run (widgets need it before any test).
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class QtApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "tabs-test";
        static char* argv[] = {name, nullptr};
        m_Application = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_Application; }

private:
    QApplication* m_Application = nullptr;
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
