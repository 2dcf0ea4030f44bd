/*
 * Turns a startup list and the settings XML into the set of .cti producer files to load, the
 * enabled vendors and interface types, and the polling periods and timeouts. Create runs the steps
 * in a fixed order: the startup list first, then ReadConfiguration, whose last step collects paths
 * only while no holder exists, so startup entries win over configured paths, and those over the
 * environment variable. The routes to a file all end in AddCtiFile, which keeps one holder per
 * canonical path. Parsing stops at the first error code, and Create then leaves the caller's
 * pointer as it was. The queries at the end only read what parsing stored.
 */
#include "TlLoadingSettings.h"

#include "Global.h"
#include "LrxC.h"
#include "llk/Console.h"
#include "llk/Number32.h"
#include "llk/ObjectList.h"
#include "llk/String.h"
#include "llk/XMLBundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace lrx {

namespace {

// Element paths inside the settings bundle; the last one may occur many times, and its mere
// presence switches off the environment variable in CollectProducerPaths.
constexpr const char* kVendorPath = "Settings/TlLoading/TlVendor";
constexpr const char* kTypePath = "Settings/TlLoading/InterfaceType";
constexpr const char* kPollingPath = "Settings/TlLoading/InterfacePollingPeriod";
constexpr const char* kDevicePollingPath = "Settings/TlLoading/DevicePollingPeriod";
constexpr const char* kUpdateTimeoutPath = "Settings/TlLoading/UpdateDeviceListTimeout";
constexpr const char* kCtiPath = "Settings/TlLoading/CtiPaths/Path";

// A vendor can be written in the settings by its short tag or its full name; the parsers add the
// full name wherever a tag was used, so that lookups match either.
struct tVendorTag
{
    const char* tag;
    const char* name;
};
constexpr tVendorTag kVendorTable[] = {{"KPX", "Norvane"}, {"MDN", "Marden GmbH"}, {"QLN", "Quellon GmbH"}};

// The index is the type code, so "U3V" is 7 and the order must not change. Slot 0 is null because
// 0 stands for an unknown type.
const char* const kTypeNames[] = {nullptr, "GEV", "CL", "IIDC", "UVC", "CXP", "CLHS", "U3V", "Ethernet", "PCI",
                                  "Custom", "Mixed"};

// The element's "*" handling: none yet, or the value of the first "*".
enum class eStar { kNone, kOn, kOff };

// Records a "*" element's value: false for a second "*" with the other value.
bool TakeStar(eStar* star, bool active)
{
    // Repeating "*" with the same value is accepted; only a contradiction fails.
    const eStar value = active ? eStar::kOn : eStar::kOff;
    if (*star != eStar::kNone && *star != value)
        return false;
    *star = value;
    return true;
}

// The type code of a name in the configuration: "*" is 12, "Mixed" and unknown names 0.
uint32_t ConfiguredType(const char* name)
{
    if (std::strcmp(name, "*") == 0)
        return kAnyTlType;
    const uint32_t code = InterfaceTypeFromName(name);
    // "Mixed" sits at index 11, one past the end of the named array in ParseInterfaceTypes, so it
    // must not get out of here as a usable code.
    return code == kTlTypeMixed ? 0 : code;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    // The size test has to come first: with a text shorter than the suffix, the unsigned
    // subtraction would wrap and compare would throw.
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// 0 and the canonical path, or 7.
int32_t Canonical(const std::string& path, std::string* canonical)
{
    // With a null buffer realpath allocates the result, hence the free below. It resolves symbolic
    // links and needs the path to exist, which lets AddCtiFile find duplicates by plain string
    // comparison.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return errno == ENOMEM ? 2 : 7;
    *canonical = resolved;
    std::free(resolved);
    return 0;
}

// The path made absolute against the working directory; false when that cannot be read.
bool Absolute(const std::string& path, std::string* absolute)
{
    if (!path.empty() && path[0] == '/') {
        *absolute = path;
        return true;
    }
    // On glibc a null buffer of size 0 makes getcwd allocate as much as the path needs; the caller
    // frees it.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return false;
    *absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
    return true;
}

} // namespace

// The comparison is exact and case-sensitive. The loop starts at 1, since slot 0 holds a null
// pointer that strcmp must not get.
uint32_t InterfaceTypeFromName(const char* name)
{
    if (!name)
        return 0;
    for (uint32_t code = 1; code <= kTlTypeMixed; ++code)
        if (std::strcmp(name, kTypeNames[code]) == 0)
            return code;
    return 0;
}

// ---- holders --------------------------------------------------------------------------------

CtiPathHolder::~CtiPathHolder()
{
    llk::ReleaseField(mPath);
    llk::ReleaseField(mUsed);
}

const char* CtiPathHolder::Path() const
{
    return mPath ? mPath->Text() : "";
}

// The flag object may be shared: using one file of a scanned directory marks all holders that were
// created with that scan's flag.
void CtiPathHolder::MarkUsed()
{
    if (mUsed)
        mUsed->SetBool(true);
}

// True when nothing is left to complain about: the file is optional, or it, or another file
// sharing its flag, has been used.
bool CtiPathHolder::State() const
{
    return !mRequired || (mUsed && mUsed->BoolValue());
}

// ---- building -------------------------------------------------------------------------------

uint32_t TlLoadingSettings::Init()
{
    // The parsing methods use mHolders without a null check, so an object whose Init failed must
    // not be used.
    mHolders = llk::Retained(llk::cObjectList::New(8, true));
    return mHolders ? llk::kOK : llk::kNoMemory;
}

TlLoadingSettings::~TlLoadingSettings()
{
    llk::ReleaseField(mHolders);
}

// On entry *settings must be null or hold a reference, which is released only once the new object
// is complete. The object put there carries a reference that the caller has to release.
int32_t TlLoadingSettings::Create(cGlobal* context, const std::string& configurationPath, const char* startupList,
                                  TlLoadingSettings** settings)
{
    // The strings, sets and vectors used in parsing report lack of memory by throwing; here that
    // becomes the same code 2 that failed llk allocations give.
    try {
        TlLoadingSettings* made = llk::tFactory::Make<TlLoadingSettings>();
        if (!made)
            return 2;
        int32_t code = startupList ? made->ParseStartupList(startupList) : 0;
        if (code == 0)
            code = made->ReadConfiguration(context ? context->Settings() : nullptr, configurationPath);
        if (code != 0)
            return code;
        if (*settings)
            (*settings)->Release();
        *settings = llk::Retained(made);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// Takes a colon-separated list of files and directories, each of them required. An entry that
// cannot be found fails the whole list.
int32_t TlLoadingSettings::ParseStartupList(const char* list)
{
    const std::string text = list;
    // The bound is <= so that the last entry also ends the loop: for "a::b" start goes 0, 2, 3 and
    // then 5, past the size of 4, and the empty middle entry is skipped.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        std::string absolute;
        if (!Absolute(entry, &absolute))
            return 7;
        struct stat status;
        if (stat(absolute.c_str(), &status) != 0)
            return LrxErrorTlNotLoaded;
        std::string canonical;
        int32_t code = 0;
        // Directories are tested before the suffix, so a directory named like "x.xml" is still
        // scanned.
        if (S_ISDIR(status.st_mode)) {
            code = Canonical(absolute, &canonical);
            if (code == 0)
                code = ScanDirectory(canonical, true);
        } else if (entry.size() > 4 && EndsWith(entry, ".xml")) {
            // A settings file in the list adds no producer. If the list holds nothing else,
            // mHolders stays empty and ReadConfiguration goes on to the configured paths.
            continue;
        } else {
            code = Canonical(absolute, &canonical);
            if (code == 0) {
                // A file named on its own gets its own flag, unlike the files of a directory, so
                // it must be used itself to satisfy State.
                llk::cNumber32* used = llk::cNumber32::NewBool(false);
                code = used ? AddCtiFile(canonical, true, used) : 2;
            }
        }
        if (code != 0)
            return code;
    }
    return 0;
}

int32_t TlLoadingSettings::ReadConfiguration(llk::cXMLBundle* bundle, const std::string& configurationPath)
{
    // Without settings just the table's vendors are enabled, by full name; the type switches and
    // period lists keep their initial state.
    if (!bundle) {
        for (const tVendorTag& row : kVendorTable)
            mVendors.insert(row.name);
        mInvertVendors = false;
        return CollectProducerPaths(nullptr, configurationPath);
    }
    int32_t code = ParseVendors(bundle);
    if (code == 0)
        code = ParseInterfaceTypes(bundle);
    if (code == 0) {
        uint32_t period = 0;
        const uint32_t read = bundle->GetUInt32(kPollingPath, &period);
        // A missing element is fine and leaves mHasPollingPeriod as it was; any other failure to
        // read it is an error.
        if (read == llk::kOK) {
            mHasPollingPeriod = true;
            mPollingPeriod = period;
        } else if (read != llk::kNotFound) {
            code = 23;
        }
    }
    // The slots must match FindPeriod, which looks up list number n in mPeriods[n - 1].
    if (code == 0)
        code = ParsePeriodList(bundle, kDevicePollingPath, &mPeriods[0]);
    if (code == 0)
        code = ParsePeriodList(bundle, kUpdateTimeoutPath, &mPeriods[1]);
    if (code == 0)
        code = CollectProducerPaths(bundle, configurationPath);
    return code;
}

// Reduces the vendor elements to one set and an inversion flag. With "*" on, the set names the
// vendors that are off; otherwise it names those that are on. For example, "*" active and "KPX"
// inactive store KPX and its full name with the flag set, so both are refused and "QLN" is
// accepted.
int32_t TlLoadingSettings::ParseVendors(llk::cXMLBundle* bundle)
{
    std::set<std::string> activated, deactivated;
    eStar star = eStar::kNone;
    for (llk::cXMLBundle::cElements e(bundle, kVendorPath); !e.AtEnd(); e.Next()) {
        bool active = false;
        // Unlike for interface types, any status but kOK ends the parsing here and is itself
        // returned as the error code.
        const uint32_t read = e.GetBoolAttribute(&active, "active");
        if (read != llk::kOK)
            return static_cast<int32_t>(read);
        const char* vendor = e.Attribute("vendor-type");
        if (!vendor) {
            llk::LogError("<TlVendor> element without vendor-type attribute found in settings file");
            return 23;
        }
        if (std::strcmp(vendor, "*") == 0) {
            if (!TakeStar(&star, active))
                return 23;
            continue;
        }
        std::set<std::string>& own = active ? activated : deactivated;
        const std::set<std::string>& other = active ? deactivated : activated;
        // Only equal spellings conflict here. A tag and its full name with opposite values pass,
        // and the loop over the table below then keeps the full name's own setting.
        if (other.count(vendor)) {
            llk::LogError("TLs with vendor name %s are listed as activated and unactivated in the settings file",
                          vendor);
            return 23;
        }
        own.insert(vendor);
    }
    // With no "*" at all, the known vendors stay enabled unless their tag was deactivated.
    if (star == eStar::kNone)
        for (const tVendorTag& row : kVendorTable)
            if (!deactivated.count(row.tag))
                activated.insert(row.tag);
    std::set<std::string>& chosen = star == eStar::kOn ? deactivated : activated;
    const std::set<std::string>& other = star == eStar::kOn ? activated : deactivated;
    for (const tVendorTag& row : kVendorTable)
        if (chosen.count(row.tag) && !other.count(row.name))
            chosen.insert(row.name);
    mVendors = chosen;
    mInvertVendors = star == eStar::kOn;
    return 0;
}

// Updates the switches in mTypes, indexed by type code. Without a "*" element, types that are not
// named keep the value they had.
int32_t TlLoadingSettings::ParseInterfaceTypes(llk::cXMLBundle* bundle)
{
    bool named[11] = {};
    eStar star = eStar::kNone;
    for (llk::cXMLBundle::cElements e(bundle, kTypePath); !e.AtEnd(); e.Next()) {
        const char* type = e.Attribute("type");
        if (!type)
            return 23;
        bool active = true;
        const uint32_t read = e.GetBoolAttribute(&active, "active");
        if (read == llk::kInvalidArgument) {
            llk::LogError("Invalid value of attribute active found in <InterfaceType> element in settings file");
            return 23;
        }
        const uint32_t code = ConfiguredType(type);
        if (code == kAnyTlType) {
            if (!TakeStar(&star, active))
                return 23;
            continue;
        }
        // An unknown name and a type named twice are both errors, even if the two elements agree.
        // This also keeps code within 1 to 10 for the arrays.
        if (code == 0 || named[code])
            return 23;
        named[code] = true;
        mTypes[code] = active;
    }
    // Applied after the loop, so the position of "*" among the elements does not matter: a named
    // type keeps its own value. Slot 0 is never named and therefore follows "*".
    if (star != eStar::kNone)
        for (uint32_t code = 0; code <= 10; ++code)
            if (!named[code])
                mTypes[code] = star == eStar::kOn;
    for (bool on : mTypes)
        if (on)
            return 0;
    return LrxErrorNoTransportLayers;
}

// Builds a list in which order is priority, because FindPeriod returns the first match. Entries
// that an earlier one already covers are left out, and a missing attribute means the same as "*".
int32_t TlLoadingSettings::ParsePeriodList(llk::cXMLBundle* bundle, const char* path, tPeriods* list)
{
    for (llk::cXMLBundle::cElements e(bundle, path); !e.AtEnd(); e.Next()) {
        tPeriod entry{kAnyTlType, true, std::string(), 0};
        const uint32_t read = e.GetUnsigned(&entry.value);
        if (read != llk::kOK)
            return static_cast<int32_t>(read);
        const char* type = e.Attribute("interface-type");
        if (type && std::strcmp(type, "*") != 0) {
            entry.type = ConfiguredType(type);
            if (entry.type == 0) {
                llk::LogError("Unknown interface type found: %s", type);
                return 12;
            }
        }
        const char* vendor = e.Attribute("tl-vendor");
        if (vendor && std::strcmp(vendor, "*") != 0) {
            entry.anyVendor = false;
            entry.vendor = vendor;
        }
        // Exact equality of the vendor condition: an entry for any vendor is not the same as one
        // for a particular vendor, though it would match it in a lookup.
        const auto sameVendor = [&](const tPeriod& p) {
            return p.anyVendor == entry.anyVendor && (p.anyVendor || p.vendor == entry.vendor);
        };
        if (entry.type == kAnyTlType) {
            bool skip = false;
            // Distinct type codes already listed for exactly this vendor, in a slot per code an
            // entry can hold (1 to 10 and 12): once nine are listed a further "*" is dropped.
            bool seen[kAnyTlType + 1] = {};
            uint32_t distinct = 0;
            for (const tPeriod& p : *list) {
                if (!sameVendor(p))
                    continue;
                if (p.type == kAnyTlType)
                    skip = true;
                if (p.type <= kAnyTlType && !seen[p.type]) {
                    seen[p.type] = true;
                    ++distinct;
                }
            }
            if (!skip && distinct < 9)
                list->push_back(entry);
            // Behind a listed entry for any type and any vendor no later one could be reached, so
            // reading stops; the remaining elements are not validated either.
            if (entry.anyVendor)
                break;
            continue;
        }
        // Here an earlier wildcard does count. After U3V for any vendor with 100, an entry U3V for
        // "KPX" with 200 is dropped, as a lookup would stop at the 100 anyway.
        bool covered = false;
        for (const tPeriod& p : *list)
            if ((p.type == entry.type || p.type == kAnyTlType) &&
                (p.anyVendor || (!entry.anyVendor && p.vendor == entry.vendor)))
                covered = true;
        if (!covered)
            list->push_back(entry);
    }
    // A tag also stands for its vendor's full name.
    for (size_t i = 0; i < list->size(); ++i) {
        // A copy, not a reference: the insert below may move the vector's elements.
        const tPeriod entry = (*list)[i];
        for (const tVendorTag& row : kVendorTable) {
            if (entry.anyVendor || entry.vendor != row.tag)
                continue;
            bool present = false;
            for (const tPeriod& p : *list)
                if (!p.anyVendor && p.vendor == row.name && (p.type == entry.type || p.type == kAnyTlType))
                    present = true;
            if (!present) {
                // The copy goes right behind its tag to keep the same priority. Appended at the
                // end, it would lose to a wildcard listed in between.
                list->insert(list->begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             tPeriod{entry.type, false, row.name, entry.value});
                // Steps over the entry just inserted.
                ++i;
            }
        }
    }
    return 0;
}

// Sources are tried in order and not merged: existing holders, then the configured paths, then the
// environment variable. Configured paths block the variable even if all of them are optional and
// missing.
int32_t TlLoadingSettings::CollectProducerPaths(llk::cXMLBundle* bundle, const std::string& configurationPath)
{
    if (mHolders->Count() > 0)
        return 0;
    if (bundle && bundle->HasKey(kCtiPath, nullptr)) {
        const size_t slash = configurationPath.rfind('/');
        // Relative paths count from the settings file's directory, not the working directory: with
        // "/etc/lrx/settings.xml", the text "cti" becomes "/etc/lrx/cti".
        const std::string base = slash == std::string::npos ? std::string(".") : configurationPath.substr(0, slash);
        for (llk::cXMLBundle::cElements e(bundle, kCtiPath); !e.AtEnd(); e.Next()) {
            bool required = false;
            if (e.GetBoolAttribute(&required, "required") == llk::kInvalidArgument)
                return 23;
            const char* text = e.Text();
            if (!text)
                return 23;
            const std::string path = text[0] == '/' ? std::string(text) : base + "/" + text;
            struct stat status;
            // Just a missing path is settled here; other stat failures go on to AddPath, which
            // returns 7 for them.
            if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
                if (required)
                    return 203;
                continue;
            }
            const int32_t code = AddPath(path, required);
            if (code != 0)
                return code;
        }
        return 0;
    }
    // The GenTL standard's variable for 64-bit producers, a colon-separated list of directories.
    // Unset is error 5, but set and empty gives success with no holders.
    const char* variable = std::getenv("GENICAM_GENTL64_PATH");
    if (!variable)
        return 5;
    const std::string value = variable;
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        const std::string entry = value.substr(start, end - start);
        start = end + 1;
        std::string canonical;
        // Entries that cannot be resolved or scanned are passed over, and the result of the scan
        // is ignored on purpose of being optional: one bad directory does not hide the others.
        if (!entry.empty() && Canonical(entry, &canonical) == 0)
            ScanDirectory(canonical, false);
    }
    return 0;
}

