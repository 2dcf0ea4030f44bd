// The USB producer's settings file beside it and the module description files
// it may name: bytes 0-1 (little-endian) give the length of the settings text
// that follows; the rest is written beside it as "Description.xml", which the
// settings may name, and is also read as a description file by itself.
#include "KPX/TransportLayer/USB/Settings.h"
#include "KPX/TransportLayer/USB/XMLFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string directory;

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void ReadFile(const boost::shared_ptr<KPX::TransportLayer::USB::XMLFile>& file)
{
    if (!file)
        return;
    file->GetData();
    file->GetSchemaVersion();
    file->GetFileVersion();
    file->GetProductGUID();
    if (file->HasFileName())
        file->GetFileName();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/lorix-fuzz-usb-settings-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    directory = name;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
    Write(directory + "/LorixUSBTL.xml", data + 2, length);
    Write(directory + "/Description.xml", data + 2 + length, size - 2 - length);
    try {
        const auto settings = KPX::TransportLayer::USB::Settings::Read(directory + "/LorixUSBTL.cti");
        for (const auto& file : {settings->systemXMLFile, settings->interfaceXMLFile, settings->deviceXMLFile,
                                 settings->remoteDeviceXMLFile, settings->dataStreamXMLFile})
            ReadFile(file);
        try {
            settings->GetXMLCacheFolder();
            settings->GetRemoteDeviceXMLAddress();
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        ReadFile(KPX::TransportLayer::USB::XMLFile::Create(reinterpret_cast<const char*>(data) + 2 + length,
                                                           size - 2 - length));
    } catch (...) {
    }
    return 0;
}
