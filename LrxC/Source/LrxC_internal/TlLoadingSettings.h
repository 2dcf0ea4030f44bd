// lrx::TlLoadingSettings: which producer files one LrxStartup loads and the filters and timings
// the modules apply to them. Producers come from the first source that names any: the start-up
// path list, the configuration's Settings/TlLoading/CtiPaths/Path entries, or the directories of
// GENICAM_GENTL64_PATH.
//
// Ownership: Create hands the caller one reference. Threads: built on the start-up thread, then
// only read, except the holders' usage flags, which the start-up sets.
#pragma once

#include "llk/Object.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace llk {
class cNumber32;
class cObjectList;
class cString;
class cXMLBundle;
} // namespace llk

namespace lrx {

class cGlobal;

constexpr uint32_t kClassTlLoadingSettings = 0x20000012;
constexpr uint32_t kClassCtiPathHolder = 0x20000014;

// Transport-layer type codes: GEV 1 ... Custom 10, Mixed 11; 0 for any other text; 12 stands for
// "*" in the period lists.
constexpr uint32_t kTlTypeMixed = 11;
constexpr uint32_t kAnyTlType = 12;
uint32_t InterfaceTypeFromName(const char* name);

// One producer file to load.
class CtiPathHolder : public llk::pObject
{
    friend struct llk::tFactory;

public:
    ~CtiPathHolder() override;
    uint32_t ClassCode() const override { return kClassCtiPathHolder; }
    const char* ClassName() const override { return "CtiPathHolder"; }

    const char* Path() const;
    bool Required() const { return mRequired; }
    // Sets the usage flag, which every holder from the same source shares.
    void MarkUsed();
    // False only for a required holder whose source loaded nothing.
    bool State() const;

private:
    friend class TlLoadingSettings;
    bool mRequired = false;
    llk::cString* mPath = nullptr;
    llk::cNumber32* mUsed = nullptr;
};

class TlLoadingSettings : public llk::pObject
{
    friend struct llk::tFactory;

public:
    enum ePeriodList : uint32_t { kDevicePolling = 1, kUpdateDeviceListTimeout = 2 };

    // 0 and the settings (replacing what `settings` held), or: 2 out of memory; 5 a required file
    // missing, GENICAM_GENTL64_PATH unset as the source, TlVendor without "active", a period
    // without text; 7 path handling failed; 12 bad "active", period or "interface-type"; 23 a
    // malformed or conflicting element; -16 every type off; -37 a start-up entry that does not
    // exist; 203 a required source without producers.
    static int32_t Create(cGlobal* context, const std::string& configurationPath, const char* startupList,
                          TlLoadingSettings** settings);

    uint32_t ClassCode() const override { return kClassTlLoadingSettings; }
    const char* ClassName() const override { return "TlLoadingSettings"; }
    ~TlLoadingSettings() override;

    // The producer holders in the order the sources named them (not retained).
    llk::cObjectList* Holders() const { return mHolders; }
    bool IsTlTypeEnabled(uint32_t type) const { return type <= 10 && mTypes[type]; }
    bool IsVendorEnabled(const char* vendor) const;
    bool InterfacePollingPeriod(uint32_t* period) const;
    // The value of the first entry matching the type (or "*") and the vendor (or any vendor); a
    // lookup without vendor matches only entries for any vendor.
    bool FindPeriod(uint32_t list, uint32_t type, const char* vendor, uint32_t* value) const;

private:
    struct tPeriod
    {
        uint32_t type;
        bool anyVendor;
        std::string vendor;
        uint32_t value;
    };
    using tPeriods = std::vector<tPeriod>;

    TlLoadingSettings() = default;
    uint32_t Init() override;
    int32_t ParseStartupList(const char* list);
    int32_t ReadConfiguration(llk::cXMLBundle* bundle, const std::string& configurationPath);
    int32_t ParseVendors(llk::cXMLBundle* bundle);
    int32_t ParseInterfaceTypes(llk::cXMLBundle* bundle);
    int32_t ParsePeriodList(llk::cXMLBundle* bundle, const char* path, tPeriods* list);
    int32_t CollectProducerPaths(llk::cXMLBundle* bundle, const std::string& configurationPath);
    int32_t AddPath(const std::string& path, bool required);
    int32_t ScanDirectory(const std::string& directory, bool required);
    // 0 and whether the file was added or found again.
    int32_t AddCtiFile(const std::string& path, bool required, llk::cNumber32* used, bool* added = nullptr);

    llk::cObjectList* mHolders = nullptr;
    bool mTypes[11] = {false, true, true, true, true, true, true, true, true, true, true};
    bool mHasPollingPeriod = false;
    uint32_t mPollingPeriod = 0;
    std::set<std::string> mVendors;
    bool mInvertVendors = false;
    tPeriods mPeriods[2];
};

} // namespace lrx
