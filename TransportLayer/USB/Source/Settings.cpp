/*
 * Reads the producer's settings from an XML file that lies beside the producer and shares its base
 * name. The constructor supplies defaults, Read overwrites those whose elements are present, and a
 * value that does not parse or is out of range is thrown. When no usable document is found, the
 * built-in module descriptions and the defaults apply. Optional values carry a flag or a null
 * pointer to show that they were set, and the two getters at the end throw when theirs was not.
 */
#include "KPX/TransportLayer/USB/Settings.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/ModuleDescriptions.h"
#include "KPX/TransportLayer/USB/PathResolution.h"
#include "KPX/TransportLayer/USB/SettingsValues.h"
#include "KPX/TransportLayer/USB/XMLReading.h"

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

// Highest 64-bit address; it serves as the parse limit and as the base for placing the remote
// device description.
constexpr std::uint64_t kMaxAddress = std::numeric_limits<std::uint64_t>::max();
// Far beyond any real settings file; a larger one counts as unreadable.
constexpr std::uintmax_t kMaxSettingsSize = 1u << 20;

// The file's document; false for a file that is missing, not a regular file,
// empty, too large, unreadable or not well-formed.
bool LoadSettingsDocument(const std::string& path, TiXmlDocument& document)
{
    // The overloads taking an error code do not throw, so an unreachable path simply counts as no
    // settings file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kMaxSettingsSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The iterators read the stream buffer directly and leave the stream's flags alone, so this
    // mainly catches a failed open. A read that yields nothing is caught by the test for empty
    // text.
    if (!file.good() && !file.eof())
        return false;
    return !text.empty() && ParseXMLText(document, text.data(), text.size());
}

// Hands XMLFile::Load the built-in text of the module along with the key, for the four modules
// that have one.
boost::shared_ptr<XMLFile> LoadModuleDescription(const TiXmlElement* settings, const char* key,
                                                 const std::string& directory, const BuiltInDescription& builtIn)
{
    return XMLFile::Load(settings, key, directory, builtIn.text, builtIn.size);
}

// Zero is refused with the caller's own message. For the two transfer limits whose default is 0,
// this keeps 0 free to mean that the settings name no value.
std::uint32_t ReadNonZero(const TiXmlElement* settings, const char* key, const char* refusal)
{
    const std::uint32_t value = ReadXMLNumber(settings, key);
    if (value == 0)
        throw Exception(refusal, GC_ERR_ERROR);
    return value;
}

} // namespace

// These values hold for each element the settings file leaves out, and for all of them when there
// is no usable file. A driverBuffersCount of 0 makes StartAcquisition take the count from its own
// register instead.
Settings::Settings(const std::string& path)
    : producerPath(path)
    , remoteDeviceXMLAddress(0)
    , loggingEnabled(false)
    , appendLog(false)
    , tolerateTypeNullptr(false)
    , emulateAccessModes(false)
    , saveRemoteDeviceXMLFiles(false)
    , extraReceiveTimeout(50)
    , enumerationIntervalSet(false)
    , enumerationInterval(0)
    , sendTimeout(1000)
    , maxTransferCount(0)
    , maxTransferSize(0)
    , maxTransferCountEventChannel(4)
    , backend(1)
    , extendedInitialisation(false)
    , driverBuffersCount(0)
    , xmlCacheFolderSet(false)
{
}

