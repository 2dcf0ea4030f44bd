// One named file of a camera with the standard file-access features. Every
// operation selects its file and operation again, so the files of one camera
// may be used in turn, but not at the same time. Failures are exceptions.
#pragma once

#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"
#include "KPX/System/Object.h"
#include "LorixCPP/LorixCPP.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

class File : public virtual KPX::System::Object
{
public:
    typedef boost::shared_ptr<TaskObserver> ObserverPtr;

    virtual KPX::LrxAPI::shared_ptr<KPX::LrxAPI::Camera> GetCamera() const = 0;
    virtual std::string GetName() const = 0;
    virtual void Open(const std::string& mode) = 0;
    virtual void Close() = 0;
    virtual void Delete() = 0;
    // Writes from offset 0 in blocks the camera allows.
    virtual void Write(const void* data, unsigned long size, ObserverPtr observer) = 0;
    virtual void Write(const std::vector<unsigned char>& data, ObserverPtr observer) = 0;
    // Writes from the file's current size on.
    virtual void Append(const void* data, unsigned long size, ObserverPtr observer) = 0;
    virtual void Append(const std::vector<unsigned char>& data, ObserverPtr observer) = 0;
    // A null buffer asks for the size only; otherwise *size is the buffer's
    // capacity on entry and the bytes read on return.
    virtual void Read(unsigned char* buffer, std::uint64_t* size, ObserverPtr observer) const = 0;
    virtual void Read(std::vector<unsigned char>& data, ObserverPtr observer) const = 0;
    virtual std::vector<unsigned char> Read(ObserverPtr observer) const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
