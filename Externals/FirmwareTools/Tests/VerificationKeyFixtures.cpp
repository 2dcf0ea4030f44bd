// Writes the keys that the configure-time check of the verification key is
// tried on: encodings of the committed test key that the programs load as
// their trust anchor, moduli that share a prime with a committed key, a
// retired key, a private key kept in a small tree of its own in one format
// or another, or a public key or certificate kept so; moduli that are prime,
// a perfect power, have a small factor or two close primes; a freshly made
// 4096-bit key and a damaged copy of it. For a scratch source tree: files the
// check must pass over or compare with (a certificate and copies of the fresh
// key, elliptic-curve keys, files that are no key, unrelated RSA private keys
// in several formats, one of them with three primes, an encrypted OpenSSH key).
// The leaked key also in forms the toolkit reads leniently (other version
// numbers, a byte after the key), in large files, beside a build tree's files;
// files that cost much work to read (key derivations of 2^30 rounds); PKCS#12
// files that open with no password but not with the empty one, the key bag in
// plain data or in encrypted data; and the files that archives are made of, in
// <output folder>/archived.
//   VerificationKeyFixtures <committed X.509 DER key> <committed PKCS#8 key of 2048 bits>
//                           <its signing key's PKCS#8 form> <retired moduli> <output folder>
// The scratch tree's files go to <output folder>/tree, the small trees to
// <output folder>/formats/* and <output folder>/public/*.
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/Exception.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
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

// Elements nested this deep, each of indefinite length.
Bytes Deep(std::size_t depth)
{
    Bytes out;
    for (std::size_t i = 0; i < depth; ++i)
        out.insert(out.end(), {0x30, 0x80});
    for (std::size_t i = 0; i < depth; ++i)
        out.insert(out.end(), {0x00, 0x00});
    return out;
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

// The X.509 public key of this modulus and exponent for RSASSA-PSS only.
Bytes PssPublicDer(const Integer& modulus, const Integer& exponent)
{
    Bytes bits = {0x00};
    const Bytes key = Tlv(0x30, Concat({DerInteger(modulus), DerInteger(exponent)}));
    bits.insert(bits.end(), key.begin(), key.end());
    return Tlv(0x30, Concat({Tlv(0x30, Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a})),
                             Tlv(0x03, bits)}));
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

// `factor` times fresh primes, exactly `bits` bits long; `primes` gets the
// primes added. The last prime is drawn from the range that gives the size (one
// drawn by its own size alone misses almost always when the rest lies just
// above a power of two); those before it have 1024 bits, as a prime of
// thousands of bits takes long to find.
Integer TimesPrimes(CryptoPP::RandomNumberGenerator& random, const Integer& factor, unsigned bits,
                    std::vector<Integer>* primes = nullptr)
{
    Integer product = factor;
    const auto add = [&](const Integer& low, const Integer& high) {
        const Integer prime(random, low, high, Integer::PRIME);
        product *= prime;
        if (primes)
            primes->push_back(prime);
    };
    while (bits - product.BitCount() > 1536)
        add(Integer::Power2(1023), Integer::Power2(1024) - 1);
    add((Integer::Power2(bits - 1) + product - 1) / product, (Integer::Power2(bits) - 1) / product);
    if (product.BitCount() != bits)
        throw std::runtime_error("no prime gives the size");
    return product;
}

std::string Base64(const Bytes& bytes, int lineLength)
{
    std::string out;
    CryptoPP::StringSource(
        bytes.data(), bytes.size(), true,
        new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), lineLength > 0, lineLength));
    return out;
}

Bytes Pem(const std::string& label, const Bytes& der)
{
    return Text("-----BEGIN " + label + "-----\n" + Base64(der, 64) + "-----END " + label + "-----\n");
}

// The same PEM text with a blank and a tab inside each line of base64, which
// the toolkit's reader passes over.
Bytes Blanked(const Bytes& pem)
{
    Bytes out;
    std::size_t column = 0;
    bool marker = false;
    for (const unsigned char c : pem) {
        if (column == 0)
            marker = c == '-';
        out.push_back(c);
        column = c == '\n' ? 0 : column + 1;
        if (!marker && column == 10)
            out.push_back(' ');
        if (!marker && column == 20)
            out.push_back('\t');
    }
    return out;
}

