/*
 * Tests single path components against naming rules and reverses byte order in place. The name
 * checks look only at the text, never at the file system. They build on each other: IsPortableName
 * needs both the Windows and the POSIX check to pass, and the directory and file variants narrow
 * its result further. The character sets come from shared static data.
 */
#include "KPX/System/Environment.h"

#include "KPX/System/StaticData.h"

#include "FixedText.h"

#include <algorithm>
#include <utility>

namespace KPX {
namespace System {

namespace {

std::string InvalidWindowsCharacters()
{
    std::string set;
    for (char c = 0x01; c <= 0x1F; ++c)
        set += c;
    set += "<>:\"/\\|";
    // Built with its length, so that NUL belongs to the set.
    set += '\0';
    return set;
}

bool ContainsAnyOf(const std::string& name, const std::string& set)
{
    return name.find_first_of(set) != std::string::npos;
}

} // namespace

Environment::Data::Data()
    : invalidWindowsCharacters(InvalidWindowsCharacters())
    , portablePosixCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
{
}

boost::shared_ptr<Environment::Data> Environment::_GetStaticData()
{
    static StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
    return StaticData::GetData(pPointer);
}

std::int32_t Environment::GetByteOrder()
{
    return 0;
}

void Environment::SwapByteOrder(void* data, std::uint64_t size)
{
    if (data == nullptr)
        KPX_SYSTEM_FAIL("No data passed.");
    unsigned char* bytes = static_cast<unsigned char*>(data);
    // Swaps mirrored pairs, so the middle byte of an odd size stays put: with size 5, bytes 0 and
    // 4 and bytes 1 and 3 change places.
    for (std::uint64_t i = 0; i < size / 2; ++i)
        std::swap(bytes[i], bytes[size - 1 - i]);
}

bool Environment::IsNativeName(const std::string& name)
{
    return !name.empty() && name[0] != ' ' && name.find('/') == std::string::npos;
}

bool Environment::IsPortablePosixName(const std::string& name)
{
    if (name.empty())
        return false;
    return name.find_first_not_of(_GetStaticData()->portablePosixCharacters) == std::string::npos;
}

bool Environment::IsWindowsName(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
        return false;
    if (ContainsAnyOf(name, _GetStaticData()->invalidWindowsCharacters))
        return false;
    // A final dot is refused except in the names "." and "..": "a." and "..." both fail.
    return name.back() != '.' || name.size() == 1 || name == "..";
}

bool Environment::IsPortableName(const std::string& name)
{
    if (name == "." || name == "..")
        return true;
    // The empty name has already failed in IsWindowsName, which makes reading name[0] valid here.
    return IsWindowsName(name) && IsPortablePosixName(name) && name[0] != '.' && name[0] != '-';
}

bool Environment::IsPortableDirectoryName(const std::string& name)
{
    if (name == "." || name == "..")
        return true;
    return IsPortableName(name) && name.find('.') == std::string::npos;
}

bool Environment::IsPortableFileName(const std::string& name)
{
    if (!IsPortableName(name) || name == "." || name == "..")
        return false;
    const std::string::size_type dot = name.find('.');
    if (dot == std::string::npos)
        return true;
    // Allows one dot with at most three characters behind it: in "a.txt" the dot is at 1 and size
    // 5 is below 6, while "a.html" has size 6 and fails.
    return name.find('.', dot + 1) == std::string::npos && name.size() < dot + 5;
}

} // namespace System
} // namespace KPX
