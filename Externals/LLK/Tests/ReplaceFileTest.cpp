// llk::ReplaceFile on the edges where a plain write of the file kept something: the mode a new
// file gets under the umask, an earlier file's mode, owner, ACL and hard links, folders the user
// cannot write, the longest names and paths, links, and saves that fail or are killed half way.
// Each save runs in a child process, so that a row can drop root's powers or set a resource limit
// of its own.
#include "llk/FileWriting.h"

#include "TempDir.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534; // nobody: a user without root's powers
constexpr uid_t kOther = 4321; // an owner no process here runs as
const std::string kEarlier = "earlier contents, longer than the new ones";
const std::string kSaved = "<saved/>";

std::string Contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a child reported: the save's answer and errno, or a note of what went wrong in it; or the
// signal that ended it.
struct Report
{
    int answer = -1;
    int error = 0;
    char note[240] = {};
};

struct Outcome
{
    Report report;
    int signal = 0;
    bool reported = false;
};

// How a child saves: as a user without root's powers rather than as the test's own user (which is
// one when the test does not run as root); without /proc, where a temporary file cannot be made
// without a name (hiding it needs root); in a user namespace that knows its own user alone, as a
// container does.
struct Saver
{
    bool byUser = false;
    bool withoutProc = false;
    bool ownUsers = false;
};

// Hides /proc from the calling process: false with errno set.
bool HideProc()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0;
}

// Moves the calling process into a user namespace where its user and group are the only ones
// known: false with errno set.
bool KnowOwnUserAlone()
{
    const std::string user = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
    const std::string group = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
    if (unshare(CLONE_NEWUSER) != 0)
        return false;
    for (const auto& [file, text] : {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
                                     {"/proc/self/uid_map", user}, {"/proc/self/gid_map", group}}) {
        const int descriptor = open(file, O_WRONLY | O_CLOEXEC);
        const bool written = descriptor >= 0 && write(descriptor, text.data(), text.size()) > 0;
        if (descriptor >= 0)
            close(descriptor);
        if (!written)
            return false;
    }
    return true;
}

