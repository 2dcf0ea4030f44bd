// A register description that a port lists by location (GCGetPortURL).
#pragma once

#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"
#include "KPX/TransportLayer/Base/AddressRange.h"
#include "KPX/TransportLayer/Base/Register.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Immutable once made: any thread may query it. The optional facts answer
// "XML description doesn't support ..." (-1003) unless an implementation has them.
class XMLDescription : public virtual ::KPX::System::Object
{
public:
    virtual std::string GetURL() const = 0;
    virtual ::KPX::Tools::Version GetSchemaVersion() const = 0;
    virtual bool HasFileVersion() const;
    virtual ::KPX::Tools::Version GetFileVersion() const;
    virtual std::string GetFileName() const = 0;
    virtual bool HasAddressRange() const;
    virtual AddressRange GetAddressRange() const;
    // The register that serves the text, or null when another one does.
    virtual boost::shared_ptr<Register> GetRegister() const;
    virtual bool HasSHA1Hash() const;
    // 20 bytes.
    virtual std::vector<unsigned char> GetSHA1Hash() const;
    // The GenTL URL_SCHEME of the location: 0 local.
    virtual std::int32_t GetScheme() const = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
