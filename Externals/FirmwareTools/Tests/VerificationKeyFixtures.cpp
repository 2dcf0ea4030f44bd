// Writes the keys that the configure-time check of the verification key is
// tried on: encodings of the committed test key that the programs load as
// their trust anchor, moduli that share a prime with a committed key, a
// freshly made 4096-bit key and a damaged copy of it; and, for a scratch
// source tree, files the check must pass over or compare with: a certificate
// and a copy of the fresh key, elliptic-curve keys, a file that is no DER,
// and RSA private keys in PKCS#1 form, one of them with three primes.
//   VerificationKeyFixtures <committed X.509 DER key> <committed PKCS#8 key of
//                           2048 bits> <its signing key's PKCS#8 form> <output folder>
// The scratch tree's files go to <output folder>/tree.
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/Exception.h"

#include <boost/filesystem.hpp>
#include <cryptopp/eccrypto.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CryptoPP::Integer;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes Drain(CryptoPP::ByteQueue& queue)
{
    Bytes bytes(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(bytes.data(), bytes.size());
    return bytes;
}

template <class Key> Bytes Saved(const Key& key)
{
    CryptoPP::ByteQueue queue;
    key.Save(queue);
    return Drain(queue);
}

template <class Key> void Load(Key& key, const Bytes& der)
{
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    queue.MessageEnd();
    key.Load(queue);
}

// One DER element.
Bytes Tlv(unsigned char tag, const Bytes& content)
{
    Bytes out = {tag};
    const std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<unsigned char>(size));
    } else {
        Bytes length;
        for (std::size_t rest = size; rest > 0; rest >>= 8)
            length.insert(length.begin(), static_cast<unsigned char>(rest));
        out.push_back(static_cast<unsigned char>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes DerInteger(const Integer& value)
{
    CryptoPP::ByteQueue queue;
    value.DEREncode(queue);
    return Drain(queue);
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The X.509 public key of this modulus and exponent. Only RSAFunction itself:
// a private key would encode its private half.
Bytes PublicDer(const Integer& modulus, const Integer& exponent)
{
    CryptoPP::RSAFunction key;
    key.Initialize(modulus, exponent);
    CryptoPP::ByteQueue queue;
    key.DEREncode(queue);
    return Drain(queue);
}

// The outer SEQUENCE's content, after its tag and length.
Bytes OuterContent(const Bytes& der)
{
    if (der.size() < 2 || der[0] != 0x30)
        throw std::runtime_error("not a DER SEQUENCE");
    std::size_t header = 2;
    if (der[1] & 0x80)
        header += der[1] & 0x7f;
    return Bytes(der.begin() + static_cast<std::ptrdiff_t>(header), der.end());
}

// The same key with its outer length in a longer form than DER allows.
Bytes NonMinimalLength(const Bytes& der)
{
    const Bytes content = OuterContent(der);
    Bytes out = {0x30, 0x84, 0x00, 0x00, static_cast<unsigned char>(content.size() >> 8),
                 static_cast<unsigned char>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The same key with its outer SEQUENCE of indefinite length (BER).
Bytes IndefiniteLength(const Bytes& der)
{
    const Bytes content = OuterContent(der);
    Bytes out = {0x30, 0x80};
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), {0x00, 0x00});
    return out;
}

// `factor` times fresh primes, exactly `bits` bits long. The last prime is
// drawn from the range that gives the size (one drawn by its own size alone
// misses almost always when the rest lies just above a power of two); those
// before it have 1024 bits, as a prime of thousands of bits takes long to find.
Integer TimesPrimes(CryptoPP::RandomNumberGenerator& random, const Integer& factor, unsigned bits)
{
    Integer product = factor;
    while (bits - product.BitCount() > 1536)
        product *= Integer(random, Integer::Power2(1023), Integer::Power2(1024) - 1, Integer::PRIME);
    const Integer low = (Integer::Power2(bits - 1) + product - 1) / product;
    const Integer high = (Integer::Power2(bits) - 1) / product;
    product *= Integer(random, low, high, Integer::PRIME);
    if (product.BitCount() != bits)
        throw std::runtime_error("no prime gives the size");
    return product;
}

// A self-signed X.509 certificate of the key.
Bytes SelfSignedCertificate(CryptoPP::RandomNumberGenerator& random,
                            const CryptoPP::InvertibleRSAFunction& key)
{
    const Bytes sha256WithRsa =
        Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b}), Tlv(0x05, {})}));
    const Bytes name = Tlv(
        0x30,
        Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, {0x55, 0x04, 0x03}), Tlv(0x0c, Text("Release signing"))}))));
    const Bytes tbs = Tlv(
        0x30, Concat({Tlv(0xa0, Tlv(0x02, {0x02})), Tlv(0x02, {0x01}), sha256WithRsa, name,
                      Tlv(0x30, Concat({Tlv(0x17, Text("260101000000Z")), Tlv(0x17, Text("360101000000Z"))})),
                      name, PublicDer(key.GetModulus(), key.GetPublicExponent())}));
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer(key);
    Bytes signature(signer.MaxSignatureLength());
    signature.resize(signer.SignMessage(random, tbs.data(), tbs.size(), signature.data()));
    Bytes bits = {0x00};
    bits.insert(bits.end(), signature.begin(), signature.end());
    return Tlv(0x30, Concat({tbs, sha256WithRsa, Tlv(0x03, bits)}));
}

