// The keys of the library's configuration file "./LorixC.xml" (root element
// "Settings", element texts read through a cXMLBundle) and their defaults.
//
// The two trace-log forms are alternatives: "Settings/LogFileName" with
// "Settings/AppendLog" when present, otherwise the "Settings/Log" element with its
// three children. The values are read as they stand; limits on the scheduler values
// belong to their user.
//
// Ownership: the two file-name strings are autoreleased into the calling thread's pool.
// Threads: as the bundle.
#pragma once

#include <cstdint>

namespace llk {

class cString;
class cXMLBundle;

constexpr const char* kConfigurationFile = "./LorixC.xml";

constexpr const char* kKeyLogFileName = "Settings/LogFileName";
constexpr const char* kKeyAppendLog = "Settings/AppendLog";
constexpr const char* kKeyLog = "Settings/Log";
constexpr const char* kKeyLogEnable = "Settings/Log/Enable";
constexpr const char* kKeyLogAppend = "Settings/Log/Append";
constexpr const char* kKeyLogFile = "Settings/Log/FileName";
constexpr const char* kKeyProducerUnion = "Settings/Producer/Union";
constexpr const char* kKeyConcurrencyMin = "Settings/Scheduler/Concurrency/Min";
constexpr const char* kKeyConcurrencyMax = "Settings/Scheduler/Concurrency/Max";
constexpr const char* kKeySchedulerStride = "Settings/Scheduler/Stride";
constexpr const char* kKeySchedulerTimeout = "Settings/Scheduler/Timeout";

struct tLibraryConfiguration
{
    cString* logFileName = nullptr; // none: no log file of the first form
    bool appendLog = false;
    bool hasLog = false; // "Settings/Log" present
    bool logEnable = false;
    bool logAppend = false;
    cString* logFile = nullptr; // none: no log file of the second form
    bool producerUnion = true;
    uint32_t concurrencyMin = 1;
    uint32_t concurrencyMax = 6;
    uint32_t schedulerStride = 5;
    uint32_t schedulerTimeout = 150; // milliseconds
};

// Reads every key over the defaults already in the record; a missing bundle, key or
// an unreadable value leaves its default.
void ReadLibraryConfiguration(cXMLBundle* bundle, tLibraryConfiguration* configuration);

} // namespace llk
