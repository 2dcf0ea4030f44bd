// Finding the GenTL producers (".cti" files) at start-up: the working directory "./" first, then
// every directory of GENICAM_GENTL64_PATH in the order given.
//
// The producer map holds one lrx::cGenTL per file name: the first file of a name found wins,
// also across directories and across start-ups until shut-down empties the map. A path
// ("directory/file") longer than kMaxProducerPath characters is skipped, never cut and loaded.
//
// Ownership: the returned lists and strings are autoreleased. Threads: the caller guards the
// map (start-up holds the API mutex).
#pragma once

#include <cstdint>

namespace llk {
class cObjectList;
class cObjectMap;
class cString;
} // namespace llk

namespace lrx {

constexpr uint32_t kMaxProducerPath = 255;
constexpr const char* kProducerSuffix = ".cti";
constexpr const char* kProducerPathVariable = "GENICAM_GENTL64_PATH";

// The non-empty pieces between ':' characters, in order (llk::cString objects); null when the
// text is null or memory runs out.
llk::cObjectList* SplitSearchPath(const char* text);
// Enters the directory's producers that the map does not hold yet; the number entered. A
// directory that cannot be opened adds nothing.
uint32_t AddTransportLayersOfDirectory(llk::cObjectMap* producers, const char* directory);
// "./" and then every directory of the search path text (may be null).
void AddTransportLayersOfSearchPath(llk::cObjectMap* producers, const char* searchPath);
// Whether "directory/file" exists for some directory of the list; the path tried last goes to
// path (when given). False when a path does not fit kMaxProducerPath.
bool FindFileInDirectories(llk::cObjectList* directories, const char* file, llk::cString** path);

} // namespace lrx
