/*
 * Holds the key settings of the firmware tools: default key, password salt, iteration count and
 * the RSA key for verification. A new object starts with the values built into the program; Load
 * then replaces the first three with those found in an XML file beside the executable, while the
 * verification key can be replaced only in code. GetCurrent loads the shared settings on first use
 * and SetCurrent exchanges them, both under one mutex. Values from the file pass through the same
 * setters as those from code, so the same checks apply.
 */
#include "KPX/FirmwareTools/KeySettings.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"
#include "KPX/FirmwareTools/TrustAnchor.h"
#include "KPX/System/Exception.h"

#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <llk/XmlParsing.h>
#include <tinyxml.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// kBuiltInDefaultKey, kBuiltInPasswordSalt and kBuiltInIterationCount,
// generated from the key files the build names.
#include "FirmwareKeyDefaults.inc"

namespace KPX {
namespace FirmwareTools {

using KPX::System::Exception;
using FirmwareParser::FirmwareParserHelper;
using FirmwareParser::FirmwareSetParser;

namespace {

// The exact length in bytes that the setters demand for both the default key and the password
// salt.
constexpr std::size_t kKeySize = 32;
// Far above four short elements; the file is read whole.
constexpr off_t kMaxFileSize = 64 * 1024;
const char kReadFailure[] = "Could not read firmware key settings.";
const char kNoVerificationKey[] =
    "No firmware container verification key configured: build with LORIX_FIRMWARE_KEY_DIR naming a folder that "
    "holds ContainerSigning.public.der, the 4096-bit RSA public key of your container signing key.";
const char kWrongKeySize[] = "Verification key is not a 4096-bit RSA key.";
constexpr unsigned kVerificationKeyBits = 4096;

// Decodes a DER public key and accepts it only with a modulus of exactly 4096 bits; one of 4095
// bits is refused. Callers get a finished key or an exception, not null.
boost::shared_ptr<const CryptoPP::RSAFunction> DecodePublicKey(const unsigned char* der, std::size_t size)
{
    try {
        CryptoPP::ByteQueue queue;
        queue.Put(der, size);
        queue.MessageEnd();
        boost::shared_ptr<CryptoPP::RSAFunction> key(new CryptoPP::RSAFunction());
        key->Load(queue);
        // Loading must use every byte, and the key must be a usable one.
        if (queue.MaxRetrievable() != 0)
            throw Exception("Invalid public key found.");
        // Checking an RSA public key needs no random numbers, so the generator that supplies none
        // is enough.
        if (!key->Validate(CryptoPP::NullRNG(), 1))
            throw Exception("Invalid public key found.");
        if (key->GetModulus().BitCount() != kVerificationKeyBits)
            throw Exception(kWrongKeySize);
        return key;
    } catch (const CryptoPP::Exception&) {
        // Crypto++ errors are turned into this library's exception, the type BuiltInPublicKey
        // catches to keep the reason.
        throw Exception("Invalid public key found.");
    }
}

// The build's key; a key that does not load leaves none, and the reason.
boost::shared_ptr<const CryptoPP::RSAFunction> BuiltInPublicKey(std::string& failure)
{
    const TrustAnchor anchor = GetTrustAnchor();
    // An empty anchor means that the build named no key. The reason is stored instead of thrown,
    // so the other settings stay usable and the message appears when GetPublicKey is called.
    if (anchor.size == 0) {
        failure = kNoVerificationKey;
        return nullptr;
    }
    try {
        return DecodePublicKey(anchor.der, anchor.size);
    } catch (const Exception& exception) {
        failure = exception.GetMessage();
        return nullptr;
    }
}

// The whole file, or false when it does not exist; every other failure throws.
bool ReadSettingsFile(const boost::filesystem::path& path, std::string& content)
{
    // O_NONBLOCK: a FIFO fails the regular-file check instead of hanging the open.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        // Only a missing file counts as having no settings. A file that exists but cannot be
        // opened must not silently fall back to the built-in values.
        if (errno == ENOENT)
            return false;
        throw Exception(kReadFailure);
    }
    struct stat status;
    // The checks use the open descriptor rather than the path, so they concern the very file that
    // is read below.
    bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxFileSize;
    if (ok) {
        content.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        // A read may return less than asked for: of 100 bytes, 60 may come first and 40 next. An
        // interrupted call is repeated, while end of file before the expected size counts as a
        // failure.
        while (ok && done < content.size()) {
            const ssize_t got = ::read(descriptor, &content[done], content.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            ok = got > 0;
            if (ok)
                done += static_cast<std::size_t>(got);
        }
    }
    ::close(descriptor);
    // Tested only after the close, so a failed check or read does not leave the descriptor open.
    if (!ok)
        throw Exception(kReadFailure);
    return true;
}

const char* TextOf(const TiXmlElement* element, const char* failure)
{
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception(failure);
    return text;
}

// Replaces errors about missing text and about bad digits with one message that names the setting.
// The length is left to the setter.
std::vector<unsigned char> HexOf(const TiXmlElement* element, const char* failure)
{
    try {
        return FirmwareSetParser::FromHex(TextOf(element, failure));
    } catch (const Exception&) {
        // Never the parser's message: it would not name the setting.
        throw Exception(failure);
    }
}

struct Current
{
    // protects: settings.
    std::mutex mutex;
    boost::shared_ptr<const KeySettings> settings;
};

// Created on first use, which C++ makes safe between threads, so it does not depend on the order
// in which static objects are set up.
Current& TheCurrent()
{
    static Current current;
    return current;
}

} // namespace

KeySettings::KeySettings()
    : m_defaultKey(std::begin(kBuiltInDefaultKey), std::end(kBuiltInDefaultKey))
    , m_passwordSalt(std::begin(kBuiltInPasswordSalt), std::end(kBuiltInPasswordSalt))
    , m_iterationCount(kBuiltInIterationCount)
{
    // Does not throw when the build has no usable key: m_publicKey stays null and the reason goes
    // into m_publicKeyFailure.
    m_publicKey = BuiltInPublicKey(m_publicKeyFailure);
}

KeySettings::~KeySettings() = default;

// Starts from the built-in values and overrides only what the file holds, so a file with nothing
// but IterationCount keeps the built-in key and salt. Any invalid element throws, and no partly
// loaded settings are returned.
KeySettings KeySettings::Load(const boost::filesystem::path& path)
{
    KeySettings settings;
    std::string content;
    if (!ReadSettingsFile(path, content))
        return settings;

    TiXmlDocument document;
    {
        llk::tXmlParseGuard guard;
        if (!llk::ParseXml(&document, content.c_str()) || document.Error())
            throw Exception(kReadFailure);
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || root->ValueStr() != "FirmwareKeys")
        throw Exception(kReadFailure);

    if (const TiXmlElement* element = root->FirstChildElement("DefaultKey"))
        settings.SetDefaultKey(HexOf(element, "Invalid default key found."));
    if (const TiXmlElement* element = root->FirstChildElement("PasswordSalt"))
        settings.SetPasswordSalt(HexOf(element, "Invalid password salt found."));
    if (const TiXmlElement* element = root->FirstChildElement("IterationCount")) {
        const char failure[] = "Invalid iteration count found.";
        std::uint32_t count = 0;
        // Missing text and text that is no number get the same message that SetIterationCount uses
        // for 0.
        try {
            count = FirmwareParserHelper::ParseUInt32(TextOf(element, failure));
        } catch (const Exception&) {
            throw Exception(failure);
        }
        settings.SetIterationCount(count);
    }
    // The trust anchor comes from the build, never from a file that whoever
    // can write beside the program could drop.
    if (root->FirstChildElement("PublicKey") != nullptr)
        throw Exception("The key settings file cannot set the verification key.");
    return settings;
}

boost::filesystem::path KeySettings::GetDefaultPath()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminating zero and cuts a long path without an error. A result that fills
    // all 4096 bytes may be cut and is refused; 4095 is the longest accepted.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(buffer))
        throw Exception("Could not find program directory.");
    return boost::filesystem::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path() /
           "FirmwareKeys.xml";
}

// The lock is held during loading, so threads that arrive together load the file once. If loading
// throws, nothing is stored and the next call tries again. The returned pointer keeps its settings
// alive even if SetCurrent replaces them meanwhile.
boost::shared_ptr<const KeySettings> KeySettings::GetCurrent()
{
    Current& current = TheCurrent();
    std::lock_guard<std::mutex> lock(current.mutex);
    if (!current.settings)
        current.settings.reset(new KeySettings(Load(GetDefaultPath())));
    return current.settings;
}

// Passing null clears the shared settings, and the next GetCurrent loads the file again.
void KeySettings::SetCurrent(const boost::shared_ptr<const KeySettings>& settings)
{
    Current& current = TheCurrent();
    std::lock_guard<std::mutex> lock(current.mutex);
    current.settings = settings;
}

const std::vector<unsigned char>& KeySettings::GetDefaultKey() const
{
    return m_defaultKey;
}

void KeySettings::SetDefaultKey(const std::vector<unsigned char>& key)
{
    if (key.size() != kKeySize)
        throw Exception("Invalid default key found.");
    m_defaultKey = key;
}

const std::vector<unsigned char>& KeySettings::GetPasswordSalt() const
{
    return m_passwordSalt;
}

void KeySettings::SetPasswordSalt(const std::vector<unsigned char>& salt)
{
    if (salt.size() != kKeySize)
        throw Exception("Invalid password salt found.");
    m_passwordSalt = salt;
}

unsigned int KeySettings::GetIterationCount() const
{
    return m_iterationCount;
}

void KeySettings::SetIterationCount(unsigned int count)
{
    if (count == 0)
        throw Exception("Invalid iteration count found.");
    m_iterationCount = count;
}

// Throws the stored reason if there is no key. The reference is good only while this object keeps
// that key, so SetPublicKey or the object's end may invalidate it.
const CryptoPP::RSAFunction& KeySettings::GetPublicKey() const
{
    if (!m_publicKey)
        throw Exception(m_publicKeyFailure);
    return *m_publicKey;
}

void KeySettings::SetPublicKey(const std::vector<unsigned char>& der)
{
    if (der.empty())
        throw Exception("Invalid public key found.");
    // Decoding comes before the assignment: if it throws, the previous key and failure text
    // remain.
    m_publicKey = DecodePublicKey(der.data(), der.size());
    m_publicKeyFailure.clear();
}

} // namespace FirmwareTools
} // namespace KPX