// A DER SEQUENCE of INTEGERs with the sign byte of each positive INTEGER
// dropped, which the toolkit reads as the same numbers.
Bytes WithoutSignBytes(const Bytes& der)
{
    const Bytes content = OuterContent(der);
    Bytes out;
    for (std::size_t pos = 0; pos < content.size();) {
        if (content[pos] != 0x02)
            throw std::runtime_error("not a SEQUENCE of INTEGERs");
        std::size_t length = content[pos + 1], header = 2;
        if (length & 0x80) {
            header += length & 0x7f;
            length = 0;
            for (std::size_t i = 2; i < header; ++i)
                length = length << 8 | content[pos + i];
        }
        Bytes value(content.begin() + static_cast<std::ptrdiff_t>(pos + header),
                    content.begin() + static_cast<std::ptrdiff_t>(pos + header + length));
        if (value.size() > 1 && value[0] == 0 && (value[1] & 0x80))
            value.erase(value.begin());
        out = Concat({out, Tlv(0x02, value)});
        pos += header + length;
    }
    return Tlv(0x30, out);
}

// The PKCS#1 private key as PKCS#8 whose OCTET STRING comes in two pieces of
// indefinite length (BER), which the toolkit joins.
Bytes Pkcs8InPieces(const Bytes& pkcs1)
{
    const Bytes algorithm =
        Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}), Tlv(0x05, {})}));
    const auto half = pkcs1.begin() + static_cast<std::ptrdiff_t>(pkcs1.size() / 2);
    const Bytes pieces = Concat({{0x24, 0x80}, Tlv(0x04, Bytes(pkcs1.begin(), half)),
                                 Tlv(0x04, Bytes(half, pkcs1.end())), {0x00, 0x00}});
    return Tlv(0x30, Concat({DerInteger(0), algorithm, pieces}));
}

// `count` bytes of a text that is no key, line by line.
Bytes Filler(std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        const Bytes line = Text("# no key here, only the bulk of a large file\n");
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Elements of indefinite length nested `depth` deep around `count` empty
// SEQUENCEs: each element needs its whole content read to find its end.
Bytes NestedIndefinite(std::size_t depth, std::size_t count)
{
    Bytes out;
    for (std::size_t i = 0; i < depth; ++i)
        out.insert(out.end(), {0x30, 0x80});
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), {0x30, 0x00});
    for (std::size_t i = 0; i < depth; ++i)
        out.insert(out.end(), {0x00, 0x00});
    return out;
}

Bytes Pkcs1Private(const CryptoPP::InvertibleRSAFunction& key)
{
    CryptoPP::ByteQueue queue;
    key.DEREncodePrivateKey(queue);
    return Drain(queue);
}

// A PKCS#1 private key whose primes and their exponents are zeroed while the
// private exponent is kept (the modulus too, unless it is given as zero).
Bytes ZeroedPkcs1(const Integer& n, const Integer& e, const Integer& d)
{
    Bytes out = Concat({DerInteger(0), DerInteger(n), DerInteger(e), DerInteger(d)});
    for (int i = 0; i < 5; ++i)
        out = Concat({out, DerInteger(0)});
    return Tlv(0x30, out);
}

// A SEQUENCE of `count` keys with their modulus and primes zeroed, each with
// a private exponent of its own.
Bytes ZeroedKeyBundle(CryptoPP::RandomNumberGenerator& random, std::size_t count)
{
    Bytes keys;
    for (std::size_t i = 0; i < count; ++i) {
        const Integer d(random, Integer::Power2(4094), Integer::Power2(4095));
        keys = Concat({keys, ZeroedPkcs1(0, 65537, d)});
    }
    return Tlv(0x30, keys);
}

// A key bag holding this PKCS#8 key in plain.
Bytes KeyBag(const Bytes& pkcs8)
{
    return Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x01}),
                             Tlv(0xa0, pkcs8)}));
}

// The RSA private key as a PKCS#12 file without a password: a key bag in
// plain data, no integrity check.
Bytes Pkcs12(const Bytes& pkcs8)
{
    const Bytes data = Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01});
    const Bytes safeContents = Tlv(0x30, KeyBag(pkcs8));
    const Bytes authenticatedSafe = Tlv(0x30, Tlv(0x30, Concat({data, Tlv(0xa0, Tlv(0x04, safeContents))})));
    return Tlv(0x30,
               Concat({DerInteger(3), Tlv(0x30, Concat({data, Tlv(0xa0, Tlv(0x04, authenticatedSafe))}))}));
}

