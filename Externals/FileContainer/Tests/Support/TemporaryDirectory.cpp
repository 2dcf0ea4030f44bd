/*
 * Ties a uniquely named directory to the lifetime of an object.
 */
#include "TemporaryDirectory.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <stdexcept>

namespace KPX {
namespace FileContainer {
namespace Testing {

TemporaryDirectory::TemporaryDirectory()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kpx-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::string TemporaryDirectory::Path(const std::string& name) const
{
    return m_path + "/" + name;
}

} // namespace Testing
} // namespace FileContainer
} // namespace KPX
