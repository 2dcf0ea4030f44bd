// The public key that verifies firmware containers: the program's trust
// anchor. It is linked into each program from its build: the installed
// programs take the key that the build's configuration names, test programs
// the test key; nothing read at run time replaces it.
#pragma once

#include <cstddef>

namespace KPX {
namespace FirmwareTools {

struct TrustAnchor
{
    // X.509 SubjectPublicKeyInfo DER of an RSA key; `size` 0 when the build
    // names no key.
    const unsigned char* der;
    std::size_t size;
};

TrustAnchor GetTrustAnchor();

} // namespace FirmwareTools
} // namespace KPX
