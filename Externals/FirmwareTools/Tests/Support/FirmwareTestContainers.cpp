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

boost::shared_ptr<FirmwareSet> BuildSet(const TestSet& plan)
{
    boost::shared_ptr<FirmwareSet> set(new FirmwareSet(plan.name, plan.interfaceName, plan.version, plan.description));
    for (const auto& entry : plan.compatibilities) {
        Compatibility compatibility(boost::regex(entry.second, boost::regex::extended));
        if (!entry.first.empty())
            compatibility.SetName(entry.first);
        set->GetCompatibilities().push_back(compatibility);
    }
    for (const std::string& expression : plan.serialNumbers)
        set->GetSerialNumberExpressions().push_back(boost::regex(expression, boost::regex::extended));
    if (plan.expirationDate)
        set->SetExpirationDate(*plan.expirationDate);
    if (plan.releaseID)
        set->SetReleaseID(*plan.releaseID);
    set->SetEngineeringBuild(plan.engineeringBuild);
    if (plan.creationTimestamp)
        set->SetCreationTimestamp(*plan.creationTimestamp);
    for (const auto& info : plan.infos)
        set->GetInfos().push_back(KPX::FileContainer::Info(info.first, info.second));
    for (const TestFile& filePlan : plan.files) {
        boost::shared_ptr<FirmwareFile> file(new FirmwareFile(
            filePlan.name, KPX::FileContainer::Data::New(filePlan.content.data(), filePlan.content.size())));
        if (!filePlan.type.empty())
            file->SetType(filePlan.type);
        if (filePlan.version.IsValid())
            file->SetVersion(filePlan.version);
        if (filePlan.releaseID)
            file->SetReleaseID(*filePlan.releaseID);
        file->SetEngineeringBuild(filePlan.engineeringBuild);
        if (!filePlan.description.empty())
            file->SetDescription(filePlan.description);
        set->GetFiles().push_back(file);
    }
    return plan.key.empty() ? set : set->GetEncrypted(plan.key);
}

boost::shared_ptr<FirmwarePackage::FirmwarePackage> BuildPackage(const TestPackage& plan)
{
    boost::shared_ptr<FirmwarePackage::FirmwarePackage> package(new FirmwarePackage::FirmwarePackage());
    if (!plan.description.empty())
        package->SetDescription(plan.description);
    if (plan.version.IsValid())
        package->SetVersion(plan.version);
    for (const TestSet& set : plan.sets)
        package->GetFirmwareSets().push_back(BuildSet(set));
    return package;
}

boost::shared_ptr<KPX::FileContainer::FileArchive> BuildArchive(const TestPackage& plan)
{
    boost::shared_ptr<KPX::FileContainer::FileArchive> archive(new KPX::FileContainer::FileArchive());
    FirmwareParser::FirmwarePackageParser().Write(BuildPackage(plan), archive);
    return archive;
}

const CryptoPP::InvertibleRSAFunction& TestSigningKey()
{
    static const auto key = LoadPrivateKey(std::string(KPX_FIRMWARE_TEST_KEYS) + "/TestOnlySigning.private.der");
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

void WriteContainer(const std::string& path, const TestPackage& plan, const CryptoPP::InvertibleRSAFunction& signer)
{
    KPX::FileContainer::FileArchiveParser().Write(path, signer, BuildArchive(plan));
}

boost::shared_ptr<FirmwarePackage::FirmwarePackage> ReadContainer(const std::string& path)
{
    return FirmwareParser::FirmwarePackageParser().ReadContainer(path, KeySettings::GetCurrent()->GetPublicKey());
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
