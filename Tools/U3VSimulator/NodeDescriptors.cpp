#include "NodeDescriptors.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace u3vsim {

namespace {

template <class Function> Function NextDefinition(const char* name)
{
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// What umockdev keeps of a failed open of a /dev node goes at once: its
// close of descriptor -1 finds the kept connection and ends it.
int HandBackFailedOpen(int result, const char* path)
{
  if (result >= 0 || path == nullptr || std::strncmp(path, "/dev/", 5) != 0)
    return result;
  const int error = errno;
  using Close = int (*)(int);
  static const Close umockdevClose = NextDefinition<Close>("close");
  umockdevClose(-1);
  errno = error;
  return result;
}

} // namespace

size_t CountNodeDescriptors(const std::string& nodePath, const std::string& ioctlSocketPath,
                            const std::set<int>& ignored)
{
  namespace fs = std::filesystem;
  size_t count = 0;
  const std::string deleted = nodePath + " (deleted)";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code gone;
    const std::string target = fs::read_symlink(entry.path(), gone).string();
    if (gone)
      continue; // the iterator's own descriptor, or one closed meanwhile
    if ((target == nodePath || target == deleted) &&
        ignored.count(std::stoi(entry.path().filename().string())) == 0)
      ++count;
  }
  // The server end of a connection carries the socket's path, the client
  // end none: the server ends count the connections, those the testbed has
  // not accepted yet included. The path is this process's testbed's alone.
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path))
      continue;
    if (path == ioctlSocketPath && state == "03")
      ++count;
  }
  return count;
}

} // namespace u3vsim

// libusb opens device nodes through glibc's fortified entry points (its flags
// are no constant). ThreadSanitizer keeps its own definitions of the plain
// ones in front, to follow every descriptor: they are left alone.
extern "C" int __open_2(const char* path, int flags)
{
  using Open = int (*)(const char*, int);
  static const Open next = u3vsim::NextDefinition<Open>("__open_2");
  return u3vsim::HandBackFailedOpen(next(path, flags), path);
}

extern "C" int __open64_2(const char* path, int flags)
{
  using Open = int (*)(const char*, int);
  static const Open next = u3vsim::NextDefinition<Open>("__open64_2");
  return u3vsim::HandBackFailedOpen(next(path, flags), path);
}