// Runs body in a child process that saves as saver says.
Outcome InChild(const Saver& saver, const std::function<Report()>& body)
{
    Outcome outcome;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return outcome;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Report report;
        // The namespace first: its maps are written through /proc.
        if (saver.ownUsers && !KnowOwnUserAlone())
            std::snprintf(report.note, sizeof report.note, "no user namespace: %s", std::strerror(errno));
        else if (saver.withoutProc && !HideProc())
            std::snprintf(report.note, sizeof report.note, "/proc not hidden: %s", std::strerror(errno));
        else if (saver.byUser && geteuid() == 0 &&
                 (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0))
            std::snprintf(report.note, sizeof report.note, "no unprivileged user: %s", std::strerror(errno));
        else
            report = body();
        const ssize_t ignored = write(channel[1], &report, sizeof report);
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    if (child > 0) {
        outcome.reported = read(channel[0], &outcome.report, sizeof outcome.report) == sizeof outcome.report;
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    close(channel[0]);
    return outcome;
}

Report Save(const std::string& path, const std::string& text)
{
    Report report;
    report.answer = static_cast<int>(llk::ReplaceFile(path.c_str(), text.data(), text.size()));
    report.error = errno;
    return report;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// A POSIX ACL as the kernel takes it in an extended attribute: a version, then entries of a tag,
// permissions and an id, sorted by tag and id.
std::string AclValue(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries)
{
    std::string value(4, '\0');
    value[0] = 2;
    for (const auto& [tag, permissions, id] : entries) {
        char entry[8];
        std::memcpy(entry, &tag, 2);
        std::memcpy(entry + 2, &permissions, 2);
        std::memcpy(entry + 4, &id, 4);
        value.append(entry, sizeof entry);
    }
    return value;
}

// The access ACL of a file, empty when it has none.
std::string AccessAcl(const std::string& path)
{
    char value[1024];
    const ssize_t size = lgetxattr(path.c_str(), kAccessAcl, value, sizeof value);
    return size > 0 ? std::string(value, static_cast<size_t>(size)) : std::string();
}

// A folder below folder whose path is length bytes long, made a level at a time.
std::string FolderOfLength(std::string folder, size_t length)
{
    while (folder.size() < length) {
        folder += "/" + std::string(std::min<size_t>(length - folder.size() - 1, 200), 'd');
        if (mkdir(folder.c_str(), 0755) != 0)
            return "";
    }
    return folder;
}

class ReplaceFileTest : public ::testing::Test
{
protected:
    llk::test::TempDir mDir;
    std::string mFolder;
    mode_t mUmask = 0;

    void SetUp() override
    {
        ASSERT_TRUE(mDir.ok());
        // A user without root's powers reaches the folder the rows work in.
        ASSERT_EQ(chmod(mDir.path().c_str(), 0755), 0);
        mFolder = mDir / "folder";
        ASSERT_EQ(mkdir(mFolder.c_str(), 0755), 0);
        mUmask = umask(022);
    }
    void TearDown() override
    {
        umask(mUmask);
        // The test's own user removes what it made.
        chmod(mFolder.c_str(), 0755);
    }
};

enum class Earlier { kNone, kFile, kHardLinked, kSymbolicLink };
// An ACL that grants another user what the mode does not show: on the earlier file, or as the
// folder's default for the files made in it.
enum class Acl { kNone, kFile, kFolderDefault };
// What became of the earlier file: a reader that had it open goes on reading the earlier contents
// when it was replaced, the new ones when it was written in place.
enum class Kept { kNew, kReplaced, kInPlace, kUntouched };

struct SaveCase
{
    const char* label;
    mode_t umask;
    bool byUser;         // saved by a user without root's powers rather than the test's own user
    Earlier earlier;     // what is at the path before the save
    mode_t mode;         // the earlier file's mode (a symbolic link's target's)
    bool otherOwner;     // the earlier file belongs to another user than the one who saves
    bool folderWritable; // for the one who saves
    size_t nameLength;   // 0: a short name
    int error;           // 0: saved; else errno of the refusal
    mode_t savedMode;    // the file's mode afterwards
    Kept kept;
    Acl acl = Acl::kNone;
    size_t pathLength = 0; // 0: a short path
    bool ownUsers = false; // saved in a user namespace that knows the saver alone
};

void PrintTo(const SaveCase& row, std::ostream* out)
{
    *out << row.label;
}

// Each row with a temporary file that has no name while it is written, and with one named from
// the start.
class ReplaceFileEdges : public ReplaceFileTest,
                         public ::testing::WithParamInterface<std::tuple<SaveCase, bool>>
{
};

TEST_P(ReplaceFileEdges, KeepsWhatAPlainWriteKept)
{
    const SaveCase& row = std::get<0>(GetParam());
    const bool withoutProc = std::get<1>(GetParam());
    const bool root = geteuid() == 0;
    if (row.otherOwner && !root)
        GTEST_SKIP() << "a file of another user needs root to make";
    if (withoutProc && !root)
        GTEST_SKIP() << "hiding /proc needs root";
    const uid_t saver = row.byUser && root ? kUser : geteuid();
    const uid_t owner = !row.otherOwner ? saver : saver == 0 ? kOther : 0;
    const std::string name = row.nameLength ? std::string(row.nameLength, 'n') : "settings.xml";
    const std::string folder =
        row.pathLength ? FolderOfLength(mFolder, row.pathLength - name.size() - 1) : mFolder;
    ASSERT_FALSE(folder.empty()) << std::strerror(errno);
    const std::string path = folder + "/" + name;
    // The hard link's second name, or the symbolic link's target.
    const std::string other = folder + "/other.xml";
    const std::string file = row.earlier == Earlier::kSymbolicLink ? other : path;
    std::set<std::string> names;
    if (row.earlier != Earlier::kNone) {
        WriteFile(file, kEarlier);
        ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
        if (root) {
            ASSERT_EQ(chown(file.c_str(), owner, owner), 0);
        }
        names.insert(fs::path(file).filename().string());
    }
    // The owner, the other user (rw), the owning group (r) and others (none); the folder's default
    // also gives the other user rw.
    const uint32_t anyone = static_cast<uint32_t>(-1);
    const std::string grant = AclValue(
        {{0x01, 6, anyone}, {0x02, 6, kOther}, {0x04, 4, anyone}, {0x10, 6, anyone}, {0x20, 0, anyone}});
    if (row.acl != Acl::kNone) {
        const std::string& on = row.acl == Acl::kFile ? file : folder;
        const char* kind = row.acl == Acl::kFile ? kAccessAcl : kDefaultAcl;
        if (setxattr(on.c_str(), kind, grant.data(), grant.size(), 0) != 0)
            GTEST_SKIP() << "no ACL here: " << std::strerror(errno);
    }
    const std::string aclBefore = row.earlier == Earlier::kNone ? "" : AccessAcl(file);
    if (row.earlier == Earlier::kHardLinked || row.earlier == Earlier::kSymbolicLink) {
        const bool hard = row.earlier == Earlier::kHardLinked;
        ASSERT_EQ(hard ? link(path.c_str(), other.c_str()) : symlink("other.xml", path.c_str()), 0);
        names.insert({name, "other.xml"});
    }
    if (root) {
        ASSERT_EQ(chown(folder.c_str(), row.folderWritable ? saver : saver == 0 ? kOther : 0, 0), 0);
    } else {
        ASSERT_EQ(chmod(folder.c_str(), row.folderWritable ? 0755 : 0555), 0);
    }
    struct stat before = {};
    const int reader = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reader >= 0, row.earlier != Earlier::kNone);
    fstat(reader, &before);

    umask(row.umask);
    const Outcome outcome = InChild({row.byUser, withoutProc, row.ownUsers}, [&] { return Save(path, kSaved); });
    umask(022);

    ASSERT_TRUE(outcome.reported) << "signal " << outcome.signal;
    ASSERT_STREQ(outcome.report.note, "");
    if (row.error == 0) {
        EXPECT_EQ(outcome.report.answer, 0) << std::strerror(outcome.report.error);
        names.insert(name);
    } else {
        EXPECT_NE(outcome.report.answer, 0);
        EXPECT_EQ(outcome.report.error, row.error) << std::strerror(outcome.report.error);
    }
    EXPECT_EQ(Entries(folder), names) << "no temporary file is left";
    if (row.earlier == Earlier::kSymbolicLink) {
        EXPECT_TRUE(fs::is_symlink(path));
    }
    struct stat after = {};
    ASSERT_EQ(lstat(file.c_str(), &after) == 0, row.earlier != Earlier::kNone || row.error == 0);
    if (row.error == 0 || row.earlier != Earlier::kNone) {
        EXPECT_EQ(after.st_mode & 07777, row.savedMode);
        EXPECT_EQ(after.st_uid, row.earlier == Earlier::kNone ? saver : owner);
        EXPECT_EQ(Contents(file), row.error == 0 ? kSaved : kEarlier);
    }
    if (row.earlier != Earlier::kNone) {
        EXPECT_EQ(AccessAcl(file), aclBefore) << "the earlier file's ACL, or none, is kept";
    }
    if (row.earlier == Earlier::kHardLinked) {
        EXPECT_EQ(Contents(other), kSaved);
        EXPECT_EQ(after.st_nlink, 2u);
    }
    if (reader >= 0) {
        char read[64] = {};
        pread(reader, read, sizeof read - 1, 0);
        close(reader);
        EXPECT_EQ(read, row.kept == Kept::kInPlace ? kSaved : kEarlier);
        EXPECT_EQ(after.st_ino == before.st_ino, row.kept != Kept::kReplaced);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceFileEdges,
    ::testing::Combine(::testing::Values(
        SaveCase{"a new file under umask 022", 022, false, Earlier::kNone, 0, false, true, 0, 0, 0644, Kept::kNew},
        SaveCase{"a new file under umask 077", 077, false, Earlier::kNone, 0, false, true, 0, 0, 0600, Kept::kNew},
        SaveCase{"a new file under umask 002, writable by its owner alone", 002, false, Earlier::kNone, 0, false,
                 true, 0, 0, 0644, Kept::kNew},
        SaveCase{"a new file of a user under umask 027", 027, true, Earlier::kNone, 0, false, true, 0, 0, 0640,
                 Kept::kNew},
        SaveCase{"an earlier file of mode 0640 under umask 077", 077, false, Earlier::kFile, 0640, false, true, 0, 0,
                 0640, Kept::kReplaced},
        SaveCase{"an earlier file of another owner, saved by root", 022, false, Earlier::kFile, 0640, true, true, 0,
                 0, 0640, Kept::kReplaced},
        SaveCase{"an earlier file of root that the user may write", 022, true, Earlier::kFile, 0666, true, true, 0, 0,
                 0666, Kept::kInPlace},
        SaveCase{"an earlier file with a second hard link", 077, false, Earlier::kHardLinked, 0640, false, true, 0, 0,
                 0640, Kept::kInPlace},
        SaveCase{"a writable file in a folder the user cannot write", 022, true, Earlier::kFile, 0644, false, false,
                 0, 0, 0644, Kept::kInPlace},
        SaveCase{"a new file in a folder the user cannot write", 022, true, Earlier::kNone, 0, false, false, 0,
                 EACCES, 0, Kept::kUntouched},
        SaveCase{"a read-only file in the user's folder", 022, true, Earlier::kFile, 0444, false, true, 0, EACCES,
                 0444, Kept::kUntouched},
        SaveCase{"a new file of a 250-byte name", 022, false, Earlier::kNone, 0, false, true, 250, 0, 0644,
                 Kept::kNew},
        SaveCase{"an earlier file of a 255-byte name", 022, false, Earlier::kFile, 0600, false, true, 255, 0, 0600,
                 Kept::kReplaced},
        SaveCase{"a symbolic link to a writable file", 022, false, Earlier::kSymbolicLink, 0644, false, true, 0, ELOOP,
                 0644, Kept::kUntouched},
        SaveCase{"a symbolic link in a folder the user cannot write", 022, true, Earlier::kSymbolicLink, 0666, false,
                 false, 0, ELOOP, 0666, Kept::kUntouched},
        // The group bits of a file with an ACL are its mask: without the ACL they would give the
        // owning group write, and take the other user's.
        SaveCase{"an earlier file whose ACL grants another user", 022, false, Earlier::kFile, 0640, false, true, 0, 0,
                 0660, Kept::kReplaced, Acl::kFile},
        SaveCase{"an earlier file of a user whose ACL grants another user", 077, true, Earlier::kFile, 0600, false,
                 true, 0, 0, 0660, Kept::kReplaced, Acl::kFile},
        SaveCase{"an earlier file without an ACL in a folder with a default ACL", 022, false, Earlier::kFile, 0640,
                 false, true, 0, 0, 0640, Kept::kReplaced, Acl::kFolderDefault},
        // The other user has no name there: the temporary cannot be given the ACL.
        SaveCase{"an earlier file whose ACL grants a user unknown where it is saved", 022, false, Earlier::kFile,
                 0640, false, true, 0, 0, 0660, Kept::kInPlace, Acl::kFile, 0, true},
        // The longest path the system takes, its temporary's longer.
        SaveCase{"a new file of a 4094-byte path", 022, false, Earlier::kNone, 0, false, true, 0, 0, 0644, Kept::kNew,
                 Acl::kNone, 4094},
        SaveCase{"an earlier file of a 4094-byte path", 022, true, Earlier::kFile, 0600, false, true, 0, 0, 0600,
                 Kept::kReplaced, Acl::kNone, 4094}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SaveCase, bool>>& info) {
        std::string name;
        for (const char* c = std::get<0>(info.param).label; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name + (std::get<1>(info.param) ? "__named_temporary" : "");
    });

// A save that fails or is killed half way leaves the earlier file whole and nothing beside it. The
// file size limit fails the write at a known point; its signal, unless ignored, kills the saver. (A
// saver killed while it writes a temporary file named from the start leaves that file.)
struct InterruptedCase
{
    const char* label;
    bool signalIgnored;
    bool withoutProc; // the temporary file named from the start
};

void PrintTo(const InterruptedCase& row, std::ostream* out)
{
    *out << row.label;
}

class InterruptedSave : public ReplaceFileTest, public ::testing::WithParamInterface<InterruptedCase>
{
};

TEST_P(InterruptedSave, LeavesTheEarlierFileAndNothingBesideIt)
{
    if (GetParam().withoutProc && geteuid() != 0)
        GTEST_SKIP() << "hiding /proc needs root";
    const std::string path = mFolder + "/settings.xml";
    WriteFile(path, kEarlier);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string large(256 * 1024, 'x');
    const bool ignored = GetParam().signalIgnored;
    const Outcome outcome = InChild({false, GetParam().withoutProc}, [&] {
        const struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
        return Save(path, large);
    });
    if (ignored) {
        ASSERT_TRUE(outcome.reported) << "signal " << outcome.signal;
        EXPECT_NE(outcome.report.answer, 0);
        EXPECT_EQ(outcome.report.error, EFBIG) << std::strerror(outcome.report.error);
    } else {
        EXPECT_EQ(outcome.signal, SIGXFSZ);
    }
    EXPECT_EQ(Contents(path), kEarlier);
    EXPECT_EQ(Entries(mFolder), std::set<std::string>{"settings.xml"});
}

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedSave,
                         ::testing::Values(InterruptedCase{"a write that fails", true, false},
                                           InterruptedCase{"a write to a named temporary that fails", true, true},
                                           InterruptedCase{"a saver killed half way", false, false}),
                         [](const ::testing::TestParamInfo<InterruptedCase>& info) {
                             return std::string(info.param.signalIgnored ? "WriteFails" : "SaverKilled") +
                                    (info.param.withoutProc ? "ToANamedTemporary" : "");
                         });

// On a full disk the save is refused before the earlier file is touched, also where the file is
// written in place (a second hard link): its room is claimed before its first byte is overwritten.
// A small tmpfs in a mount namespace of the child's own is the full disk.
TEST_F(ReplaceFileTest, AFullDiskRefusesTheSaveAndLeavesTheEarlierFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tmpfs of its own needs root";
    const std::string earlier(16 * 1024, 'e');
    const Outcome outcome = InChild({}, [&] {
        Report report;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mFolder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            std::snprintf(report.note, sizeof report.note, "no tmpfs: %s", std::strerror(errno));
            return report;
        }
        const std::string replaced = mFolder + "/replaced.xml";
        const std::string linked = mFolder + "/linked.xml";
        WriteFile(replaced, earlier);
        WriteFile(linked, earlier);
        link(linked.c_str(), (mFolder + "/second.xml").c_str());
        const std::string block(4096, 'f');
        const int filler = open((mFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
        const std::string large(128 * 1024, 'x');
        std::string note;
        for (const std::string& path : {replaced, linked}) {
            const Report saved = Save(path, large);
            if (saved.answer == 0 || saved.error != ENOSPC)
                note += path + ": answer " + std::to_string(saved.answer) + ", " + std::strerror(saved.error) + "; ";
            if (Contents(path) != earlier)
                note += path + " changed; ";
        }
        const std::set<std::string> names{"filler", "linked.xml", "replaced.xml", "second.xml"};
        if (Entries(mFolder) != names)
            note += "files left beside them; ";
        std::snprintf(report.note, sizeof report.note, "%s", note.c_str());
        return report;
    });
    ASSERT_TRUE(outcome.reported) << "signal " << outcome.signal;
    EXPECT_STREQ(outcome.report.note, "");
}

} // namespace
