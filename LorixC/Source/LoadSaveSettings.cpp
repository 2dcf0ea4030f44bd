// The worker's operations shared by save and load.
#include "LoadSaveSettings.h"

#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lrx {

namespace {

// Features never persisted: file and serial-port transfers and user-set commands.
const char* const kBlackList[] = {"FileAccessControl",
                                  "FileAccessBuffer",
                                  "FileAccessLength",
                                  "FileAccessOffset",
                                  "FileOpenMode",
                                  "FileOperationExecute",
                                  "FileOperationResult",
                                  "FileOperationSelector",
                                  "FileOperationStatus",
                                  "FileSelector",
                                  "FileSize",
                                  "FileStatus",
                                  "SerialPortControl",
                                  "SerialPortBuffer",
                                  "SerialPortCharLength",
                                  "SerialPortModeSelector",
                                  "SerialPortParity",
                                  "SerialPortReceiveFramingError",
                                  "SerialPortReceiveOverrunError",
                                  "SerialPortReceiveParityError",
                                  "SerialPortReceiveReady",
                                  "SerialPortRemainingReceiveSize",
                                  "SerialPortSelector",
                                  "SerialPortStopBits",
                                  "SerialPortTransmitReady",
                                  "SerialPortTransmitSize",
                                  "SerialPortValidReceiveSize",
                                  "UserSetDefaultSelector",
                                  "UserSetLoad",
                                  "UserSetSave",
                                  "UserSetSelector"};

// The two reserves are the first arguments of the New calls for the feature map and the ignored
// list.
constexpr uint32_t kMapReserve = 250;
constexpr uint32_t kIgnoredReserve = 10;
// More features than any description holds; a count beyond it is not believed.
constexpr uint32_t kMaxFeatures = 1u << 20;
// Longer string values than this are not saved.
constexpr uint32_t kMaxStringSize = 1u << 20;

} // namespace

// The constructor is private, so a worker comes from the factory, which the class names as a
// friend.
cLoadSaveSettings* cLoadSaveSettings::New()
{
    return llk::tFactory::Make<cLoadSaveSettings>();
}

// Releases the two objects the worker retains. The camera is only borrowed and is left alone.
cLoadSaveSettings::~cLoadSaveSettings()
{
    llk::ReleaseField(mMap);
    llk::ReleaseField(mIgnored);
}

// Until this runs, mSettings holds the defaults given in the class definition, and
// ShallFeatureBeIgnored reads persistType from them without asking mHasSettings.
void cLoadSaveSettings::SetSettings(const LrxFeaturePersistSettings& record)
{
    mSettings = record;
    mHasSettings = true;
}

