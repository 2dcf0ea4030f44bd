// Anything that hands out files by name.
#pragma once

#include "KPX/FileContainer/File.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace FileContainer {

class FileContainer : public virtual KPX::System::Object
{
public:
    ~FileContainer() override;

    // The file under this exact name; KPX::System::Exception when there is none.
    virtual boost::shared_ptr<File> GetFile(const std::string& name) const = 0;
    virtual bool ContainsFile(const std::string& name) const = 0;
};

} // namespace FileContainer
} // namespace KPX