int32_t TlLoadingSettings::AddPath(const std::string& path, bool required)
{
    struct stat status;
    // Checked again although CollectProducerPaths has just done so, since the path may vanish
    // between the two calls.
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? (required ? 203 : 0) : 7;
    std::string canonical;
    const int32_t code = Canonical(path, &canonical);
    if (code != 0)
        return code;
    if (S_ISDIR(status.st_mode))
        return ScanDirectory(canonical, required);
    llk::cNumber32* used = llk::cNumber32::NewBool(false);
    return used ? AddCtiFile(canonical, required, used) : 2;
}

int32_t TlLoadingSettings::ScanDirectory(const std::string& directory, bool required)
{
    // One flag for the whole directory: a required directory is satisfied as soon as one of its
    // files is used.
    llk::cNumber32* used = llk::cNumber32::NewBool(false);
    if (!used)
        return 2;
    DIR* listing = opendir(directory.c_str());
    if (!listing) {
        llk::LogError("file system error while searching a directory for xti files");
        return 7;
    }
    bool any = false;
    while (const dirent* item = readdir(listing)) {
        const std::string path = directory + "/" + item->d_name;
        struct stat status;
        // The suffix is tested on the name in the directory, before links are resolved. As stat
        // follows links, a link to a regular file counts too.
        if (!EndsWith(path, ".cti") || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        std::string canonical;
        bool added = false;
        // A file that fails is skipped without ending the scan. One that is already listed still
        // counts as found, so a required directory does not fail because its files were named
        // earlier.
        if (Canonical(path, &canonical) == 0 && AddCtiFile(canonical, required, used, &added) == 0 && added)
            any = true;
    }
    closedir(listing);
    return any || !required ? 0 : 203;
}

// Expects a canonical path, as duplicates are found by comparing text. The added flag tells a
// listed file from an optional one that was missing, since both return 0.
int32_t TlLoadingSettings::AddCtiFile(const std::string& path, bool required, llk::cNumber32* used, bool* added)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            llk::LogError("Filesystem error: %s", std::strerror(errno));
            return 7;
        }
        llk::LogError("cti file missing");
        return required ? 5 : 0;
    }
    for (uint32_t i = 0; i < mHolders->Count(); ++i) {
        auto* holder = static_cast<CtiPathHolder*>(mHolders->ObjectAt(i));
        if (path == holder->Path()) {
            // A duplicate can only make the holder stricter: once required, it stays so. The
            // holder keeps its first used flag, and the one passed in is not attached.
            holder->mRequired = holder->mRequired || required;
            if (added)
                *added = true;
            return 0;
        }
    }
    CtiPathHolder* holder = llk::tFactory::Make<CtiPathHolder>();
    llk::cString* text = llk::cString::New(path.c_str());
    if (!holder || !text)
        return 2;
    holder->mPath = llk::Retained(text);
    holder->mUsed = llk::Retained(used);
    holder->mRequired = required;
    if (mHolders->Add(holder) != 0)
        return 2;
    if (added)
        *added = true;
    return 0;
}