// Checks all three arguments before storing one, so a refused call leaves the earlier camera, id
// and model as they were.
int32_t cLoadSaveSettings::SetDeviceInformation(pSettingsCamera* camera, const char* id, const char* model)
{
    if (camera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (id == nullptr) {
        mLog.Error("Bad Parameter. Invalid device id...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (model == nullptr) {
        mLog.Error("Bad Parameter. Invalid device model...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    // The camera is kept as a bare pointer and must outlive its use here. The id and model are
    // copied into strings, so the caller's buffers may go afterwards.
    mCamera = camera;
    mCameraId = id;
    mModelName = model;
    return 0;
}

// Asks the camera twice: with a null buffer for the number of features, then with an array of that
// size for the records. mInfos is replaced only when both calls succeed, so a failure keeps the
// previous list.
int32_t cLoadSaveSettings::GetDeviceFeatureList()
{
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    uint32_t count = 0;
    int32_t code = mCamera->FeaturesList(nullptr, 0, &count);
    if (code != 0) {
        mLog.Error("Could not retrieve number of features from LorixC. Function failed...[error: %i]", code);
        return code;
    }
    mLog.Debug("Number of features for current device has been retrieved...[count: %u]", count);
    // Checked before the allocation, so that a nonsensical count cannot demand a huge array.
    // 1048576 features still pass, 1048577 end with LrxErrorOther.
    if (count > kMaxFeatures) {
        mLog.Error("Could not allocate space for device feature list. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    std::vector<LrxFeatureInfo> infos(count);
    mLog.Debug("Space for feature info pointer has been allocated...");
    // Preset to the room given, so all records are kept if the call leaves the number untouched.
    // With count 100 and filled 98 the list shrinks to 98; with filled 120 it stays at 100.
    uint32_t filled = count;
    // With no features the second call is skipped: data() of an empty vector may be null, which
    // would look like another count query.
    code = count == 0 ? 0 : mCamera->FeaturesList(infos.data(), count, &filled);
    if (code != 0) {
        mLog.Error("Could not retrieve feature list from LorixC. Freeing allocated space. Function "
                   "failed...[error: %i]",
                   code);
        return code;
    }
    // The camera may list fewer than it counted; never more than the room given.
    infos.resize(filled < count ? filled : count);
    mInfos.swap(infos);
    // Set for an empty list too, so CreateFeatureObjectMap can tell a camera without features from
    // a list that was never fetched.
    mHasInfos = true;
    mLog.Info("Feature info pointer containing all device feature information has been created "
              "successfully...");
    return 0;
}

// Must run before ShallFeatureBeIgnored is asked; until then the list is empty and this filter
// catches nothing.
int32_t cLoadSaveSettings::CreateFeatureBlackList()
{
    try {
        // assign replaces the contents, so a repeated call adds no duplicates. The catch turns a
        // failed allocation into a return code instead of letting the exception leave the worker.
        mBlackList.assign(std::begin(kBlackList), std::end(kBlackList));
    } catch (...) {
        mLog.Error("Could not create internal Feature Black List...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

// Compares whole names and respects case: "FileSize" is found, while "FileSizeMax" or "filesize"
// is not.
bool cLoadSaveSettings::IsOnBlackList(const std::string& name) const
{
    return std::find(mBlackList.begin(), mBlackList.end(), name) != mBlackList.end();
}

// Builds one feature object per record of mInfos, with its access rights, and files it under the
// feature's name. GetDeviceFeatureList has to succeed first. The first failure ends the build,
// except for a failed access query, which only costs the feature its access flags. An empty
// feature list gives an empty map and 0.
int32_t cLoadSaveSettings::CreateFeatureObjectMap()
{
    mLog.Call("CreateFeatureObjectMap");
    if (!mHasInfos) {
        mLog.Error("Device feature info pointer is empty...[Error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    // The new map is made before the old one is released, so a failed creation leaves the worker
    // with its previous map.
    llk::cObjectMap* map = llk::cObjectMap::New(kMapReserve, llk::eMapMode::Key, 0.5f);
    if (map == nullptr) {
        mLog.Error("Could not create object map. Function failed...[Error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    llk::ReleaseField(mMap);
    mMap = llk::Retained(map);
    for (const LrxFeatureInfo& info : mInfos) {
        int32_t code = 0;
        cFeatureObject* feature = nullptr;
        if (info.name == nullptr) {
            mLog.Error("Could not retrieve feature name. Function failed...[error: %i]", LrxErrorOther);
            code = LrxErrorOther;
        } else if ((feature = cFeatureObject::New()) == nullptr) {
            mLog.Error("Could not create object for current feature. Function failed...[Error: %i, %s]",
                       LrxErrorOther, info.name);
            code = LrxErrorOther;
        } else if (mCamera == nullptr) {
            mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
            mLog.Error("Could not retrieve feature access information. Function failed...[error: %i, %s]",
                       LrxErrorInvalidParameter, info.name);
            code = LrxErrorInvalidParameter;
        }
        // A code of 0 here means that the name, the new object and the camera are all present, so
        // the block uses them without further checks.
        if (code == 0) {
            feature->InitFromInfo(info);
            bool readable = false, writable = false;
            const int32_t access = mCamera->AccessQuery(info.name, &readable, &writable);
            if (access != 0) {
                // A failed query may have set one of the flags already, so both are cleared.
                // Without the writable flag, ShallFeatureBeIgnored will then leave the feature
                // out.
                readable = writable = false;
                mLog.Warning(
                    "Could not retrieve feature access information. Readable and writable flags were "
                    "set to 'False'...[error: %i, %s]",
                    access, info.name);
            }
            feature->SetAccess(readable, writable);
            if (mMap->SetByName(info.name, feature) != 0) {
                mLog.Error(
                    "Could not add created feature object to feature map. Function failed...[error: %i, "
                    "%s]",
                    LrxErrorOther, info.name);
                code = LrxErrorOther;
            }
        }
        if (code != 0) {
            // Drops the objects added so far, so that MapObject finds nothing instead of answering
            // from a partly filled map. The map itself stays in place.
            mMap->RemoveAll();
            return code;
        }
    }
    return 0;
}

// Gives null for a missing map, a null name, an unknown name or an object of another class.
cFeatureObject* cLoadSaveSettings::MapObject(const char* name) const
{
    if (mMap == nullptr || name == nullptr)
        return nullptr;
    llk::pObject* object = mMap->FindByName(name);
    // The class code is checked before the cast because the map hands out plain pObject pointers,
    // and the static_cast itself verifies nothing.
    return object != nullptr && object->ClassCode() == kClassFeatureObject
               ? static_cast<cFeatureObject*>(object)
               : nullptr;
}

// An existing list is kept with its entries, so calling this again is harmless and does not start
// a new list.
int32_t cLoadSaveSettings::CreateIgnoredFeatureList()
{
    if (mIgnored != nullptr)
        return 0;
    mIgnored = llk::Retained(llk::cObjectList::New(kIgnoredReserve, true));
    if (mIgnored == nullptr) {
        mLog.Error("Could not create new object list. Function failed...[error: %i]", LrxErrorOther);
        return LrxErrorOther;
    }
    return 0;
}

// Looks for an entry with both the class code and the name, so a plain feature and a selector of
// the same name count as two different entries. A null list holds nothing. The class code passed
// in must belong to a class derived from cBaseFeatureObject, since the cast relies on it.
bool cLoadSaveSettings::IgnoredListHolds(uint32_t classCode, const std::string& name) const
{
    for (uint32_t i = 0; mIgnored != nullptr && i < mIgnored->Count(); ++i) {
        llk::pObject* object = mIgnored->ObjectAt(i);
        if (object != nullptr && object->ClassCode() == classCode &&
            static_cast<cBaseFeatureObject*>(object)->Name() == name)
            return true;
    }
    return false;
}

// Returns 0 even when the path has no usable extension; that case only logs a warning, so callers
// must look at the flag and not at the code alone. A null argument returns before the flag is
// written.
int32_t cLoadSaveSettings::HasFileExtension(const char* path, const char* extension, bool* flag)
{
    if (path == nullptr || extension == nullptr || flag == nullptr)
        return LrxErrorInvalidParameter;
    bool hasDot = false;
    *flag = settings::HasFileExtension(path, extension, &hasDot);
    if (!hasDot)
        mLog.Warning(
            "Could not determine if given file extension is part of given string. Will be handled as "
            "false...[error: %i, %s, %s]",
            LrxErrorInvalidParameter, path, extension);
    return 0;
}

// Decides whether a feature is left out of the settings. The answer starts as true and only the
// last branch clears it. On an error return the flag is not touched, so the caller must check the
// code first.
int32_t cLoadSaveSettings::ShallFeatureBeIgnored(const cBaseFeatureObject* feature, bool* ignore)
{
    mLog.Call("ShallFeatureBeIgnored( feature object )");
    if (feature == nullptr || ignore == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature object given...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    const std::string& name = feature->Name();
    if (name.empty()) {
        mLog.Error("Could not retrieve feature name from given feature object. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    const char* text = name.c_str();
    *ignore = true;
    // The first matching test wins and gives the logged reason. persistType 1 drops features that
    // are not streamable, and 2 drops names with "LUT" anywhere in them; other values add no
    // filter. A writable Boolean "LUTEnable" is thus dropped under 2, but kept under 1 if it is
    // streamable.
    if (IsOnBlackList(name)) {
        mLog.Debug("Feature is on internal Black List and will be ignored...[%s]", text);
    } else if (!feature->Writable()) {
        mLog.Debug("Feature is read-only and will be ignored...[%s]", text);
    } else if (settings::HasNoValue(feature->DataType())) {
        mLog.Debug("Feature is of type 'Command', 'Raw', 'Unknown' or 'None' and will be ignored...[%s]",
                   text);
    } else if (mSettings.persistType == 1 && !feature->IsStreamable()) {
        mLog.Debug("Streamable option active: Feature is not streamable and will be ignored...[%s]", text);
    } else if (mSettings.persistType == 2 && name.find("LUT") != std::string::npos) {
        mLog.Debug("NoLUT option active: Feature is LUT feature and will be ignored...[%s]", text);
    } else {
        *ignore = false;
        mLog.Debug("Feature is valid and shall not be ignored...[%s]", text);
    }
    return 0;
}

// Reads a string in two calls, the first with a null buffer to learn the size. The result is
// written only on success, and `value` must not be null.
int32_t cLoadSaveSettings::GetDeviceStringValue(const char* name, std::string* value)
{
    if (name == nullptr) {
        mLog.Error("Bad Parameter. Invalid feature name...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    uint32_t size = 0;
    int32_t code = mCamera->StringGet(name, nullptr, 0, &size);
    if (code != 0) {
        mLog.Error(
            "Could not retrieve number of characters for string value. Function failed...[error: %i, %s]",
            code, name);
        return code;
    }
    // Bounds the allocation below, and keeps size + 1 from wrapping to 0 at the largest uint32_t.
    if (size > kMaxStringSize) {
        mLog.Error("Could not allocate space for string value. Function failed...[error: %i, %s]",
                   LrxErrorOther, name);
        return LrxErrorOther;
    }
    // Holds one byte more than the camera is told of. For a size of 5 the buffer has 6 bytes and
    // the camera may fill the first 5, which leaves the last for the terminator.
    std::vector<char> buffer(size + 1u, '\0');
    uint32_t filled = 0;
    code = mCamera->StringGet(name, buffer.data(), size, &filled);
    if (code != 0) {
        mLog.Error("Could not retrieve string value from LorixC. Allocated space will be freed. Function "
                   "failed...[error: %i, %s]",
                   code, name);
        return code;
    }
    buffer.back() = '\0';
    // Copies up to the first zero byte, so the result is the same whether or not the reported size
    // counts a terminator.
    value->assign(buffer.data());
    return 0;
}

// Reads the camera's current value into the object with the getter that fits its data type. When a
// getter fails, the object receives a neutral value (0, 0.0, false or a null text), so no value
// from an earlier read remains, and the getter's code is returned with a warning in the log.
int32_t cLoadSaveSettings::GetDeviceFeatureValue(cFeatureObject* feature)
{
    mLog.Call("GetDeviceFeatureValue( cFeatureObject )");
    if (feature == nullptr) {
        mLog.Error("Bad Parameter. Invalid cFeatureObject...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (mCamera == nullptr) {
        mLog.Error("Bad Parameter. Invalid device handle...[error: %i]", LrxErrorInvalidParameter);
        return LrxErrorInvalidParameter;
    }
    if (feature->Name().empty()) {
        mLog.Error("Could not retrieve feature name from feature object. Function failed...[error: %i]",
                   LrxErrorOther);
        return LrxErrorOther;
    }
    const char* name = feature->Name().c_str();
    int32_t code = 0;
    switch (feature->DataType()) {
    case LrxFeatureDataInt: {
        int64_t value = 0;
        code = mCamera->IntGet(name, &value);
        feature->SetIntValue(code == 0 ? value : 0);
        if (code != 0)
            mLog.Warning(
                "Could not retrieve integer feature value from LorixC. Was set to '0'...[error: %i, %s]",
                code, name);
        return code;
    }
    case LrxFeatureDataFloat: {
        double value = 0.0;
        code = mCamera->FloatGet(name, &value);
        feature->SetFloatValue(code == 0 ? value : 0.0);
        if (code != 0)
            mLog.Warning(
                "Could not retrieve Float feature value from LorixC. Was set to '0.0'...[error: %i, %s]",
                code, name);
        return code;
    }
    case LrxFeatureDataEnum: {
        const char* entry = nullptr;
        code = mCamera->EnumGet(name, &entry);
        // The entry pointer is passed on only after a successful call; a failure hands over null
        // instead.
        feature->SetEnumValue(code == 0 ? entry : nullptr);
        if (code != 0)
            mLog.Warning(
                "Could not retrieve Enumeration feature value from LorixC. Was set to ''...[error: %i, "
                "%s]",
                code, name);
        return code;
    }
    case LrxFeatureDataString: {
        std::string value;
        // The helper logs its own error, so a failed string read leaves both that error and the
        // warning below in the log.
        code = GetDeviceStringValue(name, &value);
        feature->SetStringValue(code == 0 ? value.c_str() : nullptr);
        if (code != 0)
            mLog.Warning(
                "Could not retrieve String feature value from LorixC. Was set to ''...[error: %i, %s]", code,
                name);
        return code;
    }
    case LrxFeatureDataBool: {
        bool value = false;
        code = mCamera->BoolGet(name, &value);
        // Stores true only if the call succeeded and delivered true, whatever a failed call left
        // in `value`.
        feature->SetBoolValue(code == 0 && value);
        if (code != 0)
            mLog.Warning(
                "Could not retrieve Boolean feature value from LorixC. Was set to 'False'...[error: %i, "
                "%s]",
                code, name);
        return code;
    }
    // Types without a value to read count as success and leave the object's value alone, so a
    // return of 0 does not prove that a value was read.
    case LrxFeatureDataCommand:
        mLog.Debug("Provided feature object is of type 'Command' and will be skipped...[%s]", name);
        return 0;
    case LrxFeatureDataRaw:
        mLog.Debug("Provided feature object is of type 'Raw' and will be skipped...[%s]", name);
        return 0;
    case LrxFeatureDataNone:
        mLog.Debug("Provided feature object is of type 'None' and will be skipped...[%s]", name);
        return 0;
    // Other data types end the same way, but without a log line.
    default:
        return 0;
    }
}

} // namespace lrx
