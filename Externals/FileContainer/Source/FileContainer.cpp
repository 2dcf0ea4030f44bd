#include "KPX/FileContainer/FileContainer.h"

namespace KPX {
namespace FileContainer {

FileContainer::~FileContainer() = default;

} // namespace FileContainer
} // namespace KPX
