// A private temporary directory removed with its contents at the end of scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace TLUSBTest {

class TempDirectory
{
public:
    TempDirectory()
    {
        char pattern[] = "/tmp/tlusb-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~TempDirectory()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes the bytes to name below the directory; returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::string m_path;
};

// A well-formed description with the given root attributes, padded with a
// comment to size bytes when size is larger.
inline std::string DescriptionText(const std::string& attributes, std::size_t size = 0)
{
    std::string text = "<RegisterDescription " + attributes + "></RegisterDescription>";
    if (size > text.size() + 7)
        text = "<!--" + std::string(size - text.size() - 7, 'x') + "-->" + text;
    return text;
}

inline const char* kGoodAttributes = "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
                                     "MajorVersion=\"2\" MinorVersion=\"3\" SubMinorVersion=\"4\" ProductGuid=\"G\"";

} // namespace TLUSBTest
