#include "CameraSettings.h"

#include "LoadSaveSettings.h"
#include "SettingsFormat.h"
#include "llk/FileWriting.h"
#include "llk/LogFile.h"
#include "llk/ObjectList.h"
#include "llk/XMLBundle.h"
#include "llk/XmlParsing.h"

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
    llk::tXmlWhitespaceGuard whitespace(false);
    return llk::ParseXml(document, text.c_str());
}

// The settings log of one call, when the trace is on; -1 when it should exist and cannot.
int32_t OpenLog(cLoadSaveSettings* worker, const char* directory, const char* baseName,
                const char* exportName)
{
    if (directory == nullptr) {
        worker->SetLog(nullptr, -1, "-");
        return 0;
    }
    std::string path;
    llk::cLogFile* file = OpenSettingsLog(directory, baseName, &path);
    if (file == nullptr)
        return LrxErrorUnexpectedFault;
    worker->SetLog(file, worker->GetSettings().loggingLevel, path.c_str());
    worker->Log().Plain("LORIX C START --> %s()", exportName);
    return 0;
}

void LogHeader(cLoadSaveSettings* worker, const tSettingsCameraIdentity& identity)
{
    tSettingsLog& log = worker->Log();
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    const std::string rule(65, '-');
    log.Plain("              --> device id    : %s", text(identity.cameraId));
    log.Plain("              --> device name  : %s", text(identity.cameraName));
    log.Plain("              --> model name   : %s", text(identity.modelName));
    log.Plain("              --> interface id : %s", text(identity.interfaceId));
    log.Plain("              --> device serial: %s", text(identity.serialNumber));
    log.Plain("%s", rule.c_str());
    const LrxFeaturePersistSettings& settings = worker->GetSettings();
    log.Plain(" settings:    --> persist type    : %u", settings.persistType);
    log.Plain("              --> max. iterations : %i", settings.maxIterations);
    log.Plain("              --> logging level   : %i", settings.loggingLevel);
    log.Plain("%s", rule.c_str());
}

// The steps both exports begin with; 0 or the code to return.
int32_t Prepare(cLoadSaveSettings* worker, const tSettingsCameraIdentity& identity, const char* path)
{
    tSettingsLog& log = worker->Log();
    bool isXml = false;
    int32_t code = worker->HasFileExtension(path, "xml", &isXml);
    if (code != 0) {
        log.Error("Could not determine xml file validity. Function failed...[error: %i, %s]", code, path);
        return code;
    }
    if (!isXml) {
        log.Error("No valid xml file given. File must be of type *.xml. Function failed...[error: %i, %s]",
                  LrxErrorInvalidParameter, path);
        return LrxErrorInvalidParameter;
    }
    if (identity.cameraId == nullptr || identity.modelName == nullptr) {
        log.Error("Could not retrieve device id for given handle. Function failed...[error: %i]",
                  LrxErrorInvalidHandle);
        return LrxErrorInvalidHandle;
    }
    LogHeader(worker, identity);
    return 0;
}

int32_t Finish(cLoadSaveSettings* worker, int32_t code)
{
    worker->PrintSummary();
    return code;
}

// Writes the document through a temporary file, so that a failed save leaves an older file whole.
int32_t SaveDocument(const TiXmlDocument& document, const char* path)
{
    TiXmlPrinter printer;
    document.Accept(&printer);
    return llk::ReplaceFile(path, printer.CStr(), printer.Size()) == 0 ? 0 : LrxErrorOther;
}

} // namespace