boost::shared_ptr<Settings> Settings::Read(const std::string& producerPath)
{
    // Held by a shared pointer from the start, so an exception from a bad value frees the partly
    // filled object and the caller gets no settings at all.
    boost::shared_ptr<Settings> settings(new Settings(producerPath));
    const std::filesystem::path producer(producerPath);
    const std::string directory = producer.parent_path().string();
    // Only the extension changes: "/opt/lib/tl.cti" leads to "/opt/lib/tl.xml".
    const std::string fileName =
        (producer.parent_path() / producer.filename().replace_extension(".xml")).lexically_normal().string();

    TiXmlDocument document;
    if (LoadSettingsDocument(fileName, document)) {
        // A well-formed document with another root element is an error, unlike a missing or
        // malformed file, which leads to the defaults below.
        const TiXmlElement* root = document.FirstChildElement("Settings");
        if (root == nullptr)
            throw Exception("Could not read TL settings.", GC_ERR_ERROR);
        settings->systemXMLFile = LoadModuleDescription(root, "SystemXMLFile", directory, SystemDescription());
        settings->interfaceXMLFile = LoadModuleDescription(root, "InterfaceXMLFile", directory, InterfaceDescription());
        settings->deviceXMLFile = LoadModuleDescription(root, "DeviceXMLFile", directory, DeviceDescription());
        // No built-in text exists for the remote device, so the pointer may stay null. Retrieve
        // then uses the camera's own manifest.
        settings->remoteDeviceXMLFile = XMLFile::Load(root, "RemoteDeviceXMLFile", directory, nullptr, 0);
        if (settings->remoteDeviceXMLFile) {
            // The size is needed first, because it decides the highest address at which the
            // description still fits.
            const std::uint64_t size = settings->remoteDeviceXMLFile->GetData()->size();
            // The description must end at or below 2^64.
            const std::uint64_t highest = kMaxAddress - size + 1;
            if (HasXMLElement(root, "RemoteDeviceXMLAddress")) {
                // Parsed directly with the 64-bit limit, since ReadXMLNumber accepts 32-bit values
                // only.
                const std::uint64_t address =
                    ParseSettingsNumber(ReadXMLString(root, "RemoteDeviceXMLAddress"), kMaxAddress);
                if (address > highest)
                    throw Exception("Invalid address specified in settings file.", GC_ERR_ERROR);
                settings->remoteDeviceXMLAddress = address;
            } else {
                // Without an address the description goes to the very top of the address space.
                settings->remoteDeviceXMLAddress = highest;
            }
        }
        settings->dataStreamXMLFile =
            LoadModuleDescription(root, "DataStreamXMLFile", directory, DataStreamDescription());
        // Naming a log file is what turns logging on. AppendLog is looked at only in that case, so
        // a bad value there goes unnoticed without a LogFileName.
        if (HasXMLElement(root, "LogFileName")) {
            settings->logFileName = ResolvePath(directory, ReadXMLString(root, "LogFileName"));
            if (HasXMLElement(root, "AppendLog"))
                settings->appendLog = ReadXMLBool(root, "AppendLog");
            settings->loggingEnabled = true;
        }
        if (HasXMLElement(root, "TolerateTypeNullptr"))
            settings->tolerateTypeNullptr = ReadXMLBool(root, "TolerateTypeNullptr");
        if (HasXMLElement(root, "EmulateAccessModes"))
            settings->emulateAccessModes = ReadXMLBool(root, "EmulateAccessModes");
        // Debug copies go beside the producer unless a folder is named. The copies themselves are
        // still off until SaveRemoteDeviceXMLFiles turns them on.
        settings->debugFilesFolder = HasXMLElement(root, "DebugFilesFolder")
                                         ? ResolvePath(directory, ReadXMLString(root, "DebugFilesFolder"))
                                         : directory;
        if (HasXMLElement(root, "SaveRemoteDeviceXMLFiles"))
            settings->saveRemoteDeviceXMLFiles = ReadXMLBool(root, "SaveRemoteDeviceXMLFiles");
        if (HasXMLElement(root, "ExtraReceiveTimeout"))
            settings->extraReceiveTimeout = ReadXMLNumber(root, "ExtraReceiveTimeout");
        // The flag is needed because the interval may be set to 0, which is also the default.
        if (HasXMLElement(root, "EnumerationInterval")) {
            settings->enumerationInterval = ReadXMLNumber(root, "EnumerationInterval");
            settings->enumerationIntervalSet = true;
        }
        if (HasXMLElement(root, "SendTimeout"))
            settings->sendTimeout = ReadXMLNumber(root, "SendTimeout");
        if (HasXMLElement(root, "MaxTransferCount"))
            settings->maxTransferCount = ReadNonZero(root, "MaxTransferCount", "Invalid maximum transfer count set.");
        if (HasXMLElement(root, "MaxTransferSize"))
            settings->maxTransferSize = ReadNonZero(root, "MaxTransferSize", "Invalid maximum transfer size set.");
        if (HasXMLElement(root, "MaxTransferCountEventChannel"))
            settings->maxTransferCountEventChannel = ReadNonZero(root, "MaxTransferCountEventChannel",
                                                                 "Invalid maximum transfer count for event channel set.");
        // The element may be present, but 1 is the only value it may hold.
        if (HasXMLElement(root, "Backend")) {
            settings->backend = ReadXMLNumber(root, "Backend");
            if (settings->backend != 1)
                throw Exception("Invalid backend specified.", GC_ERR_ERROR);
        }
        if (HasXMLElement(root, "DriverBuffersCount"))
            settings->driverBuffersCount = ReadXMLNumber(root, "DriverBuffersCount");
        if (HasXMLElement(root, "XMLCacheFolder")) {
            // The flag follows only after the path was read and resolved, and its presence makes
            // Retrieve load and store cache files.
            settings->xmlCacheFolder = ResolvePath(directory, ReadXMLString(root, "XMLCacheFolder"));
            settings->xmlCacheFolderSet = true;
        }
    } else {
        // The remote device description stays null here, and neither logging nor the cache is
        // enabled.
        const BuiltInDescription system = SystemDescription(), interface = InterfaceDescription(),
                                 device = DeviceDescription(), stream = DataStreamDescription();
        settings->systemXMLFile = XMLFile::Create(system.text, system.size);
        settings->interfaceXMLFile = XMLFile::Create(interface.text, interface.size);
        settings->deviceXMLFile = XMLFile::Create(device.text, device.size);
        settings->dataStreamXMLFile = XMLFile::Create(stream.text, stream.size);
    }
    settings->producerVersion = ::KPX::Tools::Version(1, 4, 3);
    return settings;
}

// Callers check xmlCacheFolderSet first, as Retrieve does, or must expect the exception.
std::string Settings::GetXMLCacheFolder() const
{
    if (!xmlCacheFolderSet)
        throw Exception("No XML cache folder available.", GC_ERR_ERROR);
    return xmlCacheFolder;
}

std::uint64_t Settings::GetRemoteDeviceXMLAddress() const
{
    // The pointer decides, not the address: 0 is both the default and an address that the settings
    // may name.
    if (!remoteDeviceXMLFile)
        throw Exception("No remote device xml set.", GC_ERR_ERROR);
    return remoteDeviceXMLAddress;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
