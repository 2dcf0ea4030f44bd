/*
 * Gives the answers of a description that has no file version, address range, register or SHA1
 * hash. Callers ask the Has method first, because the matching getter throws
 * GC_ERR_NOT_IMPLEMENTED.
 */
#include "KPX/TransportLayer/Base/XMLDescription.h"

#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

bool XMLDescription::HasFileVersion() const
{
    return false;
}

::KPX::Tools::Version XMLDescription::GetFileVersion() const
{
    throw Exception("XML description doesn't support a file version.", GC_ERR_NOT_IMPLEMENTED);
}

bool XMLDescription::HasAddressRange() const
{
    return false;
}

AddressRange XMLDescription::GetAddressRange() const
{
    throw Exception("XML description doesn't support an address range.", GC_ERR_NOT_IMPLEMENTED);
}

// Absence shows here as an empty pointer instead of an exception, so the caller has to test the
// result before using it.
boost::shared_ptr<Register> XMLDescription::GetRegister() const
{
    return boost::shared_ptr<Register>();
}

bool XMLDescription::HasSHA1Hash() const
{
    return false;
}

std::vector<unsigned char> XMLDescription::GetSHA1Hash() const
{
    throw Exception("XML description doesn't support a SHA1 hash.", GC_ERR_NOT_IMPLEMENTED);
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
