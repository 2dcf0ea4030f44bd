// The in-memory file package.
#pragma once

#include "KPX/FileContainer/FileContainer.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <string>

namespace KPX {
namespace FileContainer {

// No lock: one object is used by one thread at a time. Names are compared
// exactly, byte for byte. Every check comes before any change.
class FileArchive : public virtual FileContainer
{
public:
    // No files, no description, no time stamp.
    FileArchive();
    ~FileArchive() override;

    bool HasDescription() const;
    // "No description available." when none is set.
    std::string GetDescription() const;
    // Kept as given; "Invalid description passed." for an empty text.
    void SetDescription(const std::string& description);
    void ResetDescription();

    bool HasCreationTimestamp() const;
    // "No creation timestamp available." when none is set.
    boost::posix_time::ptime GetCreationTimestamp() const;
    void SetCreationTimestamp(const boost::posix_time::ptime& timestamp);
    void ResetCreationTimestamp();

    // "No file with the given name found."; "Invalid file found." for an entry without a file.
    boost::shared_ptr<File> GetFile(const std::string& name) const override;
    bool ContainsFile(const std::string& name) const override;
    // All files, ordered by object identity (not by name or content).
    std::set<boost::shared_ptr<File>> GetFiles() const;
    // "No file passed.", "Invalid data found.", "File with duplicate name found.".
    void AddFile(const boost::shared_ptr<File>& file);
    // "File with the given name not found.", "Invalid file found.", "Invalid data found.".
    // The file lives on while others hold it.
    void RemoveFile(const std::string& name);

private:
    std::map<std::string, boost::shared_ptr<File>> m_files;
    std::string m_description;
    boost::posix_time::ptime m_creationTimestamp;
    bool m_hasCreationTimestamp;
};

} // namespace FileContainer
} // namespace KPX
