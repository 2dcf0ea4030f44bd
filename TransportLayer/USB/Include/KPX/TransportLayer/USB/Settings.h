// The producer's settings: defaults, or the values of the optional XML file
// beside the producer (its own path with the extension ".xml").
#pragma once

#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"
#include "KPX/TransportLayer/USB/XMLFile.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Complete when Read returns and never changed after that (the copy handed to
// the Library module differs in extendedInitialisation only): any thread
// reads it without a lock. Paths from the file are absolute.
class Settings : public virtual ::KPX::System::Object
{
public:
    // Builds the settings from the file beside the producer; a missing,
    // empty, unreadable or malformed file gives the defaults. Failures are
    // KPX::TransportLayer::Base::Exception: "Could not read TL settings."
    // (-1001) without a "Settings" root, the failures of the value readers and
    // of XMLFile::Load, and the rules of the keys. Never returns null.
    static boost::shared_ptr<Settings> Read(const std::string& producerPath);

    // "No XML cache folder available." (-1001) without the key.
    std::string GetXMLCacheFolder() const;
    // "No remote device xml set." (-1001) without RemoteDeviceXMLFile.
    std::uint64_t GetRemoteDeviceXMLAddress() const;

    std::string producerPath;
    boost::shared_ptr<XMLFile> systemXMLFile;
    boost::shared_ptr<XMLFile> interfaceXMLFile;
    boost::shared_ptr<XMLFile> deviceXMLFile;
    boost::shared_ptr<XMLFile> remoteDeviceXMLFile;
    std::uint64_t remoteDeviceXMLAddress;
    boost::shared_ptr<XMLFile> dataStreamXMLFile;
    bool loggingEnabled;
    bool appendLog;
    std::string logFileName;
    ::KPX::Tools::Version producerVersion;
    bool tolerateTypeNullptr;
    bool emulateAccessModes;
    std::string debugFilesFolder;
    bool saveRemoteDeviceXMLFiles;
    std::uint32_t extraReceiveTimeout;
    bool enumerationIntervalSet;
    std::uint32_t enumerationInterval;
    std::uint32_t sendTimeout;
    std::uint32_t maxTransferCount;
    std::uint32_t maxTransferSize;
    std::uint32_t maxTransferCountEventChannel;
    std::uint32_t backend;
    // Set only in the Library module's copy: bit 0 of GCInitLibEx's option.
    bool extendedInitialisation;
    std::uint32_t driverBuffersCount;
    bool xmlCacheFolderSet;
    std::string xmlCacheFolder;

private:
    explicit Settings(const std::string& path);
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
