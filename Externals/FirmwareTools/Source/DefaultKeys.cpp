/*
 * Offers one key as a set: the default key of the process's current settings, asked for anew on
 * every call.
 */
#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"

#include "KPX/FirmwareTools/KeySettings.h"

namespace KPX {
namespace FirmwareTools {
namespace DefaultKeys {

DefaultKeys::DefaultKeys() = default;
DefaultKeys::~DefaultKeys() = default;

std::set<std::vector<unsigned char>> DefaultKeys::Get()
{
    return {KeySettings::GetCurrent()->GetDefaultKey()};
}

} // namespace DefaultKeys
} // namespace FirmwareTools
} // namespace KPX