int32_t SaveCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory)
{
    *record = settings::Normalized(record);
    cLoadSaveSettings* worker = cLoadSaveSettings::New();
    if (worker == nullptr)
        return LrxErrorUnexpectedFault;
    worker->SetSettings(*record);
    int32_t code = OpenLog(worker, logDirectory, "LrxCameraSettingsSave.log", "LrxCameraSettingsSave");
    if (code != 0)
        return code;
    tSettingsLog& logFile = worker->Log();
    std::unique_ptr<TiXmlElement> settingsNode(worker->WriteSettingsNode());
    if (settingsNode->FirstChild() == nullptr)
        logFile.Warning("Could not create xml node for setup struct. Proceed normally...");
    if ((code = Prepare(worker, identity, path)) != 0)
        return Finish(worker, code);
    TiXmlElement root("CameraSettings");
    root.SetAttribute("CameraID", identity.cameraId);
    root.SetAttribute("CameraModel", identity.modelName);
    if ((code = worker->SetDeviceInformation(camera, identity.cameraId, identity.modelName)) != 0) {
        logFile.Error("Could not set device information. Function failed...[error: %i, %s, %s]", code,
                      identity.cameraId, identity.modelName);
        return Finish(worker, code);
    }
    if ((code = worker->GetDeviceFeatureList()) != 0)
        return Finish(worker, code);
    root.SetAttribute("FeatureCount", std::to_string(worker->GetFeatureCount()).c_str());
    if ((code = worker->CreateFeatureBlackList()) != 0 || (code = worker->CreateFeatureObjectMap()) != 0 ||
        (code = worker->CreateIgnoredFeatureList()) != 0)
        return Finish(worker, code);
    llk::cObjectList* features = llk::cObjectList::New(kFeatureReserve, true);
    llk::cObjectList* selectors = llk::cObjectList::New(kSelectorReserve, true);
    if (features == nullptr || selectors == nullptr) {
        logFile.Error(features == nullptr ? "Could not create feature object list. Function failed..."
                                          : "Could not create selector object list. Function failed...");
        return Finish(worker, LrxErrorOther);
    }
    if ((code = worker->CreateObjectLists(features, selectors)) != 0 ||
        (code = worker->RemoveRedundancyFeatures(selectors, features)) != 0)
        return Finish(worker, code);
    // Empty groups are written as well: a camera without selectors or without left-out features
    // is saved all the same.
    std::unique_ptr<TiXmlElement> groups[] = {
        std::unique_ptr<TiXmlElement>(worker->CreateFeatureObjectXmlNode(features)),
        std::unique_ptr<TiXmlElement>(worker->CreateFeatureSelectorXmlNode(selectors)),
        std::unique_ptr<TiXmlElement>(worker->CreateIgnoredFeatureXmlNode(worker->GetIgnoredFeatureList()))};
    for (auto& group : groups) {
        if (root.LinkEndChild(group.get()) == nullptr)
            return Finish(worker, LrxErrorOther);
        group.release();
    }
    TiXmlDocument document;
    TiXmlDeclaration declaration("1.0", "", "");
    if (document.InsertEndChild(declaration) == nullptr ||
        document.InsertEndChild(*settingsNode) == nullptr || document.InsertEndChild(root) == nullptr)
        return Finish(worker, LrxErrorOther);
    code = SaveDocument(document, path);
    if (code != 0)
        logFile.Error("Could not save xml file. Function failed...[error: %i, %s]", code, path);
    logFile.Plain("LORIX C END --> LrxCameraSettingsSave()");
    return Finish(worker, code);
}

int32_t LoadCameraSettings(pSettingsCamera* camera, const tSettingsCameraIdentity& identity, const char* path,
                           LrxFeaturePersistSettings* record, const char* logDirectory)
{
    *record = settings::Normalized(record);
    cLoadSaveSettings* worker = cLoadSaveSettings::New();
    if (worker == nullptr)
        return LrxErrorUnexpectedFault;
    worker->SetSettings(*record);
    int32_t code = OpenLog(worker, logDirectory, "LrxCameraSettingsLoad.log", "LrxCameraSettingsLoad");
    if (code != 0)
        return code;
    tSettingsLog& logFile = worker->Log();
    if ((code = Prepare(worker, identity, path)) != 0)
        return Finish(worker, code);
    std::string text;
    TiXmlDocument document;
    const bool parsed = llk::ReadXmlText(path, &text) == 0 && ParseKeepingWhitespace(&document, text);
    if (!parsed || text.empty() || document.Error()) {
        logFile.Error("Could not load xml file. Function failed...");
        return Finish(worker, LrxErrorOther);
    }
    if ((code = worker->SetDeviceInformation(camera, identity.cameraId, identity.modelName)) != 0) {
        logFile.Error("Could not set device information. Function failed...[error: %i, %s, %s]", code,
                      identity.cameraId, identity.modelName);
        return Finish(worker, code);
    }
    if ((code = worker->GetDeviceFeatureList()) != 0 || (code = worker->CreateFeatureBlackList()) != 0 ||
        (code = worker->CreateFeatureObjectMap()) != 0)
        return Finish(worker, code);
    llk::cObjectList* features = llk::cObjectList::New(kLoadFeatureReserve, true);
    llk::cObjectList* selectors = llk::cObjectList::New(kLoadSelectorReserve, true);
    if (features == nullptr || selectors == nullptr)
        return Finish(worker, LrxErrorOther);
    if ((code = worker->CreateObjectLists(&document, features, selectors)) != 0)
        return Finish(worker, code);
    bool written = false;
    code = worker->LoadListToDevice(features, &written);
    if (code == 0)
        code = worker->LoadListToDevice(selectors, &written);
    if (code != 0) {
        if (written)
            logFile.Error(
                "Loading stopped after values had been written to the device. The device holds part of "
                "the settings...[error: %i]",
                code);
        return Finish(worker, code);
    }
    logFile.Plain("LORIX C END --> LrxCameraSettingsLoad()");
    return Finish(worker, 0);
}

} // namespace lrx
