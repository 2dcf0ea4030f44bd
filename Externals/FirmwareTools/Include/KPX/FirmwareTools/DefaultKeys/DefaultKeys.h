// The keys tried on an encrypted set before any password.
#pragma once

#include "KPX/System/Object.h"

#include <set>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace DefaultKeys {

class DefaultKeys : public virtual KPX::System::Object
{
public:
    DefaultKeys();
    ~DefaultKeys() override;

    // One 32-byte key: the default key of KeySettings::GetCurrent(), so it
    // throws what loading the settings throws. Reentrant.
    static std::set<std::vector<unsigned char>> Get();
};

} // namespace DefaultKeys
} // namespace FirmwareTools
} // namespace KPX