// A PKCS#1 RSA private key with three primes (version 1, the third prime in
// its otherPrimeInfos).
Bytes ThreePrimeKey(CryptoPP::RandomNumberGenerator& random, Integer primes[3])
{
    const Integer e = 65537;
    for (int i = 0; i < 3; ++i) {
        do
            primes[i] = Integer(random, Integer::Power2(1023), Integer::Power2(1024) - 1, Integer::PRIME);
        while (Integer::Gcd(primes[i] - 1, e) != 1);
    }
    const Integer& p = primes[0];
    const Integer& q = primes[1];
    const Integer& r = primes[2];
    const Integer n = p * q * r;
    const Integer lambda = CryptoPP::LCM(CryptoPP::LCM(p - 1, q - 1), r - 1);
    const Integer d = e.InverseMod(lambda);
    const Bytes other = Tlv(
        0x30, Tlv(0x30, Concat({DerInteger(r), DerInteger(d % (r - 1)), DerInteger((p * q).InverseMod(r))})));
    return Tlv(0x30, Concat({DerInteger(1), DerInteger(n), DerInteger(e), DerInteger(d), DerInteger(p),
                             DerInteger(q), DerInteger(d % (p - 1)), DerInteger(d % (q - 1)),
                             DerInteger(q.InverseMod(p)), other}));
}

// What the programs take as their trust anchor.
bool ProgramsLoad(const Bytes& der)
{
    try {
        KPX::FirmwareTools::KeySettings().SetPublicKey(der);
        return true;
    } catch (const KPX::System::Exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: VerificationKeyFixtures <committed key> <committed 2048-bit private key> "
                     "<committed signing private key> <output folder>\n";
        return 2;
    }
    try {
        const Bytes committed = ReadFile(argv[1]);
        CryptoPP::RSAFunction committedKey;
        Load(committedKey, committed);
        CryptoPP::InvertibleRSAFunction small, signing;
        Load(small, ReadFile(argv[2]));
        Load(signing, ReadFile(argv[3]));
        const std::string folder = argv[4];

        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::InvertibleRSAFunction fresh;
        fresh.Initialize(random, 4096);
        const Bytes freshDer = PublicDer(fresh.GetModulus(), fresh.GetPublicExponent());
        Bytes damaged = freshDer;
        damaged.push_back(0x00);
        CryptoPP::InvertibleRSAFunction other;
        other.Initialize(random, 2048);
        Integer threePrimes[3];
        const Bytes threePrimeKey = ThreePrimeKey(random, threePrimes);
        const Integer e = 65537;
        // Whoever knows a factor of a modulus can sign for it: each of these
        // is a key's number times fresh primes chosen for it.
        const auto timesAPrime = [&](const Integer& factor) { return PublicDer(TimesPrimes(random, factor, 4096), e); };

        CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PrivateKey ecPrivate;
        ecPrivate.Initialize(random, CryptoPP::ASN1::secp256r1());
        CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PublicKey ecPublic;
        ecPrivate.MakePublicKey(ecPublic);
        CryptoPP::ByteQueue pkcs1;
        other.DEREncodePrivateKey(pkcs1);
        CryptoPP::ByteQueue freshPkcs1;
        fresh.CryptoPP::RSAFunction::DEREncodePublicKey(freshPkcs1);

        const struct
        {
            std::string name;
            Bytes bytes;
            bool programsLoad;
        } fixtures[] = {
            {"nonminimal.der", NonMinimalLength(committed), true},
            {"indefinite.der", IndefiniteLength(committed), false},
            {"exponent3.der", PublicDer(committedKey.GetModulus(), 3), true},
            {"fresh.der", freshDer, true},
            {"trailing.der", damaged, false},
            {"multiple.der", timesAPrime(small.GetModulus()), true},
            {"sharedprime.der", timesAPrime(signing.GetPrime1()), true},
            {"sharedsmallprime.der", timesAPrime(small.GetPrime2()), true},
            {"pkcs1shared.der", timesAPrime(other.GetModulus()), true},
            {"threeprimeshared.der", timesAPrime(threePrimes[2]), true},
            {"tree/Certificates/Fresh.cert.der", SelfSignedCertificate(random, fresh), false},
            {"tree/Keys/Copy/ContainerSigning.public.der", freshDer, true},
            {"tree/Keys/Fresh.pkcs1.public.der", Drain(freshPkcs1), false},
            {"tree/Keys/Ec.public.der", Saved(ecPublic), false},
            {"tree/Keys/Ec.private.der", Saved(ecPrivate), false},
            {"tree/Keys/Other.pkcs1.private.der", Drain(pkcs1), false},
            {"tree/Keys/ThreePrimes.private.der", threePrimeKey, false},
            {"tree/Junk/Text.der", Text("no DER at all\n"), false},
        };
        for (const auto& fixture : fixtures) {
            // A refused key that the programs would take anyway shows the
            // check's worth; one they refuse too needs no promise here.
            if (fixture.programsLoad && !ProgramsLoad(fixture.bytes)) {
                std::cerr << fixture.name << ": the programs do not load it\n";
                return 1;
            }
            WriteFile(folder + "/" + fixture.name, fixture.bytes);
        }
    } catch (const std::exception& exception) {
        std::cerr << exception.what() << "\n";
        return 1;
    } catch (const KPX::System::Exception& exception) {
        std::cerr << exception.GetMessage() << "\n";
        return 1;
    }
    return 0;
}
