/*
 * Saves a camera's features to an XML file and loads such a file back into a camera. Both exports
 * put one cLoadSaveSettingsProxy through a fixed sequence: settings, log, path and identity
 * checks, device information, feature list, then the object lists. The proxy carries the state
 * from step to step, so a step relies on those before it, and the first non-zero code ends the
 * call. Saving turns the lists into XML groups under one root and replaces the file at the very
 * end; loading fills the lists from the parsed document and then sends them to the device.
 */
#include "CameraSettings.h"

#include "LoadSaveSettingsProxy.h"
#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "llk/FileWriting.h"
#include "llk/LogFile.h"
#include "llk/ObjectList.h"
#include "llk/XMLBundle.h"
#include "llk/XmlParsing.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <tinyxml.h>

namespace lrx {

namespace {

constexpr uint32_t kFeatureReserve = 100;
constexpr uint32_t kSelectorReserve = 50;
constexpr uint32_t kLoadFeatureReserve = 250;
constexpr uint32_t kLoadSelectorReserve = 10;

// Parses the text with whitespace kept; the switch is put back and no other parse sees it changed.
// False for a text refused before parsing.
bool ParseKeepingWhitespace(TiXmlDocument* document, const std::string& text)
{
    // The guard has to be a named local: it lives until the function returns, so the parse runs
    // under it. TinyXML condenses runs of white space by default, and a string value such as "a
    // b" would then come back as "a b".
    llk::tXmlWhitespaceGuard whitespace(false);
    return llk::ParseXml(document, text.c_str());
}

// The settings log of one call, when the trace is on; -1 when it should exist and cannot.
int32_t OpenLog(cLoadSaveSettingsProxy* proxy, const char* directory, const char* baseName,
                const char* exportName)
{
    // No directory means no trace. The proxy still gets its log set, with a null file, so the
    // steps that follow call Log() without asking whether tracing is on.
    if (directory == nullptr) {
        proxy->SetLog(nullptr, -1, "-");
        return 0;
    }
    std::string path;
    llk::cLogFile* file = OpenSettingsLog(directory, baseName, &path);
    if (file == nullptr)
        return LrxErrorUnexpectedFault;
    proxy->SetLog(file, proxy->GetSettings().loggingLevel, path.c_str());
    proxy->Log().Plain("LORIX C START --> %s()", exportName);
    return 0;
}

void LogHeader(cLoadSaveSettingsProxy* proxy, const tSettingsCameraIdentity& identity)
{
    tSettingsLog& log = proxy->Log();
    // Prepare has checked only the camera id and the model name; the other identity strings may
    // still be null here, and a null passed for %s is undefined behaviour.
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    const std::string rule(65, '-');
    log.Plain("              --> device id    : %s", text(identity.cameraId));
    log.Plain("              --> device name  : %s", text(identity.cameraName));
    log.Plain("              --> model name   : %s", text(identity.modelName));
    log.Plain("              --> interface id : %s", text(identity.interfaceId));
    log.Plain("              --> device serial: %s", text(identity.serialNumber));
    log.Plain("%s", rule.c_str());
    const LrxFeaturePersistSettings& settings = proxy->GetSettings();
    log.Plain(" settings:    --> persist type    : %u", settings.persistType);
    log.Plain("              --> max. iterations : %i", settings.maxIterations);
    log.Plain("              --> logging level   : %i", settings.loggingLevel);
    log.Plain("%s", rule.c_str());
}

// The steps both exports begin with; 0 or the code to return.
int32_t Prepare(cLoadSaveSettingsProxy* proxy, const tSettingsCameraIdentity& identity, const char* path)
{
    tSettingsLog& log = proxy->Log();
    bool isXml = false;
    // The return code tells whether the test could be made, isXml what it found; the two failures
    // are logged apart and can return different codes.
    int32_t code = proxy->HasFileExtension(path, "xml", &isXml);
    if (code != 0) {
        log.Error("Could not determine xml file validity. Function failed...[error: %i, %s]", code, path);
        return code;
    }
    if (!isXml) {
        log.Error("No valid xml file given. File must be of type *.xml. Function failed...[error: %i, %s]",
                  LrxErrorInvalidParameter, path);
        return LrxErrorInvalidParameter;
    }
    // Both strings are needed later, for the device information and, when saving, for the
    // attributes of the root element.
    if (identity.cameraId == nullptr || identity.modelName == nullptr) {
        log.Error("Could not retrieve device id for given handle. Function failed...[error: %i]",
                  LrxErrorInvalidHandle);
        return LrxErrorInvalidHandle;
    }
    LogHeader(proxy, identity);
    return 0;
}

// Exits taken once the log is open go through here, so that a failed call gets its summary too.
// The code passes through unchanged.
int32_t Finish(cLoadSaveSettingsProxy* proxy, int32_t code)
{
    proxy->PrintSummary();
    return code;
}

// Writes the document through a temporary file where that keeps the file what it was, so that a
// failed save leaves an older file whole (errno tells why a save failed).
int32_t SaveDocument(const TiXmlDocument& document, const char* path)
{
    TiXmlPrinter printer;
    document.Accept(&printer);
    // The printer has built the whole text in memory before the file is touched. Every failure of
    // the replacement becomes LrxErrorOther, so the detail is left in errno alone.
    return llk::ReplaceFile(path, printer.CStr(), printer.Size()) == 0 ? 0 : LrxErrorOther;
}

} // namespace

// The record is normalized in place first, so it must not be null, and the caller sees the
// settings that were used even if a later step fails.
int32_t SaveCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory)
{
    *record = settings::Normalized(record);
    cLoadSaveSettingsProxy* proxy = cLoadSaveSettingsProxy::New();
    if (proxy == nullptr)
        return LrxErrorUnexpectedFault;
    // Must come before OpenLog, which takes the logging level from the proxy's settings.
    proxy->SetSettings(*record);
    int32_t code = OpenLog(proxy, logDirectory, "LrxCameraSettingsSave.log", "LrxCameraSettingsSave");
    if (code != 0)
        return code;
    tSettingsLog& logFile = proxy->Log();
    std::unique_ptr<TiXmlElement> settingsNode(proxy->WriteSettingsNode());
    if (settingsNode->FirstChild() == nullptr)
        logFile.Warning("Could not create xml node for setup struct. Proceed normally...");
    if ((code = Prepare(proxy, identity, path)) != 0)
        return Finish(proxy, code);
    TiXmlElement root("CameraSettings");
    root.SetAttribute("CameraID", identity.cameraId);
    root.SetAttribute("CameraModel", identity.modelName);
    if ((code = proxy->SetDeviceInformation(camera, identity.cameraId, identity.modelName)) != 0) {
        logFile.Error("Could not set device information. Function failed...[error: %i, %s, %s]", code,
                      identity.cameraId, identity.modelName);
        return Finish(proxy, code);
    }
    if ((code = proxy->GetDeviceFeatureList()) != 0)
        return Finish(proxy, code);
    // The count is taken straight after the feature list is read, before the redundancy step, so
    // it need not equal the number of features written to the file.
    root.SetAttribute("FeatureCount", std::to_string(proxy->GetFeatureCount()).c_str());
    // The chain stops at the first failure with its code kept: if the black list gives 0 and the
    // object map gives 5, the ignored list is not built and 5 is returned.
    if ((code = proxy->CreateFeatureBlackList()) != 0 || (code = proxy->CreateFeatureObjectMap()) != 0 ||
        (code = proxy->CreateIgnoredFeatureList()) != 0)
        return Finish(proxy, code);
    llk::cObjectList* features = llk::cObjectList::New(kFeatureReserve, true);
    llk::cObjectList* selectors = llk::cObjectList::New(kSelectorReserve, true);
    if (features == nullptr || selectors == nullptr) {
        logFile.Error(features == nullptr ? "Could not create feature object list. Function failed..."
                                          : "Could not create selector object list. Function failed...");
        return Finish(proxy, LrxErrorOther);
    }
    // These two calls take the lists in opposite order. Both lists have the same type, so the
    // compiler would not notice a swap.
    if ((code = proxy->CreateObjectLists(features, selectors)) != 0 ||
        (code = proxy->RemoveRedundancyFeatures(selectors, features)) != 0)
        return Finish(proxy, code);
    // Each feature whose value cannot be read is left out; but a camera that is gone fails every
    // read, and a file of what is left would pass for its settings.
    if (camera->Lost()) {
        // The file at the path has not been touched yet, so an earlier save stays as it was.
        logFile.Error("Camera does not answer any more. Function failed...[error: %i, %s]", LrxErrorNotFound,
                      identity.cameraId);
        return Finish(proxy, LrxErrorNotFound);
    }
    // Empty groups are written as well: a camera without selectors or without left-out features
    // is saved all the same.
    std::unique_ptr<TiXmlElement> groups[] = {
        std::unique_ptr<TiXmlElement>(proxy->CreateFeatureObjectXmlNode(features)),
        std::unique_ptr<TiXmlElement>(proxy->CreateFeatureSelectorXmlNode(selectors)),
        std::unique_ptr<TiXmlElement>(proxy->CreateIgnoredFeatureXmlNode(proxy->GetIgnoredFeatureList()))};
    for (auto& group : groups) {
        if (root.LinkEndChild(group.get()) == nullptr)
            return Finish(proxy, LrxErrorOther);
        // The root owns the node once it is linked. Without the release, the unique_ptr and the
        // root would both delete it.
        group.release();
    }
    TiXmlDocument document;
    TiXmlDeclaration declaration("1.0", "", "");
    // InsertEndChild adds a copy, unlike LinkEndChild, so the local nodes keep their owners. The
    // root must be complete by now, as later changes to it would not reach the document.
    if (document.InsertEndChild(declaration) == nullptr ||
        document.InsertEndChild(*settingsNode) == nullptr || document.InsertEndChild(root) == nullptr)
        return Finish(proxy, LrxErrorOther);
    code = SaveDocument(document, path);
    // errno still has to be the one left by the save; a call placed between the two could
    // overwrite it.
    if (code != 0)
        logFile.Error("Could not save xml file. Function failed...[error: %i, %s, %s]", code, path,
                      std::strerror(errno));
    // Reached after a failed save as well, so this line in the log does not prove that the file
    // was written.
    logFile.Plain("LORIX C END --> LrxCameraSettingsSave()");
    return Finish(proxy, code);
}

