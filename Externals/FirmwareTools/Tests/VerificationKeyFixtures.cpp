// Writes the keys that the configure-time check of the verification key is
// tried on: encodings of the committed test key that the programs load as
// their trust anchor, a freshly made 4096-bit key and a damaged copy of it.
//   VerificationKeyFixtures <committed X.509 DER key> <output folder>
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/Exception.h"

#include <cryptopp/files.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes PublicDer(const CryptoPP::Integer& modulus, const CryptoPP::Integer& exponent)
{
    // Only RSAFunction itself: a private key would encode its private half.
    CryptoPP::RSAFunction key;
    key.Initialize(modulus, exponent);
    CryptoPP::ByteQueue queue;
    key.DEREncode(queue);
    Bytes bytes(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(bytes.data(), bytes.size());
    return bytes;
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
    if (argc != 3) {
        std::cerr << "usage: VerificationKeyFixtures <committed key> <output folder>\n";
        return 2;
    }
    try {
        const std::string folder = argv[2];
        const Bytes committed = ReadFile(argv[1]);
        CryptoPP::RSAFunction committedKey;
        CryptoPP::ByteQueue queue;
        queue.Put(committed.data(), committed.size());
        queue.MessageEnd();
        committedKey.Load(queue);

        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::InvertibleRSAFunction fresh;
        fresh.Initialize(random, 4096);
        const Bytes freshDer = PublicDer(fresh.GetModulus(), fresh.GetPublicExponent());
        Bytes damaged = freshDer;
        damaged.push_back(0x00);

        const struct
        {
            const char* name;
            Bytes bytes;
            bool programsLoad;
        } fixtures[] = {
            {"nonminimal.der", NonMinimalLength(committed), true},
            {"indefinite.der", IndefiniteLength(committed), false},
            {"exponent3.der", PublicDer(committedKey.GetModulus(), 3), true},
            {"fresh.der", freshDer, true},
            {"trailing.der", damaged, false},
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