// ---- queries --------------------------------------------------------------------------------

bool TlLoadingSettings::IsVendorEnabled(const char* vendor) const
{
    // The inequality acts as exclusive or: a listed vendor is enabled in normal mode and disabled
    // in inverted mode. A null vendor is refused in both.
    return vendor && (mVendors.count(vendor) != 0) != mInvertVendors;
}

// Returns whether a period was configured; if not, *period is left untouched so that the caller's
// default survives.
bool TlLoadingSettings::InterfacePollingPeriod(uint32_t* period) const
{
    if (mHasPollingPeriod && period)
        *period = mPollingPeriod;
    return mHasPollingPeriod;
}

// The first matching entry wins, which is why ParsePeriodList guards the order. A null vendor
// matches only entries for any vendor, and *value is written only on a match.
bool TlLoadingSettings::FindPeriod(uint32_t list, uint32_t type, const char* vendor, uint32_t* value) const
{
    if (list != kDevicePolling && list != kUpdateDeviceListTimeout)
        return false;
    for (const tPeriod& p : mPeriods[list - 1]) {
        if ((p.type == type || p.type == kAnyTlType) && (p.anyVendor || (vendor && p.vendor == vendor))) {
            if (value)
                *value = p.value;
            return true;
        }
    }
    return false;
}

} // namespace lrx
