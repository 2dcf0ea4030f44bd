// Camera descriptions: loaded through the feature layer over a port with registers in memory,
// then every feature read, and written back with the value read, by its type.
#include "FeatureTestSupport.h"
#include "llk/AutoreleasePool.h"
#include "llk/Object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace lrx;

namespace {

// The vector behind context receives a copy of each name, so the list built here does not depend
// on how long the info record lives. A null name is stored as an empty string, since a std::string
// must not be built from null.
bool Collect(const LrxFeatureInfo* info, void* context)
{
    static_cast<std::vector<std::pair<std::string, uint32_t>>*>(context)->emplace_back(
        info->name ? info->name : "", info->dataType);
    return true;
}

// The type picks the getter and setter pair. The access flags are fetched but do not gate the
// calls that follow, so reads and writes are also tried on features that report no access.
void Exercise(cFeatures* features, const std::string& name, uint32_t type)
{
    const char* n = name.c_str();
    bool readable = false, writable = false;
    features->GetAccess(n, &readable, &writable);
    switch (type) {
    case LrxFeatureDataInt: {
        int64_t value = 0, minimum = 0, maximum = 0, increment = 0;
        bool hasIncrement = false;
        features->GetIntRange(n, &minimum, &maximum);
        features->GetIntIncrement(n, &increment, &hasIncrement);
        // A result of 0 means the read succeeded. Only then is the value written back, so the
        // initial 0 never stands in for one that could not be read.
        if (features->GetInt(n, &value) == 0)
            features->SetInt(n, value);
        break;
    }
    case LrxFeatureDataFloat: {
        double value = 0, minimum = 0, maximum = 0, increment = 0;
        bool hasIncrement = false;
        features->GetFloatRange(n, &minimum, &maximum);
        features->GetFloatIncrement(n, &increment, &hasIncrement);
        if (features->GetFloat(n, &value) == 0)
            features->SetFloat(n, value);
        break;
    }
    case LrxFeatureDataEnum: {
        const char* entries[16] = {};
        // Must equal the number of slots in entries.
        uint32_t count = 16;
        features->GetEnumRange(n, entries, &count);
        const char* entry = nullptr;
        if (features->GetEnum(n, &entry) == 0 && entry) {
            // The entry's text belongs to the callee; the copy keeps the name usable whatever the
            // next two calls do to the original.
            const std::string kept = entry;
            bool available = false;
            features->IsEnumEntryAvailable(n, kept.c_str(), &available);
            features->SetEnum(n, kept.c_str());
        }
        break;
    }
    case LrxFeatureDataString: {
        char text[64] = {};
        uint32_t size = sizeof text;
        if (features->GetString(n, text, &size) == 0)
            features->SetString(n, text);
        break;
    }
    case LrxFeatureDataBool: {
        bool value = false;
        if (features->GetBool(n, &value) == 0)
            features->SetBool(n, value);
        break;
    }
    case LrxFeatureDataCommand: {
        bool done = false;
        // Completion is asked for once, not waited for, so a command that never finishes cannot
        // hold up the input.
        features->RunCommand(n);
        features->IsCommandDone(n, &done);
        break;
    }
    case LrxFeatureDataRaw: {
        // Raw features are only read; nothing is written back.
        uint8_t bytes[64] = {};
        uint32_t length = sizeof bytes;
        features->GetRaw(n, bytes, &length);
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    llk::cAutoreleasePool pool;
    test::MemoryDelegate memory;
    memory.description_.assign(reinterpret_cast<const char*>(data), size);
    int32_t code = -1;
    cFeatures* features = test::MakeFeatures(&memory, &code);
    // A description that does not load is an ordinary input here and simply ends the run. The code
    // starts at -1, so one left unset also counts as failure.
    if (features == nullptr || code != 0)
        return 0;
    std::vector<std::pair<std::string, uint32_t>> names;
    features->ForEachInfo(Collect, &names);
    // Runs after the enumeration has ended, so no feature is written while the list is being
    // walked.
    for (const auto& [name, type] : names)
        Exercise(features, name, type);
    return 0;
}
