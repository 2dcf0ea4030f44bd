#include "FirmwareTestContainers.h"

#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwarePackageParser.h"

#include <cryptopp/files.h>
#include <cryptopp/queue.h>

namespace KPX {
namespace FirmwareTools {
namespace Testing {

using FirmwarePackage::Compatibility;
using FirmwarePackage::FirmwareFile;
using FirmwarePackage::FirmwareSet;

namespace {

CryptoPP::InvertibleRSAFunction LoadPrivateKey(const std::string& path)
{
    CryptoPP::InvertibleRSAFunction key;
    CryptoPP::FileSource source(path.c_str(), true);
    key.Load(source);
    return key;
}

} // namespace

boost::shared_ptr<FirmwareSet> BuildSet(const SetSpec& spec)
{
    boost::shared_ptr<FirmwareSet> set(new FirmwareSet(spec.name, spec.interfaceName, spec.version, spec.description));
    for (const auto& entry : spec.compatibilities) {
        Compatibility compatibility(boost::regex(entry.second, boost::regex::extended));
        if (!entry.first.empty())
            compatibility.SetName(entry.first);
        set->GetCompatibilities().push_back(compatibility);
    }
    for (const std::string& expression : spec.serialNumbers)
        set->GetSerialNumberExpressions().push_back(boost::regex(expression, boost::regex::extended));
    if (spec.expirationDate)
        set->SetExpirationDate(*spec.expirationDate);
    if (spec.releaseID)
        set->SetReleaseID(*spec.releaseID);
    set->SetEngineeringBuild(spec.engineeringBuild);
    if (spec.creationTimestamp)
        set->SetCreationTimestamp(*spec.creationTimestamp);
    for (const auto& info : spec.infos)
        set->GetInfos().push_back(KPX::FileContainer::Info(info.first, info.second));
    for (const FileSpec& fileSpec : spec.files) {
        boost::shared_ptr<FirmwareFile> file(new FirmwareFile(
            fileSpec.name, KPX::FileContainer::Data::New(fileSpec.content.data(), fileSpec.content.size())));
        if (!fileSpec.type.empty())
            file->SetType(fileSpec.type);
        if (fileSpec.version.IsValid())
            file->SetVersion(fileSpec.version);
        if (fileSpec.releaseID)
            file->SetReleaseID(*fileSpec.releaseID);
        file->SetEngineeringBuild(fileSpec.engineeringBuild);
        if (!fileSpec.description.empty())
            file->SetDescription(fileSpec.description);
        set->GetFiles().push_back(file);
    }
    return spec.key.empty() ? set : set->GetEncrypted(spec.key);
}

boost::shared_ptr<FirmwarePackage::FirmwarePackage> BuildPackage(const PackageSpec& spec)
{
    boost::shared_ptr<FirmwarePackage::FirmwarePackage> package(new FirmwarePackage::FirmwarePackage());
    if (!spec.description.empty())
        package->SetDescription(spec.description);
    if (spec.version.IsValid())
        package->SetVersion(spec.version);
    for (const SetSpec& set : spec.sets)
        package->GetFirmwareSets().push_back(BuildSet(set));
    return package;
}

boost::shared_ptr<KPX::FileContainer::FileArchive> BuildArchive(const PackageSpec& spec)
{
    boost::shared_ptr<KPX::FileContainer::FileArchive> archive(new KPX::FileContainer::FileArchive());
    FirmwareParser::FirmwarePackageParser().Write(BuildPackage(spec), archive);
    return archive;
}

const CryptoPP::InvertibleRSAFunction& DevelopmentSigningKey()
{
    static const auto key =
        LoadPrivateKey(std::string(KPX_FIRMWARE_DEVELOPMENT_KEYS) + "/ContainerSigning.private.der");
    return key;
}

const CryptoPP::InvertibleRSAFunction& ForeignSigningKey()
{
    static const auto key = LoadPrivateKey(std::string(KPX_FIRMWARE_FOREIGN_KEYS) + "/TestOnlyForeignKey.private.der");
    return key;
}

std::vector<unsigned char> ForeignPublicKeyDer()
{
    CryptoPP::ByteQueue queue;
    CryptoPP::RSAFunction(ForeignSigningKey()).Save(queue);
    std::vector<unsigned char> der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return der;
}

void WriteContainer(const std::string& path, const PackageSpec& spec, const CryptoPP::InvertibleRSAFunction& signer)
{
    KPX::FileContainer::FileArchiveParser().Write(path, signer, BuildArchive(spec));
}

boost::shared_ptr<FirmwarePackage::FirmwarePackage> ReadContainer(const std::string& path)
{
    const auto archive = KPX::FileContainer::FileArchiveParser().Read(path, KeySettings::GetCurrent()->GetPublicKey());
    return FirmwareParser::FirmwarePackageParser().Read(archive);
}

std::vector<unsigned char> TestKey(unsigned char seed)
{
    return std::vector<unsigned char>(32, seed);
}

std::string ContentOf(const FirmwareFile& file)
{
    const auto data = file.GetData();
    return std::string(reinterpret_cast<const char*>(data->GetData()), static_cast<std::size_t>(data->GetSize()));
}

ScopedKeySettings::ScopedKeySettings(const KeySettings& settings)
    : m_previous(KeySettings::GetCurrent())
{
    KeySettings::SetCurrent(boost::shared_ptr<const KeySettings>(new KeySettings(settings)));
}

ScopedKeySettings::~ScopedKeySettings()
{
    KeySettings::SetCurrent(m_previous);
}

} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
