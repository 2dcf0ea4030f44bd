// Keys, temporary directories and hand-made packages for the file package tests.
#pragma once

#include "FailureOf.h"
#include "TemporaryDirectory.h"

#include "KPX/FileContainer/FileArchive.h"

#include <cryptopp/rsa.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <zip.h>

namespace KPX {
namespace FileContainer {
namespace Testing {

// The committed throwaway key pairs (testdata/TestOnlyKey.*, testdata/TestOnlyForeignKey.*).
const CryptoPP::InvertibleRSAFunction& TestPrivateKey();
const CryptoPP::RSAFunction& TestPublicKey();
const CryptoPP::InvertibleRSAFunction& ForeignPrivateKey();
const CryptoPP::RSAFunction& ForeignPublicKey();

std::vector<unsigned char> Bytes(const std::string& text);
std::vector<unsigned char> FromHex(const std::string& hex);
std::string DigestText(const std::string& content);

// A package from a manifest text and raw entries, signed with the key (the
// signature entry left out for a null key). Entries are stored.
void WriteRawPackage(const std::string& path, const std::string& manifest,
                     const std::map<std::string, std::string>& entries,
                     const CryptoPP::InvertibleRSAFunction* key = &TestPrivateKey());

// Opens the package with libzip, lets the change act on it and writes it back.
void ChangePackage(const std::string& path, const std::function<void(zip_t*)>& change);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// Sets a little-endian field of width bytes at the given offsets of the local
// and the central header of the entry of that name, in the raw archive bytes.
void PatchEntryField(std::vector<unsigned char>& archive, const std::string& name, std::size_t localOffset,
                     std::size_t centralOffset, std::uint32_t value, int width);

// The entry's bytes; the replacement's bytes must live until the archive is closed.
std::string ReadEntry(zip_t* archive, const std::string& name);
void ReplaceEntry(zip_t* archive, const std::string& name, const std::string& bytes);


} // namespace Testing
} // namespace FileContainer
} // namespace KPX
