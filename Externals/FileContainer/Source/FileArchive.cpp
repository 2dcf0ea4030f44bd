/*
 * Keeps the contents of a package in memory: files in a map keyed by name, with an optional
 * description and creation time stamp. AddFile takes the key from the file itself and refuses null
 * files, files without data and names already present. The description uses emptiness as its unset
 * state, the time stamp a separate flag.
 */
#include "KPX/FileContainer/FileArchive.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

FileArchive::FileArchive()
    : m_creationTimestamp(boost::posix_time::not_a_date_time)
    , m_hasCreationTimestamp(false)
{
}

FileArchive::~FileArchive() = default;

bool FileArchive::HasDescription() const
{
    return !m_description.empty();
}

std::string FileArchive::GetDescription() const
{
    if (!HasDescription())
        throw Exception("No description available.");
    return m_description;
}

void FileArchive::SetDescription(const std::string& description)
{
    if (description.empty())
        throw Exception("Invalid description passed.");
    m_description = description;
}

void FileArchive::ResetDescription()
{
    m_description.clear();
}

bool FileArchive::HasCreationTimestamp() const
{
    return m_hasCreationTimestamp;
}

boost::posix_time::ptime FileArchive::GetCreationTimestamp() const
{
    if (!m_hasCreationTimestamp)
        throw Exception("No creation timestamp available.");
    return m_creationTimestamp;
}

void FileArchive::SetCreationTimestamp(const boost::posix_time::ptime& timestamp)
{
    m_creationTimestamp = timestamp;
    // The flag alone decides whether a time stamp is present, so even not_a_date_time counts as
    // set once it is passed here.
    m_hasCreationTimestamp = true;
}

void FileArchive::ResetCreationTimestamp()
{
    // The old value stays in the member, but GetCreationTimestamp does not return it while the
    // flag is down.
    m_hasCreationTimestamp = false;
}

boost::shared_ptr<File> FileArchive::GetFile(const std::string& name) const
{
    const auto entry = m_files.find(name);
    // An unknown name throws instead of giving null; ContainsFile asks without an exception.
    if (entry == m_files.end())
        throw Exception("No file with the given name found.");
    if (!entry->second)
        throw Exception("Invalid file found.");
    return entry->second;
}

bool FileArchive::ContainsFile(const std::string& name) const
{
    return m_files.find(name) != m_files.end();
}

std::set<boost::shared_ptr<File>> FileArchive::GetFiles() const
{
    std::set<boost::shared_ptr<File>> files;
    // The set orders the files by their pointers, not by name, so callers cannot rely on a
    // particular order.
    for (const auto& entry : m_files)
        files.insert(entry.second);
    return files;
}

void FileArchive::AddFile(const boost::shared_ptr<File>& file)
{
    if (!file)
        throw Exception("No file passed.");
    const std::string name = file->GetName();
    if (!file->GetData())
        throw Exception("Invalid data found.");
    // Tested beforehand because emplace would silently keep the existing entry.
    if (m_files.find(name) != m_files.end())
        throw Exception("File with duplicate name found.");
    m_files.emplace(name, file);
}

void FileArchive::RemoveFile(const std::string& name)
{
    const auto entry = m_files.find(name);
    if (entry == m_files.end())
        throw Exception("File with the given name not found.");
    if (!entry->second)
        throw Exception("Invalid file found.");
    if (!entry->second->GetData())
        throw Exception("Invalid data found.");
    m_files.erase(entry);
}

} // namespace FileContainer
} // namespace KPX
