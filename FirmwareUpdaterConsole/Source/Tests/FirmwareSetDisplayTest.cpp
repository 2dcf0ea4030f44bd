/*
 * Writes firmware containers into a temporary directory, loads them through FirmwareUpdaterConsole
 * and checks what the display calls print and return, along with how DecryptFirmwareSet picks its
 * keys. Where a package is needed, a TestPackage plan is written to a file, and
 * LoadFirmwarePackage has to succeed before sets can be shown. The console keeps the loaded
 * package and the password list between calls, so the order of calls within a test matters.
 */
#include "CaptureOutput.h"
#include "FirmwareUpdaterConsole.h"

#include "FirmwareTestContainers.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/Exception.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace KPX::FirmwareTools::Testing;
using KPX::FirmwareTools::FirmwarePackage::Encryption;

// Spelled out here instead of asked from HelperFunctions, so a changed width there makes the
// comparisons below fail.
const std::string kBorder(78, '-');
const std::string kBold(78, '=');

// The name serves both the set's directory and its image file, so sets with different names do not
// share a path. The devices text is what the display prints for the set.
TestSet NamedSet(const std::string& name, const std::string& devices)
{
    TestSet set;
    set.name = name + "/FirmwareSet.xml";
    set.compatibilities = {{devices, ".*"}};
    // Relies on a fresh TestSet having at least one file. Its content stays the default, which the
    // decryption test compares as "firmware image bytes".
    set.files[0].name = name + ".bin";
    return set;
}

class FirmwareSetDisplayTest : public ::testing::Test
{
protected:
    // Uses one fixed file name, so a test that needs a second container has to choose another path
    // itself, as the foreign and tampered ones do.
    std::string Write(const TestPackage& plan)
    {
        const std::string path = m_Directory.Path("container.lfc");
        try {
            WriteContainer(path, plan);
        } catch (const KPX::System::Exception& e) {
            // A fatal assertion needs a function returning void. This one records the failure and
            // still returns the path, and the ASSERT on loading then ends the test.
            ADD_FAILURE() << e.ToString();
        }
        return path;
    }

    // Declared before the console and therefore destroyed after it, so the directory outlives the
    // object that loaded files from it.
    TemporaryDirectory m_Directory;
    FirmwareUpdaterConsole m_Console;
};

TEST_F(FirmwareSetDisplayTest, WholePackageAtLevelOne)
{
    TestPackage plan;
    plan.description = "Cameras of the test bench";
    plan.sets = {NamedSet("FirmwareSetA", "Model A"), NamedSet("FirmwareSetB", "Model B")};
    // A second compatibility joins the same display line, as "Model A, Model C". Its pattern "C.*"
    // is not printed.
    plan.sets[0].compatibilities.push_back({"Model C", "C.*"});
    const std::string path = Write(plan);
    CaptureOutput capture;
    ASSERT_EQ(m_Console.LoadFirmwarePackage(path), 0);
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(1), 0);
    EXPECT_EQ(capture.Out(), "--> Loading firmware package container...Success\n"
                             "\n Show firmware container information:\n" + kBorder + "\n"
                             " Firmware sets : 2\n"
                             " Description   : Cameras of the test bench\n\n"
                             " (1)\t: Model A, Model C\n"
                             " (2)\t: Model B\n\n");
    EXPECT_EQ(capture.Err(), "");
}

