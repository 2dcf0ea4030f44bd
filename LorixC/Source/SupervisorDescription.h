// The register description the supervisor module (API handle 1) serves from pseudo registers:
// model "LorixSystem", port "Pseudo". The text is carried inside the library.
#pragma once

namespace lrx {

// The whole document, zero-terminated; static storage.
const char* SupervisorDescriptionText();

} // namespace lrx