// The PKCS#1 private key with another version number, which the toolkit
// reads as a key of two primes whatever it is (but 1).
Bytes WithVersion(const Bytes& pkcs1, unsigned char version)
{
    Bytes out = pkcs1;
    const std::size_t header = 2 + ((out[1] & 0x80) ? (out[1] & 0x7f) : 0);
    if (out.size() < header + 3 || out[header] != 0x02 || out[header + 1] != 0x01)
        throw std::runtime_error("no version where it belongs");
    out[header + 2] = version;
    return out;
}

// The PKCS#1 private key as PKCS#8 whose OCTET STRING holds one byte after the key.
Bytes Pkcs8WithExtraByte(const Bytes& pkcs1)
{
    const Bytes algorithm =
        Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}), Tlv(0x05, {})}));
    return Tlv(0x30, Concat({DerInteger(0), algorithm, Tlv(0x04, Concat({pkcs1, {0x00}}))}));
}

// The algorithm of PBES2 with PBKDF2 (HMAC-SHA-256) and AES-256-CBC.
Bytes Pbes2Algorithm(const Bytes& salt, const Integer& iterations, const Bytes& iv)
{
    const Bytes pbkdf2 = Tlv(
        0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c}),
                      Tlv(0x30, Concat({Tlv(0x04, salt), DerInteger(iterations),
                                        Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                                                                     0x02, 0x09}),
                                                          Tlv(0x05, {})}))}))}));
    const Bytes aes = Tlv(0x30, Concat({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a}),
                                        Tlv(0x04, iv)}));
    return Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d}),
                             Tlv(0x30, Concat({pbkdf2, aes}))}));
}

// An encrypted PKCS#8 key (PBES2, PBKDF2, AES-256-CBC) whose key derivation
// takes `iterations`; its encrypted part is random, which no reader gets past.
Bytes CostlyEncryptedKey(CryptoPP::RandomNumberGenerator& random, const Integer& iterations)
{
    Bytes salt(16), iv(16), secret(1232);
    random.GenerateBlock(salt.data(), salt.size());
    random.GenerateBlock(iv.data(), iv.size());
    random.GenerateBlock(secret.data(), secret.size());
    return Tlv(0x30, Concat({Pbes2Algorithm(salt, iterations, iv), Tlv(0x04, secret)}));
}

// PKCS#12's key derivation with no password, which differs from the empty
// one (a BMPString of its terminating zero): what a program that passes no
// password encrypts a file and computes its MAC with. `purpose` is 1 for a
// key, 2 for an IV, 3 for a MAC.
template <class Hash>
Bytes NoPasswordKey(unsigned char purpose, const Bytes& salt, unsigned iterations, std::size_t size)
{
    Bytes out(size);
    // A password of no bytes; Crypto++ asserts on a null one.
    const unsigned char none = 0;
    CryptoPP::PKCS12_PBKDF<Hash>().DeriveKey(out.data(), out.size(), purpose, &none, 0, salt.data(), salt.size(),
                                             iterations, 0);
    return out;
}

const Bytes kPkcs7Data = Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01});

// A PKCS#12 file of these contents (PKCS#7 content infos), its integrity
// checked by a MAC whose key derivation takes `macIterations`: random, or
// computed with no password.
Bytes Pkcs12WithContents(CryptoPP::RandomNumberGenerator& random, const Bytes& contents, const Integer& macIterations,
                         bool macWithoutPassword)
{
    const Bytes& data = kPkcs7Data;
    const Bytes authenticatedSafe = Tlv(0x30, contents);
    Bytes mac(32), salt(8);
    random.GenerateBlock(mac.data(), mac.size());
    random.GenerateBlock(salt.data(), salt.size());
    if (macWithoutPassword) {
        const Bytes key =
            NoPasswordKey<CryptoPP::SHA256>(3, salt, static_cast<unsigned>(macIterations.ConvertToLong()), 32);
        CryptoPP::HMAC<CryptoPP::SHA256>(key.data(), key.size())
            .CalculateDigest(mac.data(), authenticatedSafe.data(), authenticatedSafe.size());
    }
    const Bytes sha256 =
        Tlv(0x30, Concat({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}), Tlv(0x05, {})}));
    const Bytes macData =
        Tlv(0x30, Concat({Tlv(0x30, Concat({sha256, Tlv(0x04, mac)})), Tlv(0x04, salt), DerInteger(macIterations)}));
    return Tlv(0x30, Concat({DerInteger(3), Tlv(0x30, Concat({data, Tlv(0xa0, Tlv(0x04, authenticatedSafe))})),
                             macData}));
}

