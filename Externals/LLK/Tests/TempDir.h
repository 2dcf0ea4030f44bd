// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace llk::test {

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the X's in place, so it needs a buffer it can write to. If it fails,
        // the path stays empty and ok() is false.
        std::string pattern = (std::filesystem::temp_directory_path() / "llk-test-XXXXXX").string();
        if (mkdtemp(&pattern[0]))
            mPath = pattern;
    }
    ~TempDir()
    {
        if (!mPath.empty()) {
            // With an error code a failed removal is reported here instead of thrown out of the
            // destructor.
            std::error_code ignored;
            std::filesystem::remove_all(mPath, ignored);
        }
    }
    // A copy would remove the directory while the first owner still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

} // namespace llk::test