TEST_F(FirmwareSetDisplayTest, WholePackageAtLevelTwoWithDetails)
{
    // Expiry is judged against the current day, so both the plan and the expected text are derived
    // from this date.
    const boost::gregorian::date today = boost::gregorian::day_clock::local_day();
    TestPackage plan;
    plan.sets = {NamedSet("1", "A"), NamedSet("2", "B")};
    plan.sets[0].version = KPX::Tools::Version(7, 1, 26);
    plan.sets[0].releaseID = 12;
    // Yesterday is marked EXPIRED, while the second set, ending today, is not: the expiration day
    // itself still counts as valid.
    plan.sets[0].expirationDate = today - boost::gregorian::days(1);
    // The second set gets no timestamp, and its block has no creation date line at all instead of
    // an empty one.
    plan.sets[0].creationTimestamp = boost::posix_time::ptime(boost::gregorian::date(2016, 3, 4),
                                                              boost::posix_time::time_duration(9, 5, 0));
    // A set under the default key is encrypted too, yet reads as not password protected because
    // the console can open it without a password. The derived key of the second set reads YES.
    plan.sets[0].key = KPX::FirmwareTools::KeySettings::GetCurrent()->GetDefaultKey();
    // An ID of 0 leaves out the OEM ID line, where 12 in the first set prints one.
    plan.sets[1].releaseID = 0;
    plan.sets[1].engineeringBuild = true;
    plan.sets[1].expirationDate = today;
    plan.sets[1].key = Encryption::DeriveKey("secret");
    const std::string path = Write(plan);
    CaptureOutput capture;
    ASSERT_EQ(m_Console.LoadFirmwarePackage(path), 0);
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(2), 0);
    const std::string todayText = boost::gregorian::to_simple_string(today);
    const std::string yesterdayText = boost::gregorian::to_simple_string(today - boost::gregorian::days(1));
    EXPECT_EQ(capture.Out(), "--> Loading firmware package container...Success\n"
                             "\n Show firmware container information:\n" + kBorder + "\n"
                             " Firmware sets : 2\n\n\n" + kBold + "\n"
                             " Container index 1 :\n" + kBorder + "\n"
                             " Version            : 7.1.1a\n"
                             " OEM ID             : 12\n"
                             " Eng. build         : NO\n"
                             " Password protected : NO\n"
                             " Creation date      : 2016-Mar-04 09:05:00\n"
                             " Expiration date    : " + yesterdayText + " (EXPIRED)\n"
                             " Devices            : A\n" + kBorder + "\n"
                             " Container index 2 :\n" + kBorder + "\n"
                             " Version            : 1.0.0\n"
                             " Eng. build         : YES\n"
                             " Password protected : YES\n"
                             " Expiration date    : " + todayText + "\n"
                             " Devices            : B\n" + kBold + "\n\n");
}

TEST_F(FirmwareSetDisplayTest, PasswordOpenedSetStillReadsProtected)
{
    TestPackage plan;
    plan.sets = {NamedSet("1", "A")};
    plan.sets[0].key = Encryption::DeriveKey("secret");
    const std::string path = Write(plan);
    CaptureOutput capture;
    ASSERT_EQ(m_Console.LoadFirmwarePackage(path), 0);
    // A password that does not fit must not end the search, and a repeated one must do no harm.
    // The set opens with the second entry and still has to read as protected.
    m_Console.SetPasswordList({"wrong", "secret", "secret"});
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(1, 2), 0);
    EXPECT_NE(capture.Out().find(" Password protected : YES\n"), std::string::npos);
}

TEST_F(FirmwareSetDisplayTest, IndexesOutsideThePackageFail)
{
    TestPackage plan;
    plan.sets = {NamedSet("FirmwareSet1", "A"), NamedSet("FirmwareSet2", "B"), NamedSet("FirmwareSet3", "C")};
    const std::string path = Write(plan);
    CaptureOutput capture;
    ASSERT_EQ(m_Console.LoadFirmwarePackage(path), 0);
    // Indexes count from 1, so of three sets 3 is the last and 0, 4 and -1 are outside. The valid
    // one is still printed, each bad one adds its own failure block, and one bad index is enough
    // for -1.
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(std::vector<int>{3, 0, 4, -1}, 1), -1);
    const std::string out = capture.Out();
    EXPECT_NE(out.find("--> Read firmware set from container...Success\n\n" + kBorder +
                       "\n Index   : 3\n Version : 1.0.0\n" + kBorder + "\n\n"),
              std::string::npos)
        << out;
    const std::string failure = "\n*** Error...Index is out of firmware package container range...\n\n\n";
    EXPECT_EQ(capture.Err(), failure + failure + failure);
}

