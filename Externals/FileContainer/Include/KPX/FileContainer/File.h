// One named file of a package.
#pragma once

#include "KPX/FileContainer/Data.h"
#include "KPX/FileContainer/Info.h"

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

// No lock: one object is used by one thread at a time. Texts handed in are
// trimmed of white space as the global locale classifies it.
class File : public virtual KPX::System::Object
{
public:
    // "Invalid file name passed." for a name that is empty after trimming.
    // Data: the empty block.
    explicit File(const std::string& name);
    // "No data passed." for an empty pointer (the name is checked first).
    File(const std::string& name, const boost::shared_ptr<Data>& data);
    // Data from Data::New(bytes, size), with its messages.
    File(const std::string& name, const void* bytes, std::uint64_t size);
    File(const std::string& name, const boost::shared_array<unsigned char>& bytes, std::uint64_t size);
    ~File() override;

    std::string GetName() const;
    boost::shared_ptr<Data> GetData();

    bool HasContentType() const;
    // "No content type available." when none is set.
    std::string GetContentType() const;
    // "Invalid content type passed." when empty after trimming.
    void SetContentType(const std::string& contentType);

    bool HasApplication() const;
    // "No application available." when none is set.
    std::string GetApplication() const;
    // "Invalid application passed." when empty after trimming.
    void SetApplication(const std::string& application);
    void ResetApplication();

    // In insertion order; callers append to it directly.
    std::vector<boost::shared_ptr<Info>>& GetInfos();

    // True when the text is not empty (no trimming).
    static bool IsNameValid(const std::string& name);
    static bool IsContentTypeValid(const std::string& contentType);
    static bool IsApplicationValid(const std::string& application);

private:
    const std::string m_name;
    boost::shared_ptr<Data> m_data;
    std::string m_application;
    std::string m_contentType;
    std::vector<boost::shared_ptr<Info>> m_infos;
};

} // namespace FileContainer
} // namespace KPX
