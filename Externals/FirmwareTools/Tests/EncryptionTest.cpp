// Key checks, password keys, default keys and the set's encryption copies.
#include "FirmwareTestContainers.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"

#include <gtest/gtest.h>

using namespace KPX::FirmwareTools;
using namespace KPX::FirmwareTools::FirmwarePackage;
using namespace KPX::FirmwareTools::Testing;

// Covers key handling from the password up to whole firmware sets. DeriveKey turns a password into
// a 32-byte key, an Encryption record holds a salt and a derived check value against which a key
// can be tested, and the set methods use such a record to tell whether a given key opens the set.
// Encrypting, decrypting and re-encrypting each return another set and leave the source usable as
// it was. FailureOf returns the text of the failure, which the tests compare word for word.
TEST(Encryption, PasswordKeysAreStableAndCaseSensitive)
{
    const auto key = Encryption::DeriveKey("Secret");
    EXPECT_EQ(key.size(), 32u);
    // The derivation has no random part, so the password alone is enough to get the same key again
    // later.
    EXPECT_EQ(Encryption::DeriveKey("Secret"), key);
    EXPECT_NE(Encryption::DeriveKey("secret"), key);
    EXPECT_EQ(FailureOf([] { Encryption::DeriveKey(""); }), "Empty password passed.");
}

TEST(Encryption, RecordAcceptsExactlyItsKey)
{
    const Encryption first(TestKey(1));
    // Built from the same key as the first, yet with its own salt and therefore another check
    // value. Records cannot be compared to find out whether they share a key; only IsKeyValid
    // answers that.
    const Encryption second(TestKey(1));
    EXPECT_TRUE(first.IsKeyValid(TestKey(1)));
    EXPECT_FALSE(first.IsKeyValid(TestKey(2)));
    EXPECT_EQ(first.GetSalt().size(), 32u);
    EXPECT_NE(first.GetSalt(), second.GetSalt());
    EXPECT_NE(first.GetDerivedKey(), second.GetDerivedKey());
    // An empty key is a usage error and throws, while a wrong key just gives false.
    EXPECT_EQ(FailureOf([&] { first.IsKeyValid({}); }), "Empty key passed.");
    EXPECT_EQ(FailureOf([] { Encryption(std::vector<unsigned char>()); }), "Empty key passed.");
}

TEST(Encryption, RecordWithShortDerivedKeyRejectsEveryKey)
{
    const Encryption full(TestKey(3));
    // The first half of the right check value.
    std::vector<unsigned char> half = full.GetDerivedKey();
    // A comparison limited to the bytes the record holds would find all 16 equal and accept the
    // right key. The length has to count as well.
    half.resize(16);
    const Encryption shortened(full.GetSalt(), half);
    EXPECT_FALSE(shortened.IsKeyValid(TestKey(3)));
    // The other argument holds one byte in each case, so the message can only stem from the empty
    // one.
    EXPECT_EQ(FailureOf([] { Encryption({}, {1}); }), "Empty salt passed.");
    EXPECT_EQ(FailureOf([] { Encryption({1}, {}); }), "Empty derived key passed.");
}

TEST(DefaultKeys, HoldOneKeyOf32Bytes)
{
    const auto keys = DefaultKeys::DefaultKeys::Get();
    // Has to stop the test on failure, because the next check dereferences begin().
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->size(), 32u);
    EXPECT_EQ(DefaultKeys::DefaultKeys::Get(), keys);
}

TEST(FirmwareSetEncryption, EncryptThenDecryptGivesThePlainFiles)
{
    TestSet plan;
    plan.files = {TestFile(), TestFile()};
    plan.files[0].name = "A.bin";
    plan.files[0].content = "first image";
    plan.files[0].type = "Main";
    plan.files[1].name = "B.bin";
    plan.files[1].content = "second image";
    plan.files[1].engineeringBuild = true;
    plan.serialNumbers = {"1[0-9]+"};
    plan.releaseID = 42;
    plan.expirationDate = boost::gregorian::date(2030, 1, 31);
    plan.infos = {{"Board", "rev B"}};
    const auto plain = BuildSet(plan);
    // Places an empty entry between the two files. The encrypted copy drops it: three entries go
    // in, two come out, and B.bin is found at index 1 instead of 2.
    plain->GetFiles().insert(plain->GetFiles().begin() + 1, boost::shared_ptr<FirmwareFile>());

    EXPECT_EQ(FailureOf([&] { plain->GetDecrypted(TestKey(1)); }), "Firmware set is not encrypted.");
    const auto encrypted = plain->GetEncrypted(TestKey(1));
    ASSERT_TRUE(encrypted->HasEncryption());
    EXPECT_FALSE(plain->HasEncryption());
    ASSERT_EQ(encrypted->GetFiles().size(), 2u);
    EXPECT_NE(ContentOf(*encrypted->GetFiles()[0]), "first image");
    // Encryption does not stack; changing the key of an encrypted set goes through GetReencrypted.
    EXPECT_EQ(FailureOf([&] { encrypted->GetEncrypted(TestKey(1)); }), "Firmware set is encrypted.");
    // The wrong key is reported as an error instead of yielding files with unusable content.
    EXPECT_EQ(FailureOf([&] { encrypted->GetDecrypted(TestKey(2)); }),
              "Firmware set cannot be decrypted with given key.");

    const auto decrypted = encrypted->GetDecrypted(TestKey(1));
    EXPECT_FALSE(decrypted->HasEncryption());
    ASSERT_EQ(decrypted->GetFiles().size(), 2u);
    EXPECT_EQ(ContentOf(*decrypted->GetFiles()[0]), "first image");
    EXPECT_EQ(decrypted->GetFiles()[0]->GetType(), "Main");
    EXPECT_EQ(ContentOf(*decrypted->GetFiles()[1]), "second image");
    EXPECT_TRUE(decrypted->GetFiles()[1]->GetEngineeringBuild());
    EXPECT_EQ(decrypted->GetReleaseID(), 42u);
    EXPECT_EQ(decrypted->GetExpirationDate(), boost::gregorian::date(2030, 1, 31));
    EXPECT_EQ(decrypted->GetSerialNumberExpressions().size(), 1u);
    EXPECT_EQ(decrypted->GetInfos().size(), 1u);
    // The plan names no compatibility, so the one counted here comes from the test helpers'
    // defaults.
    EXPECT_EQ(decrypted->GetCompatibilities().size(), 1u);
}

TEST(FirmwareSetEncryption, ReencryptedSetTakesOnlyTheNewKey)
{
    TestSet plan;
    // A key in the plan makes BuildSet return a set that is already encrypted.
    plan.key = TestKey(1);
    const auto encrypted = BuildSet(plan);
    // The old key is verified too: a wrong one fails even though the new key is usable.
    EXPECT_EQ(FailureOf([&] { encrypted->GetReencrypted(TestKey(9), TestKey(2)); }),
              "Firmware set cannot be decrypted with given key.");
    const auto reencrypted = encrypted->GetReencrypted(TestKey(1), TestKey(2));
    EXPECT_TRUE(reencrypted->GetEncryption().IsKeyValid(TestKey(2)));
    EXPECT_FALSE(reencrypted->GetEncryption().IsKeyValid(TestKey(1)));
    EXPECT_EQ(ContentOf(*reencrypted->GetDecrypted(TestKey(2))->GetFiles()[0]), TestFile().content);
    // The original still opens with its own key.
    EXPECT_EQ(ContentOf(*encrypted->GetDecrypted(TestKey(1))->GetFiles()[0]), TestFile().content);
}