// A PKCS#12 file of these bags in plain data, with a MAC as above.
Bytes Pkcs12WithBags(CryptoPP::RandomNumberGenerator& random, const Bytes& bags, const Integer& macIterations,
                     bool macWithoutPassword = false)
{
    return Pkcs12WithContents(random, Tlv(0x30, Concat({kPkcs7Data, Tlv(0xa0, Tlv(0x04, Tlv(0x30, bags)))})),
                              macIterations, macWithoutPassword);
}

// Encrypted data of these bags under PBES2, which derives one key from no
// password and from the empty one.
Bytes EncryptedBagsWithoutPassword(CryptoPP::RandomNumberGenerator& random, const Bytes& bags)
{
    const unsigned iterations = 2048;
    Bytes salt(8), iv(16), key(32);
    random.GenerateBlock(salt.data(), salt.size());
    random.GenerateBlock(iv.data(), iv.size());
    const unsigned char none = 0;
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(key.data(), key.size(), 0, &none, 0, salt.data(),
                                                              salt.size(), iterations, 0);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv.data());
    const Bytes plain = Tlv(0x30, bags);
    std::string encrypted;
    CryptoPP::StringSource(plain.data(), plain.size(), true,
                           new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(encrypted)));
    const Bytes content = Tlv(0x30, Concat({kPkcs7Data, Pbes2Algorithm(salt, iterations, iv),
                                            Tlv(0x80, Bytes(encrypted.begin(), encrypted.end()))}));
    return Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06}),
                             Tlv(0xa0, Tlv(0x30, Concat({DerInteger(0), content})))}));
}

// A shrouded key bag holding an encrypted key.
Bytes ShroudedKeyBag(const Bytes& encrypted)
{
    return Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x02}),
                             Tlv(0xa0, encrypted)}));
}

// A shrouded key bag of pbeWithSHAAnd3-KeyTripleDES-CBC that opens with no
// password (and not with the empty one).
Bytes ShroudedKeyBagWithoutPassword(CryptoPP::RandomNumberGenerator& random, const Bytes& pkcs8)
{
    const unsigned iterations = 2048;
    Bytes salt(8);
    random.GenerateBlock(salt.data(), salt.size());
    const Bytes key = NoPasswordKey<CryptoPP::SHA1>(1, salt, iterations, 24);
    const Bytes iv = NoPasswordKey<CryptoPP::SHA1>(2, salt, iterations, 8);
    CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Encryption cipher(key.data(), key.size(), iv.data());
    std::string encrypted;
    CryptoPP::StringSource(pkcs8.data(), pkcs8.size(), true,
                           new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(encrypted)));
    const Bytes scheme =
        Tlv(0x30, Concat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x03}),
                          Tlv(0x30, Concat({Tlv(0x04, salt), DerInteger(iterations)}))}));
    return ShroudedKeyBag(Tlv(0x30, Concat({scheme, Tlv(0x04, Bytes(encrypted.begin(), encrypted.end()))})));
}