// Values are sent to the device last, after the file has been parsed and both lists built, so an
// unreadable file ends the call before that. As in saving, the record is normalized in place and
// must not be null.
int32_t LoadCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory)
{
    *record = settings::Normalized(record);
    cLoadSaveSettingsProxy* proxy = cLoadSaveSettingsProxy::New();
    if (proxy == nullptr)
        return LrxErrorUnexpectedFault;
    proxy->SetSettings(*record);
    int32_t code = OpenLog(proxy, logDirectory, "LrxCameraSettingsLoad.log", "LrxCameraSettingsLoad");
    if (code != 0)
        return code;
    tSettingsLog& logFile = proxy->Log();
    if ((code = Prepare(proxy, identity, path)) != 0)
        return Finish(proxy, code);
    std::string text;
    TiXmlDocument document;
    const bool parsed = llk::ReadXmlText(path, &text) == 0 && ParseKeepingWhitespace(&document, text);
    // A false result covers a file that could not be read or a text refused before parsing;
    // malformed XML shows only in document.Error().
    if (!parsed || text.empty() || document.Error()) {
        logFile.Error("Could not load xml file. Function failed...");
        return Finish(proxy, LrxErrorOther);
    }
    if ((code = proxy->SetDeviceInformation(camera, identity.cameraId, identity.modelName)) != 0) {
        logFile.Error("Could not set device information. Function failed...[error: %i, %s, %s]", code,
                      identity.cameraId, identity.modelName);
        return Finish(proxy, code);
    }
    if ((code = proxy->GetDeviceFeatureList()) != 0 || (code = proxy->CreateFeatureBlackList()) != 0 ||
        (code = proxy->CreateFeatureObjectMap()) != 0)
        return Finish(proxy, code);
    llk::cObjectList* features = llk::cObjectList::New(kLoadFeatureReserve, true);
    llk::cObjectList* selectors = llk::cObjectList::New(kLoadSelectorReserve, true);
    if (features == nullptr || selectors == nullptr)
        return Finish(proxy, LrxErrorOther);
    if ((code = proxy->CreateObjectLists(&document, features, selectors)) != 0)
        return Finish(proxy, code);
    // Starts false, so a failure before any value was written does not log that the device holds
    // part of the settings.
    bool written = false;
    code = proxy->LoadListToDevice(features, &written);
    // Selectors go out only after the feature pass has succeeded. Nothing here takes back values
    // already written when a pass fails.
    if (code == 0)
        code = proxy->LoadListToDevice(selectors, &written);
    if (code != 0) {
        if (written)
            logFile.Error(
                "Loading stopped after values had been written to the device. The device holds part of "
                "the settings...[error: %i]",
                code);
        return Finish(proxy, code);
    }
    logFile.Plain("LORIX C END --> LrxCameraSettingsLoad()");
    return Finish(proxy, 0);
}

} // namespace lrx
