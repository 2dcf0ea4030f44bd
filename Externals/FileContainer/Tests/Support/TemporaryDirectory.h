// A private scratch directory for tests of the file package and firmware libraries.
#pragma once

#include <string>

namespace KPX {
namespace FileContainer {
namespace Testing {

// Made under /tmp with mode 0700, removed with everything in it when the
// object goes. One thread per object.
class TemporaryDirectory
{
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string Path(const std::string& name) const;

private:
    std::string m_path;
};

} // namespace Testing
} // namespace FileContainer
} // namespace KPX
