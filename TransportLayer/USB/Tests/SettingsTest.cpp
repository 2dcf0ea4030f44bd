// The settings file fixture table: each case reads the settings in a child
// process of its own, as a producer reads them once at its start, from a
// working directory elsewhere, and reports what it read through a pipe.
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <gtest/gtest.h>

#include "TempDirectory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::USB;
using TLUSBTest::DescriptionText;
using TLUSBTest::kGoodAttributes;
using TLUSBTest::TempDirectory;

namespace {

// Keeps three states apart: a null pointer gives "none", a file without a name gives "builtin",
// and a named file gives its path. The null test has to come first, because the return line
// dereferences the pointer.
std::string FileOf(const boost::shared_ptr<XMLFile>& file)
{
    if (!file)
        return "none";
    return file->HasFileName() ? file->GetFileName() : "builtin";
}

// Flattens the settings into key=value pairs that the table below searches for fragments. A space
// follows each value, so a fragment that ends in a space matches the whole value: "send=7 " is not
// found in "send=70 ". Changing a key, the order or the spacing breaks the defaults string and the
// fragments that span two keys, such as "enumSet=1 enum=0 ".
std::string Summary(const Settings& s)
{
    std::ostringstream out;
    out << "system=" << FileOf(s.systemXMLFile) << " interface=" << FileOf(s.interfaceXMLFile)
        << " device=" << FileOf(s.deviceXMLFile) << " stream=" << FileOf(s.dataStreamXMLFile)
        << " remote=" << FileOf(s.remoteDeviceXMLFile);
    // The address is printed only beside a remote file, so the defaults string has "remote=none
    // logging=0" with nothing in between.
    if (s.remoteDeviceXMLFile)
        out << " address=" << s.GetRemoteDeviceXMLAddress();
    // The stream has no boolalpha set, so flags appear as 0 or 1. The cache folder is read only
    // when its flag is set, and "none" stands in for it otherwise.
    out << " logging=" << s.loggingEnabled << " append=" << s.appendLog << " log=" << s.logFileName
        << " version=" << s.producerVersion.ToString('.', 0) << " tolerate=" << s.tolerateTypeNullptr
        << " emulate=" << s.emulateAccessModes << " debug=" << s.debugFilesFolder
        << " save=" << s.saveRemoteDeviceXMLFiles << " extra=" << s.extraReceiveTimeout
        << " enumSet=" << s.enumerationIntervalSet << " enum=" << s.enumerationInterval << " send=" << s.sendTimeout
        << " count=" << s.maxTransferCount << " size=" << s.maxTransferSize
        << " event=" << s.maxTransferCountEventChannel << " backend=" << s.backend
        << " ext=" << s.extendedInitialisation << " buffers=" << s.driverBuffersCount
        << " cache=" << (s.xmlCacheFolderSet ? s.GetXMLCacheFolder() : "none") << " ";
    return out.str();
}

// Runs Settings::Read in a child whose working directory is elsewhere; the
// summary, or "error=<code> <message>", followed by whether the working
// directory stayed.
std::string ReadInChild(const std::string& producerPath, const std::string& elsewhere)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    // The fork gives each read its own copy of the process state, so neither the directory change
    // nor anything the read keeps in static data can reach the next case.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result;
        // A failed change is only noted in the text; the read still runs and its summary is
        // appended after the note.
        if (::chdir(elsewhere.c_str()) != 0)
            result = "chdir failed";
        // Taken after the change of directory, so it is the baseline that the read must leave in
        // place.
        const std::filesystem::path before = std::filesystem::current_path();
        try {
            result += Summary(*Settings::Read(producerPath));
        } catch (const KPX::TransportLayer::Base::Exception& e) {
            // The trailing space matches the one at the end of a summary, so the working directory
            // note joins on the same way after success and after an error.
            result += "error=" + std::to_string(e.GetErrorCode()) + " " + e.GetMessage() + " ";
        }
        // Reached after both outcomes, so a refused read must also leave the working directory as
        // it was.
        result += std::filesystem::current_path() == before ? "cwd=kept" : "cwd=changed";
        // The exit code is 0 only if the single write took the whole text. Leaving through _exit
        // skips the exit handlers and the flushing of stdio buffers that the child copied from the
        // parent.
        const ssize_t written = ::write(pipeEnds[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char chunk[4096];
    ssize_t got;
    // End of file arrives only once every write end is closed, which is why the parent closes its
    // own copy first. Reading comes before waitpid, because a child blocked on a full pipe would
    // never exit.
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        result.append(chunk, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. The raw
    // status is reported: on Linux an exit code of 1 shows as 256. No expected fragment matches
    // this text, so the case fails and prints it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child died " + std::to_string(status);
    return result;
}

// The keys go in unescaped, so a case can pass nested elements, repeated keys or plain padding. An
// empty string leaves a root element without children.
std::string SettingsText(const std::string& keys)
{
    return "<?xml version=\"1.0\"?>\n<Settings>" + keys + "</Settings>\n";
}

} // namespace

TEST(Settings, FixtureTableInChildProcesses)
{
    TempDirectory top;
    const std::string real = top.Path() + "/real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory(top.Path() + "/elsewhere");
    // The producer is reached through a symbolic link: paths resolve to the physical folder.
    std::filesystem::create_directory_symlink(real, top.Path() + "/link");
    // No file of this name is created; only its path matters. The settings file is written as
    // LorixUSBTL.xml in the physical folder, which is the same place seen through the link.
    const std::string producer = top.Path() + "/link/LorixUSBTL.cti";
    // Expected as the debug folder when a settings file has only its root. That default keeps the
    // link as it was passed in, while the relative names in the file come out below the physical
    // folder.
    const std::string link = top.Path() + "/link";
    const std::string good = DescriptionText(kGoodAttributes);
    {
        std::ofstream(real + "/sys.XmL") << good;
        // Exactly 1000 bytes, which the address cases depend on. The default address is 2^64 -
        // 1000 = 18446744073709550616, so the file ends at the top of the 64-bit range; one higher
        // would run past it and is refused.
        std::ofstream(real + "/cam.xml") << DescriptionText(kGoodAttributes, 1000);
        std::ofstream(real + "/cam.zip") << good;
    }
    // Covers the whole result from the first key to the working directory note, so the cases that
    // expect it pin every value at once.
    const std::string defaults =
        "system=builtin interface=builtin device=builtin stream=builtin remote=none logging=0 append=0 log= "
        "version=1.4.3 tolerate=0 emulate=0 debug= save=0 extra=50 enumSet=0 enum=0 send=1000 count=0 size=0 "
        "event=4 backend=1 ext=0 buffers=0 cache=none cwd=kept";

    // A file that is absent, empty, unparsable or too large falls back to the defaults, whereas
    // one that parses but has the wrong root or a bad value is an error. The oversized case asks
    // for a send timeout of 5 and must still report 1000. Numbers may be decimal or hexadecimal
    // with a lower-case x: 0x1F gives 31. 4294967295 is the largest accepted and 4294967296 is
    // refused.
    const struct {
        const char* name;
        // Separates a missing file from an empty one, since both have empty content.
        bool hasFile;
        std::string content;
        std::vector<std::string> expected;
    } cases[] = {
        {"no file", false, "", {defaults}},
        {"empty file", true, "", {defaults}},
        {"malformed", true, "<Settings><SendTimeout>5</Settings>", {defaults}},
        {"cut inside a character", true, "<Settings a=\"\xF0", {defaults}},
        {"too large", true, SettingsText("<SendTimeout>5</SendTimeout>" + std::string(2u << 20, ' ')), {defaults}},
        {"wrong root", true, "<Config/>", {"error=-1001 Could not read TL settings. cwd=kept"}},
        {"only the root", true, SettingsText(""), {"system=builtin ", "debug=" + link + " ", "tolerate=0 ", "cache=none "}},
        {"booleans", true,
         SettingsText("<TolerateTypeNullptr>true</TolerateTypeNullptr><EmulateAccessModes> TRUE </EmulateAccessModes>"
                  "<SaveRemoteDeviceXMLFiles>False</SaveRemoteDeviceXMLFiles>"),
         {"tolerate=1 ", "emulate=1 ", "save=0 "}},
        {"boolean 1", true, SettingsText("<TolerateTypeNullptr>1</TolerateTypeNullptr>"),
         {"error=-1001 Could not read settings. "}},
        {"numbers", true,
         SettingsText("<ExtraReceiveTimeout>0x1F</ExtraReceiveTimeout><SendTimeout> 42 </SendTimeout>"
                  "<EnumerationInterval></EnumerationInterval><DriverBuffersCount>0xffffffff</DriverBuffersCount>"
                  "<MaxTransferSize>4294967295</MaxTransferSize>"),
         {"extra=31 ", "send=42 ", "enumSet=1 enum=0 ", "buffers=4294967295 ", "size=4294967295 "}},
        {"upper-case X", true, SettingsText("<SendTimeout>0X1F</SendTimeout>"), {"error=-1001 Could not parse number. "}},
        {"sign", true, SettingsText("<SendTimeout>-1</SendTimeout>"), {"error=-1001 Could not parse number. "}},
        {"2^32", true, SettingsText("<SendTimeout>4294967296</SendTimeout>"),
         {"error=-1001 Number too long for variable. "}},
        {"nested value", true, SettingsText("<SendTimeout><a/></SendTimeout>"), {"error=-1009 Could not access string. "}},
        {"transfer count 0", true, SettingsText("<MaxTransferCount>0</MaxTransferCount>"),
         {"error=-1001 Invalid maximum transfer count set. "}},
        {"transfer size 0", true, SettingsText("<MaxTransferSize>0</MaxTransferSize>"),
         {"error=-1001 Invalid maximum transfer size set. "}},
        {"event count 0", true, SettingsText("<MaxTransferCountEventChannel>0</MaxTransferCountEventChannel>"),
         {"error=-1001 Invalid maximum transfer count for event channel set. "}},
        {"backend 2", true, SettingsText("<Backend>2</Backend>"), {"error=-1001 Invalid backend specified. "}},
        {"first of two", true, SettingsText("<SendTimeout>7</SendTimeout><SendTimeout>8</SendTimeout><Other>x</Other>"),
         {"send=7 "}},
        {"remote at the top", true, SettingsText("<RemoteDeviceXMLFile>cam.xml</RemoteDeviceXMLFile>"),
         {"remote=" + real + "/cam.xml address=18446744073709550616 "}},
        {"remote address fits", true,
         SettingsText("<RemoteDeviceXMLFile>cam.xml</RemoteDeviceXMLFile>"
                  "<RemoteDeviceXMLAddress>18446744073709550616</RemoteDeviceXMLAddress>"),
         {"address=18446744073709550616 "}},
        {"remote address past the end", true,
         SettingsText("<RemoteDeviceXMLFile>cam.xml</RemoteDeviceXMLFile>"
                  "<RemoteDeviceXMLAddress>18446744073709550617</RemoteDeviceXMLAddress>"),
         {"error=-1001 Invalid address specified in settings file. "}},
        {"address without remote", true, SettingsText("<RemoteDeviceXMLAddress>zz</RemoteDeviceXMLAddress>"),
         {"remote=none "}},
        {"append without log", true, SettingsText("<AppendLog>true</AppendLog>"), {"logging=0 append=0 log= "}},
        {"relative log", true,
         SettingsText("<LogFileName>logs/tl.log</LogFileName><AppendLog>TRUE</AppendLog>"
                  "<XMLCacheFolder>cache</XMLCacheFolder><DebugFilesFolder>/abs/dbg</DebugFilesFolder>"),
         {"logging=1 append=1 log=" + real + "/logs/tl.log ", "cache=" + real + "/cache ", "debug=/abs/dbg ",
          "cwd=kept"}},
        {"module files", true, SettingsText("<SystemXMLFile>sys.XmL</SystemXMLFile>"),
         {"system=" + real + "/sys.XmL interface=builtin "}},
        {"zip module file", true, SettingsText("<InterfaceXMLFile>cam.zip</InterfaceXMLFile>"),
         {"error=-1009 Invalid file type passed. "}},
        {"missing module file", true, SettingsText("<DeviceXMLFile>gone.xml</DeviceXMLFile>"),
         {"error=-1001 Could not open xml file. "}},
    };
    for (const auto& c : cases) {
        const std::string file = real + "/LorixUSBTL.xml";
        // Clears the file of the previous case, so a case without a file really runs without one.
        // Removing a file that does not exist is not an error here.
        std::filesystem::remove(file);
        if (c.hasFile)
            std::ofstream(file, std::ios::binary) << c.content;
        const std::string result = ReadInChild(producer, top.Path() + "/elsewhere");
        // Each fragment must occur somewhere in the result; fragments of one case are looked up
        // independently, so their order in the list does not matter.
        for (const std::string& expected : c.expected)
            EXPECT_NE(std::string::npos, result.find(expected)) << c.name << "\n  got: " << result << "\n  want: " << expected;
    }
}
