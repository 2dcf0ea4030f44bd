// Register descriptions the test producer serves: the camera's, as plain XML
// and as a ZIP archive built at load time, and the one its modules share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testproducer {

const std::string& CameraDescriptionXml();
const std::string& ModuleDescriptionXml();
// GigE Vision flavours: the first camera's description with event selector and packet size
// (variants with TP_GIGE_CAMERA), and the stream module's with the packet-size nodes that a
// GigE Vision consumer patches (every "GEV" variant).
const std::string& CameraGigEDescriptionXml();
const std::string& StreamGigEDescriptionXml();
// The camera description deflated into a one-entry ZIP archive.
const std::vector<uint8_t>& CameraDescriptionZip();

}  // namespace testproducer
