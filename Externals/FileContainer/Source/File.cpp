/*
 * Holds one file of a package: a name, a shared data block, an optional content type and
 * application, and a list of infos. Constructors and setters pass their text through CheckedText,
 * so stored text has no outer white space. The optional texts use the empty string as their unset
 * state, in which their getters throw.
 */
#include "KPX/FileContainer/File.h"

#include "KPX/System/Exception.h"

#include <boost/algorithm/string/trim.hpp>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

// The trimmed text, when the check accepts it.
std::string CheckedText(const std::string& text, bool (*valid)(const std::string&), const char* failure)
{
    // Trimming comes before the check, so " a.txt " is kept as "a.txt" and a name of blanks alone
    // fails as empty.
    std::string trimmed = boost::algorithm::trim_copy(text);
    if (!valid(trimmed))
        throw Exception(failure);
    return trimmed;
}

std::string CheckedName(const std::string& name)
{
    return CheckedText(name, &File::IsNameValid, "Invalid file name passed.");
}

boost::shared_ptr<Data> CheckedData(const boost::shared_ptr<Data>& data)
{
    // The constructors all pass their block through here, so a File is never built around a null
    // one.
    if (!data)
        throw Exception("No data passed.");
    return data;
}

} // namespace

File::File(const std::string& name)
    : m_name(CheckedName(name))
    , m_data(CheckedData(Data::New()))
{
}

File::File(const std::string& name, const boost::shared_ptr<Data>& data)
    : m_name(CheckedName(name))
    , m_data(CheckedData(data))
{
}

File::File(const std::string& name, const void* bytes, std::uint64_t size)
    : m_name(CheckedName(name))
    , m_data(CheckedData(Data::New(bytes, size)))
{
}

File::File(const std::string& name, const boost::shared_array<unsigned char>& bytes, std::uint64_t size)
    : m_name(CheckedName(name))
    , m_data(CheckedData(Data::New(bytes, size)))
{
}

File::~File() = default;

std::string File::GetName() const
{
    return m_name;
}

boost::shared_ptr<Data> File::GetData()
{
    return m_data;
}

bool File::HasContentType() const
{
    return IsContentTypeValid(m_contentType);
}

std::string File::GetContentType() const
{
    if (!HasContentType())
        throw Exception("No content type available.");
    return m_contentType;
}

void File::SetContentType(const std::string& contentType)
{
    // The check throws before the assignment, so a refused text leaves the former content type in
    // place.
    m_contentType = CheckedText(contentType, &IsContentTypeValid, "Invalid content type passed.");
}

bool File::HasApplication() const
{
    return IsApplicationValid(m_application);
}

std::string File::GetApplication() const
{
    if (!HasApplication())
        throw Exception("No application available.");
    return m_application;
}

void File::SetApplication(const std::string& application)
{
    m_application = CheckedText(application, &IsApplicationValid, "Invalid application passed.");
}

void File::ResetApplication()
{
    // Empty is what HasApplication reads as absent; SetApplication refuses empty text, so this is
    // the way back to that state.
    m_application.clear();
}

std::vector<boost::shared_ptr<Info>>& File::GetInfos()
{
    // This is the member itself, not a copy: ReadInfos adds to the file through it.
    return m_infos;
}

bool File::IsNameValid(const std::string& name)
{
    return !name.empty();
}

bool File::IsContentTypeValid(const std::string& contentType)
{
    return !contentType.empty();
}

bool File::IsApplicationValid(const std::string& application)
{
    return !application.empty();
}

} // namespace FileContainer
} // namespace KPX