// The encodings of the OpenSSH key formats.
Bytes SshUint32(std::size_t value)
{
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

Bytes SshString(const Bytes& bytes)
{
    return Concat({SshUint32(bytes.size()), bytes});
}

Bytes SshMpint(const Integer& value)
{
    Bytes bytes(value.MinEncodedSize(Integer::SIGNED));
    value.Encode(bytes.data(), bytes.size(), Integer::SIGNED);
    if (value.IsZero())
        bytes.clear();
    return SshString(bytes);
}

Bytes SshPublicBlob(const Integer& n, const Integer& e)
{
    return Concat({SshString(Text("ssh-rsa")), SshMpint(e), SshMpint(n)});
}

Bytes SshPublicLine(const Integer& n, const Integer& e)
{
    return Text("ssh-rsa " + Base64(SshPublicBlob(n, e), 0) + " release@build\n");
}

// The same in the SSH2 public key file format.
Bytes Ssh2PublicFile(const Integer& n, const Integer& e)
{
    return Text("---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"release signing, \\\nsecond line\"\n" +
                Base64(SshPublicBlob(n, e), 70) + "---- END SSH2 PUBLIC KEY ----\n");
}

// An OpenSSH private key file; an encrypted one holds random bytes for its
// encrypted part, which no check can read anyway.
Bytes OpenSshPrivate(CryptoPP::RandomNumberGenerator& random, const CryptoPP::InvertibleRSAFunction& key,
                     bool encrypted)
{
    const Integer& n = key.GetModulus();
    const Integer& e = key.GetPublicExponent();
    Bytes check(4);
    random.GenerateBlock(check.data(), check.size());
    Bytes secret =
        Concat({check, check, SshString(Text("ssh-rsa")), SshMpint(n), SshMpint(e),
                SshMpint(key.GetPrivateExponent()), SshMpint(key.GetMultiplicativeInverseOfPrime2ModPrime1()),
                SshMpint(key.GetPrime1()), SshMpint(key.GetPrime2()), SshString(Text("release@build"))});
    for (unsigned char pad = 1; secret.size() % 16 != 0; ++pad)
        secret.push_back(pad);
    Bytes cipher = Text("none"), kdf = Text("none"), options;
    if (encrypted) {
        cipher = Text("aes256-ctr");
        kdf = Text("bcrypt");
        Bytes salt(16);
        random.GenerateBlock(salt.data(), salt.size());
        options = Concat({SshString(salt), SshUint32(16)});
        random.GenerateBlock(secret.data(), secret.size());
    }
    Bytes blob = Text("openssh-key-v1");
    blob.push_back(0);
    blob = Concat({blob, SshString(cipher), SshString(kdf), SshString(options), SshUint32(1),
                   SshString(SshPublicBlob(n, e)), SshString(secret)});
    return Text("-----BEGIN OPENSSH PRIVATE KEY-----\n" + Base64(blob, 70) +
                "-----END OPENSSH PRIVATE KEY-----\n");
}

// A PuTTY private key file; an encrypted one holds random bytes for its
// private part.
Bytes PuttyPrivate(CryptoPP::RandomNumberGenerator& random, const CryptoPP::InvertibleRSAFunction& key,
                   bool encrypted)
{
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    Bytes secret =
        Concat({SshMpint(key.GetPrivateExponent()), SshMpint(key.GetPrime1()), SshMpint(key.GetPrime2()),
                SshMpint(key.GetMultiplicativeInverseOfPrime2ModPrime1())});
    if (encrypted) {
        secret.resize((secret.size() + 15) / 16 * 16);
        random.GenerateBlock(secret.data(), secret.size());
    }
    const std::string publicPart = Base64(SshPublicBlob(key.GetModulus(), key.GetPublicExponent()), 64);
    const std::string privatePart = Base64(secret, 64);
    return Text(
        "PuTTY-User-Key-File-2: ssh-rsa\nEncryption: " + std::string(encrypted ? "aes256-cbc" : "none") +
        "\nComment: release@build\nPublic-Lines: " + std::to_string(lines(publicPart)) + "\n" + publicPart +
        "Private-Lines: " + std::to_string(lines(privatePart)) + "\n" + privatePart +
        "Private-MAC: " + std::string(40, '0') + "\n");
}

// The first modulus of a list of retired moduli.
Integer FirstRetiredModulus(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            return Integer(("0x" + line).c_str());
    throw std::runtime_error("no modulus in " + path);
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
    if (argc != 6) {
        std::cerr << "usage: VerificationKeyFixtures <committed key> <committed 2048-bit private key> "
                     "<committed signing private key> <retired moduli> <output folder>\n";
        return 2;
    }
    try {
        const Bytes committed = ReadFile(argv[1]);
        CryptoPP::RSAFunction committedKey;
        Load(committedKey, committed);
        CryptoPP::InvertibleRSAFunction small, signing;
        Load(small, ReadFile(argv[2]));
        Load(signing, ReadFile(argv[3]));
        const Integer retired = FirstRetiredModulus(argv[4]);
        const std::string folder = argv[5];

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
        const auto timesAPrime = [&](const Integer& factor) {
            return PublicDer(TimesPrimes(random, factor, 4096), e);
        };

        // A private key kept in the tree in one form or another, and a key
        // whose public half is there in one form or another.
        CryptoPP::InvertibleRSAFunction leaked, published;
        leaked.Initialize(random, 2048);
        published.Initialize(random, 2048);
        const Bytes leakedPkcs8 = Saved(leaked);
        const Bytes leakedShared = timesAPrime(leaked.GetPrime1());
        CryptoPP::ByteQueue publishedPkcs1;
        published.CryptoPP::RSAFunction::DEREncodePublicKey(publishedPkcs1);

        // Moduli whose factors follow from the key alone.
        const Integer prime = Integer::Power2(4095) + 579;
        const Integer fourthRoot = Integer::Power2(4095).SquareRoot().SquareRoot() + 1;
        const Integer power =
            Integer(random, fourthRoot, Integer::Power2(1024) - 1, Integer::PRIME).Squared().Squared();
        const Integer low = Integer::Power2(4095).SquareRoot() + 1;
        const Integer close =
            Integer(random, low, Integer::Power2(2048) - Integer::Power2(24), Integer::PRIME);
        const Integer closeProduct =
            close * Integer(random, close + 2, close + Integer::Power2(20), Integer::PRIME);

        // A key whose private exponent is kept while its modulus and primes are zeroed.
        std::vector<Integer> exponentPrimes;
        Integer exponentModulus, exponent;
        while (exponent.IsZero()) {
            exponentPrimes.clear();
            exponentModulus = TimesPrimes(random, 1, 4096, &exponentPrimes);
            Integer lambda = 1;
            for (const Integer& factor : exponentPrimes)
                lambda = CryptoPP::LCM(lambda, factor - 1);
            exponent = e.InverseMod(lambda);
        }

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
            {"tree/Junk/Deep.der", Deep(100000), false},
            {"tree/Keys/Fresh.public.pem", Pem("PUBLIC KEY", freshDer), false},
            {"tree/Keys/fresh.pub", SshPublicLine(fresh.GetModulus(), fresh.GetPublicExponent()), false},
            {"tree/Certificates/Fresh.crt", Pem("CERTIFICATE", SelfSignedCertificate(random, fresh)), false},
            {"tree/Keys/Other.pem", Pem("PRIVATE KEY", Saved(other)), false},
            {"tree/Keys/other_rsa", OpenSshPrivate(random, other, false), false},
            {"tree/Keys/Other.p12", Pkcs12(Saved(other)), false},
            {"tree/Keys/encrypted_rsa", OpenSshPrivate(random, other, true), false},
            {"tree/Keys/Other.ppk", PuttyPrivate(random, other, true), false},
            {"fresh.private.pem", Pem("PRIVATE KEY", Saved(fresh)), false},
            // The leaked key's forms, each in a tree of its own.
            {"leaked.der", leakedShared, true},
            {"formats/pkcs8pem/Keys/signing.pem", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"formats/pkcs1pem/Keys/signing.key", Pem("RSA PRIVATE KEY", Pkcs1Private(leaked)), false},
            {"formats/dername/Keys/signing.bin", leakedPkcs8, false},
            {"formats/derupper/KEYS/SIGNING.DER", Pkcs1Private(leaked), false},
            {"formats/openssh/Keys/id_rsa", OpenSshPrivate(random, leaked, false), false},
            {"formats/putty/Keys/signing.ppk", PuttyPrivate(random, leaked, false), false},
            {"formats/pkcs12/Keys/signing.p12", Pkcs12(leakedPkcs8), false},
            {"formats/withcert/Keys/signing.crt",
             Concat({Pem("CERTIFICATE", SelfSignedCertificate(random, leaked)),
                     Pem("PRIVATE KEY", leakedPkcs8)}),
             false},
            {"formats/zeroed/Keys/Signing.private.der",
             ZeroedPkcs1(leaked.GetModulus(), leaked.GetPublicExponent(), leaked.GetPrivateExponent()),
             false},
            {"exponent.der", PublicDer(exponentModulus, e), true},
            {"formats/exponent/Keys/Signing.private.der", ZeroedPkcs1(0, e, exponent), false},
            // Forms the toolkit reads too, and places the check must look at.
            {"formats/pemblanks/Keys/signing.pem", Blanked(Pem("PRIVATE KEY", leakedPkcs8)), false},
            {"formats/nosign/Keys/signing.der", WithoutSignBytes(Pkcs1Private(leaked)), false},
            {"formats/pieces/Keys/signing.p8", Pkcs8InPieces(Pkcs1Private(leaked)), false},
            {"formats/cmakecache/Tools/data/CMakeCache.txt", Text("# Not a build tree.\n"), false},
            {"formats/cmakecache/Tools/data/signing.pem", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"formats/buildtree/out/CMakeCache.txt", Text("# This is the CMakeCache file.\n"), false},
            {"formats/buildtree/out/Keys/signing.pem", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"formats/gitignored/.gitignore", Text("/out/\n*.tmp\n"), false},
            {"formats/gitignored/out/Keys/signing.pem", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"formats/gitignored/Keys/signing.pem.tmp", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"formats/gitignored/Keys/Notes.txt", Text("Kept.\n"), false},
            {"formats/large/Keys/signing.pem", Concat({Pem("PRIVATE KEY", leakedPkcs8), Filler(1100000)}), false},
            {"formats/derpadded/Keys/signing.der", Concat({Pkcs1Private(leaked), Bytes(1100000)}), false},
            {"formats/huge/Data/Big.bin", Concat({Bytes(9 << 20), Pem("PRIVATE KEY", leakedPkcs8)}), false},
            {"archived/signing.pem", Pem("PRIVATE KEY", leakedPkcs8), false},
            {"archived/zeros.bin", Bytes(72 << 20), false},
            {"formats/nested/Junk/Nested.der", NestedIndefinite(60, 500000), false},
            // Versions other than 0 and 1, a byte after the key, and what costs
            // much key derivation to read.
            {"formats/version2/Keys/signing.der", WithVersion(Pkcs1Private(leaked), 2), false},
            {"formats/version5/Keys/signing.key", Pem("RSA PRIVATE KEY", WithVersion(Pkcs1Private(leaked), 5)),
             false},
            {"formats/version2pkcs8/Keys/signing.p8", Pkcs8WithExtraByte(WithVersion(Pkcs1Private(leaked), 2)),
             false},
            {"formats/extrabyte/Keys/signing.p8", Pkcs8WithExtraByte(Pkcs1Private(leaked)), false},
            {"formats/costlymac/Keys/signing.p12",
             Pkcs12WithBags(random, KeyBag(leakedPkcs8), Integer::Power2(30)), false},
            {"archived/costly.p12",
             Pkcs12WithBags(random, ShroudedKeyBag(CostlyEncryptedKey(random, Integer::Power2(30))),
                            Integer::Power2(30)),
             false},
            {"formats/costlykey/Keys/signing.p8", CostlyEncryptedKey(random, Integer::Power2(30)), false},
            {"formats/pkcs12nopassword/Keys/signing.p12",
             Pkcs12WithBags(random, ShroudedKeyBagWithoutPassword(random, leakedPkcs8), 2048, true), false},
            {"formats/pkcs12nopasswordinner/Keys/signing.p12",
             Pkcs12WithContents(random,
                                EncryptedBagsWithoutPassword(random, ShroudedKeyBagWithoutPassword(random, leakedPkcs8)),
                                2048, true),
             false},

            {"formats/bundle/Keys/Bundle.der", ZeroedKeyBundle(random, 40), false},
            // The published key's forms, each in a tree of its own.
            {"publicshared.der", timesAPrime(published.GetPrime1()), true},
            {"public/x509/Keys/Other.public.der", PublicDer(published.GetModulus(), e), false},
            {"public/pkcs1pem/Keys/other.pem", Pem("RSA PUBLIC KEY", Drain(publishedPkcs1)), false},
            {"public/ssh/Keys/other.pub", SshPublicLine(published.GetModulus(), e), false},
            {"public/pss/Keys/other.pss.der", PssPublicDer(published.GetModulus(), e), false},
            {"public/ssh2/Keys/other.ssh2", Ssh2PublicFile(published.GetModulus(), e), false},
            {"public/cert/Certs/other.crt", Pem("CERTIFICATE", SelfSignedCertificate(random, published)),
             false},
            {"retired.der", timesAPrime(retired), true},
            {"prime.der", PublicDer(prime, e), true},
            {"power.der", PublicDer(power, e), true},
            {"smallfactor.der", timesAPrime(65521), true},
            {"closeprimes.der", PublicDer(closeProduct, e), true},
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
        // The files of an archive with more members than the check reads.
        for (int i = 0; i < 4100; ++i)
            WriteFile(folder + "/archived/many/" + std::to_string(i) + ".txt", Text("no key\n"));
    } catch (const std::exception& exception) {
        std::cerr << exception.what() << "\n";
        return 1;
    } catch (const KPX::System::Exception& exception) {
        std::cerr << exception.GetMessage() << "\n";
        return 1;
    }
    return 0;
}
