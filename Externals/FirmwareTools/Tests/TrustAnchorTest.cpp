// What the installed programs trust, linked as they link it: the key the
// build's configuration names, never the test key whose private half is in
// the repository, and nothing at all when the build names no key.
#include "FailureOf.h"
#include "TemporaryDirectory.h"

#include "KPX/FileContainer/File.h"
#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/FirmwareTools/TrustAnchor.h"

#include <cryptopp/files.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using KPX::FileContainer::Testing::FailureOf;
using KPX::FirmwareTools::KeySettings;

TEST(TrustAnchor, ContainersSignedWithTheTestKeyAreRefused)
{
    CryptoPP::InvertibleRSAFunction testKey;
    CryptoPP::FileSource source((std::string(KPX_FIRMWARE_TEST_KEYS) + "/TestOnlySigning.private.der").c_str(), true);
    testKey.Load(source);
    const boost::shared_ptr<KPX::FileContainer::FileArchive> archive(new KPX::FileContainer::FileArchive());
    archive->AddFile(boost::shared_ptr<KPX::FileContainer::File>(new KPX::FileContainer::File("Image.bin", "image", 5)));
    KPX::FileContainer::Testing::TemporaryDirectory directory;
    const std::string path = directory.Path("container.zip");
    KPX::FileContainer::FileArchiveParser().Write(path, testKey, archive);

    const std::string failure =
        FailureOf([&] { KPX::FileContainer::FileArchiveParser().Read(path, KeySettings().GetPublicKey()); });
#if LORIX_FIRMWARE_TRUST_CONFIGURED
    EXPECT_EQ(failure, "Manifest could not be verified.");
    EXPECT_EQ(KeySettings().GetPublicKey().GetModulus().BitCount(), 4096u);
#else
    EXPECT_EQ(KPX::FirmwareTools::GetTrustAnchor().size, 0u);
    EXPECT_EQ(failure, "No firmware container verification key configured: build with LORIX_FIRMWARE_KEY_DIR naming "
                       "a folder that holds ContainerSigning.public.der, the 4096-bit RSA public key of your "
                       "container signing key.");
#endif
}

} // namespace
