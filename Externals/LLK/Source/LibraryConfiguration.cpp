/*
 * Copies a bundle's logging, concurrency and scheduler settings into a configuration structure,
 * doing nothing if either pointer is null and reporting nothing back to the caller.
 */
#include "llk/LibraryConfiguration.h"

#include "llk/XMLBundle.h"

namespace llk {

void ReadLibraryConfiguration(cXMLBundle* bundle, tLibraryConfiguration* configuration)
{
    if (!bundle || !configuration)
        return;
    tLibraryConfiguration& c = *configuration;
    bundle->GetString(kKeyLogFileName, &c.logFileName);
    bundle->GetBool(kKeyAppendLog, &c.appendLog);
    // Records whether the log key is present at all, apart from the values of the individual log
    // settings read next.
    c.hasLog = bundle->HasKey(kKeyLog, nullptr);
    bundle->GetBool(kKeyLogEnable, &c.logEnable);
    bundle->GetBool(kKeyLogAppend, &c.logAppend);
    bundle->GetString(kKeyLogFile, &c.logFile);
    bundle->GetBool(kKeyProducerUnion, &c.producerUnion);
    bundle->GetUInt32(kKeyConcurrencyMin, &c.concurrencyMin);
    bundle->GetUInt32(kKeyConcurrencyMax, &c.concurrencyMax);
    bundle->GetUInt32(kKeySchedulerStride, &c.schedulerStride);
    bundle->GetUInt32(kKeySchedulerTimeout, &c.schedulerTimeout);
}

} // namespace llk