TEST_F(FirmwareSetDisplayTest, NoPackageLoaded)
{
    CaptureOutput capture;
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(1), -1);
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(1, 1), -1);
    // One step line but two failure blocks: the whole-package call fails before it announces a
    // step, while the call for a single set announces its read first.
    EXPECT_EQ(capture.Out(), "--> Read firmware set from container...Fail\n");
    EXPECT_EQ(capture.Err(), "\n*** Error...No firmware package loaded...\n\n\n"
                             "\n*** Error...No firmware package loaded...\n\n\n");
}

TEST_F(FirmwareSetDisplayTest, TamperedOrForeignContainerRefusedAndFirstPackageKept)
{
    TestPackage plan;
    plan.sets = {NamedSet("FirmwareSet1", "A")};
    const std::string good = Write(plan);
    const std::string foreign = m_Directory.Path("foreign.lfc");
    // The same plan under another key: the contents agree with the good container, so the refusal
    // comes from the signature.
    WriteContainer(foreign, plan, ForeignSigningKey());
    const std::string tampered = m_Directory.Path("tampered.lfc");
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string::size_type at = bytes.find("FirmwarePackage");
        ASSERT_NE(at, std::string::npos);
        // Overwriting one letter keeps the file's length and every offset, so the container
        // differs from the good one in a single byte.
        bytes[at] = 'X';
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the console reads it.
        std::ofstream(tampered, std::ios::binary) << bytes;
    }
    CaptureOutput capture;
    ASSERT_EQ(m_Console.LoadFirmwarePackage(good), 0);
    EXPECT_EQ(m_Console.LoadFirmwarePackage(foreign), -1);
    EXPECT_EQ(m_Console.LoadFirmwarePackage(tampered), -1);
    EXPECT_EQ(m_Console.LoadFirmwarePackage(m_Directory.Path("missing.lfc")), -1);
    // Three failed loads lie between the good one and this call, so success means that a refused
    // container does not displace the package already held.
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo(1, 1), 0);
    // The foreign key is shorter than the program's: its signature has another size.
    EXPECT_NE(capture.Err().find("*** Error...Manifest signature has an invalid size."), std::string::npos)
        << capture.Err();
}

TEST_F(FirmwareSetDisplayTest, DecryptTriesDefaultKeysFirstAndPassesPlainSetsThrough)
{
    TestSet plain = NamedSet("P", "A");
    TestSet byDefault = NamedSet("D", "A");
    byDefault.key = KPX::FirmwareTools::KeySettings::GetCurrent()->GetDefaultKey();
    TestSet byPassword = NamedSet("W", "A");
    byPassword.key = Encryption::DeriveKey("secret");
    CaptureOutput capture;

    const auto plainSet = BuildSet(plain);
    // A set without encryption comes back as the same pointer, not as a copy.
    EXPECT_EQ(m_Console.DecryptFirmwareSet(plainSet), plainSet);

    // With no password set, a key that cannot be found yields an empty pointer and not an
    // exception, so callers have to test the result.
    EXPECT_FALSE(m_Console.DecryptFirmwareSet(BuildSet(byPassword)));
    m_Console.SetPasswordList({"secret"});
    const auto opened = m_Console.DecryptFirmwareSet(BuildSet(byPassword));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->HasEncryption());
    ASSERT_EQ(opened->GetFiles().size(), 1u);
    EXPECT_EQ(ContentOf(*opened->GetFiles()[0]), "firmware image bytes");
    // The list holds just "secret" here, which does not belong to this set, so the default key
    // opens it without being listed.
    EXPECT_TRUE(m_Console.DecryptFirmwareSet(BuildSet(byDefault)));

    m_Console.SetPasswordList({"secret", ""});
    EXPECT_THROW(m_Console.DecryptFirmwareSet(BuildSet(byPassword)), KPX::System::Exception);
}

} // namespace
