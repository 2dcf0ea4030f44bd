// Settings save and load over the module set: the document's modules in their fixed order, each
// module's features saved or loaded by its actor (request tags 21 and 22), the camera's
// persistence commands around the remote device's save.
#include "SettingsOperations.h"

#include "BoundedPoll.h"
#include "CameraInfoList.h"
#include "FeatureRequests.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "InterfaceModule.h"
#include "LrxError.h"
#include "OpenCameraTable.h"
#include "Proxy.h"
#include "RequestIds.h"
#include "SettingsErrors.h"
#include "SettingsFormat.h"
#include "SettingsLogFile.h"
#include "SettingsLogger.h"
#include "SettingsModuleSet.h"
#include "SettingsRequests.h"
#include "SettingsXmlFileDomDeserializer.h"
#include "SettingsXmlFileSerializer.h"
#include "SystemModule.h"
#include "llk/String.h"

#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>

namespace lrx {

using namespace FeaturePersistence;
using Logging::Logger;

namespace {

constexpr int32_t kNoMemory = 2;
// How long a persistence command of the camera may take to report done: a camera that never
// does must not hold the caller for ever.
constexpr uint32_t kCommandPollMs = 1, kCommandDoneLimitMs = 5000;

// Wording for the log; the document gets its own texts from PersistTypeDescription.
const char* PersistTypeText(uint32_t persistType)
{
    static const char* const kTexts[] = {"all features", "streamable features", "all features except LUT features"};
    return persistType < 3 ? kTexts[persistType] : "";
}

// The modules saved when the application gives no flags. A remote device brings its local device
// and streams along, 4 + 8 + 16 = 28; the other kinds stand for themselves.
uint32_t DefaultSaveFlags(LrxHandle handle)
{
    switch (HandleKind(handle)) {
    case kKindTransportLayer: return kModuleTransportLayer;
    case kKindInterface: return kModuleInterface;
    case kKindLocalDevice: return kModuleLocalDevice;
    case kKindRemoteDevice: return kModuleRemoteDevice | kModuleLocalDevice | kModuleStream;
    case kKindStream: return kModuleStream;
    default: return 0;
    }
}

std::unique_ptr<Logger> MakeLogger(bool save, uint32_t level)
{
    // The non-throwing new gives null when memory is short, and the callers turn that into
    // kNoMemory. A null log file is accepted, so a closed trace does not stop the operation.
    std::unique_ptr<Logger> logger(new (std::nothrow) Logging::LogFileLogger(OpenSettingsLog(save)));
    if (logger)
        logger->SetLevel(level);
    return logger;
}

void LogPersistType(Logger* logger, uint32_t persistType)
{
    if (logger->Enabled(Logger::kInfo))
        logger->Write(Logger::kInfo, "Persist type: %s", PersistTypeText(persistType));
}

// Finds the proxy of a handle and returns it with a reference, which the callers pass on to
// ModuleSet::AddModule. Null when there is no context, no such handle or the registrant is not a
// proxy.
pProxy* LookUp(LrxHandle handle)
{
    cGlobal* global = GetGlobal();
    pRegistrant* found = global ? global->GetByHandle(handle) : nullptr;
    if (found && !dynamic_cast<pProxy*>(found)) {
        // The lookup has already given out a reference, so a registrant of the wrong type must be
        // released here.
        found->Release();
        return nullptr;
    }
    return static_cast<pProxy*>(found);
}

// The save of one module's features by its actor; a throw kept by the actor is thrown here.
int32_t SaveModule(pProxy* proxy, SaveRequestContext* context)
{
    // The request and the context live in the callers' frames, and the lambda holds only a pointer
    // to the context. Both must stay in place until SendFeatureRequest has returned.
    Request::FeatureSettingsData data;
    data.run = [context](pActor&, IFeatures& features) { return pActor::SaveFeatures(context, &features); };
    const int32_t result = proxy->SendFeatureRequest(Request::kSettingsSaveTag, &data);
    Request::RethrowKept(result, data);
    return result;
}

int32_t LoadModule(pProxy* proxy, LoadRequestContext* context)
{
    // Unlike SaveModule, this turns an LrxError kept by the actor into its code after logging it.
    // Other exceptions pass on to the handlers in LoadSettings.
    Request::FeatureSettingsData data;
    data.run = [context](pActor& actor, IFeatures& features) {
        return pActor::ApplyFeatureSettings(context, &features, actor.ClassCode());
    };
    const int32_t result = proxy->SendFeatureRequest(Request::kSettingsLoadTag, &data);
    try {
        Request::RethrowKept(result, data);
    } catch (const LrxError& error) {
        if (context->logger->Enabled(Logger::kError))
            context->logger->Write(Logger::kError, "error deserializing (code = %d): %s", int(error.Code()), error.what());
        return error.Code();
    }
    return result;
}

// Runs a command feature of the module and waits until it reports done: 0, 1 when it could not
// be run, -1 when asking whether it is done fails or it is not done within the limit.
int32_t RunCommand(pProxy* proxy, const char* name)
{
    // The result 1 lets WriteDocument carry on without the command, while -1 ends the save.
    Request::FeatureSetData set;
    set.name = name;
    set.dataType = LrxFeatureDataCommand;
    if (proxy->SendFeatureRequest(Request::kFeatureSetTag, &set) != 0)
        return 1;
    const int32_t code = PollUntilDone(
        [&](bool* done) {
            // Starts at 0 on each poll, so a read that leaves it untouched counts as not done.
            LrxBool answer = 0;
            Request::FeatureGetData get;
            get.name = name;
            get.dataType = LrxFeatureDataCommand;
            get.value = &answer;
            const int32_t asked = proxy->SendFeatureRequest(Request::kFeatureGetTag, &get);
            *done = answer != 0;
            return asked;
        },
        kCommandPollMs, kCommandDoneLimitMs);
    return code == 0 ? 0 : -1;
}

// Each feature whose value cannot be read is left out of a save; but a camera that is gone fails
// every read, and a file of what is left would pass for its settings. Gone: it does not answer a
// read of its first register either (where the standard transport layers keep their bootstrap
// registers).
bool Gone(pProxy* remote)
{
    // Only the result code decides; the value read and the byte count are not looked at.
    uint32_t first = 0, done = 0;
    return remote->MemoryRead(0, &first, sizeof first, &done) != 0;
}

void LogInfoFailure(Logger* logger, int32_t code)
{
    if (logger->Enabled(Logger::kError))
        logger->Write(Logger::kError, "Error when retrieving transport layer info: %d", int(code));
}

// The camera record of the local device: the list entry of its interface with its identifier.
bool CameraRecordOf(pProxy* localDevice, LrxCameraInfo* record)
{
    // The interface is needed as well as the id, because the same camera id can appear under more
    // than one interface.
    pProxy* itf = localDevice->Parent();
    if (!itf || !localDevice->Identifier())
        return false;
    // The first call asks only for the number of records. The list can change before the second
    // call, hence the smaller of both counts: with 2 records allocated and 3 reported, 2 are
    // examined.
    const uint32_t count = Cameras().CopyOut(nullptr, 0);
    std::vector<LrxCameraInfo> records(count);
    const uint32_t copied = std::min(Cameras().CopyOut(records.data(), count), count);
    for (uint32_t i = 0; i < copied; ++i) {
        if (records[i].interfaceHandle == itf->Handle() && records[i].idString &&
            std::strcmp(records[i].idString, localDevice->Identifier()->Text()) == 0) {
            *record = records[i];
            return true;
        }
    }
    return false;
}

void CheckExtension(Logger* logger, const char* filePath)
{
    // Only warns, and the save goes ahead with the given name in any case.
    if (!logger->Enabled(Logger::kWarning))
        return;
    // The directories are cut off first so that a dot in one of them is not taken for an
    // extension: "/data.v1/camera" has none.
    const char* name = std::strrchr(filePath, '/');
    name = name ? name + 1 : filePath;
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        logger->Write(Logger::kWarning, "Error extracting extension from file path");
        return;
    }
    // The comparison ignores case, so ".XML" passes without a warning.
    if (strcasecmp(dot, ".xml") != 0)
        logger->Write(Logger::kWarning, "Using a file extension other than .xml: %s", dot);
}

// Writes the elements in a fixed order: settings, transport layer, interface, camera with its
// devices, streams. Each module's element is opened first, then its actor writes the features
// through the shared context, then it is closed. The first failing step ends the save with its
// code, before EndDocument.
int32_t WriteDocument(ModuleSet& set, SettingsSerializer& writer, SaveRequestContext& context,
                      const LrxFeaturePersistSettings& settings)
{
    Logger* logger = context.logger;
    writer.BeginDocument();
    writer.WriteSettings(settings);
    if (pProxy* tl = set.TransportLayer()) {
        LrxTransportLayerInfo info{};
        // The cast relies on ModuleSet::Add, which puts only proxies of the system class in this
        // place; the interface below relies on it in the same way.
        if (const int32_t code = static_cast<cSystemProxy*>(tl)->Info(&info)) {
            LogInfoFailure(logger, code);
            return code;
        }
        writer.BeginTransportLayer(info);
        if (const int32_t code = SaveModule(tl, &context))
            return code;
        writer.EndTransportLayer();
    }
    if (pProxy* itf = set.Interface()) {
        LrxInterfaceInfo info{};
        if (const int32_t code = static_cast<cInterfaceProxy*>(itf)->Info(&info)) {
            LogInfoFailure(logger, code);
            return code;
        }
        writer.BeginInterface(info);
        if (const int32_t code = SaveModule(itf, &context))
            return code;
        writer.EndInterface();
    }
    // Both devices share one camera element. The camera record is found through the local device,
    // so when only the remote device is saved its parent stands in for it.
    if (set.LocalDevice() || set.RemoteDevice()) {
        pProxy* local = set.LocalDevice() ? set.LocalDevice() : set.RemoteDevice()->Parent();
        LrxCameraInfo camera{};
        if (!local || !CameraRecordOf(local, &camera)) {
            LogInfoFailure(logger, LrxErrorNotFound);
            return LrxErrorNotFound;
        }
        writer.BeginCameraInfo(camera);
        if (set.LocalDevice()) {
            writer.BeginLocalDevice();
            if (const int32_t code = SaveModule(set.LocalDevice(), &context))
                return code;
            writer.EndLocalDevice();
        }
        if (pProxy* remote = set.RemoteDevice()) {
            // A camera on which the command cannot be run gives 1 and is saved without it. Only a
            // command that was started but not seen to finish, -1, ends the save.
            const int32_t started = RunCommand(remote, "DeviceFeaturePersistenceStart");
            if (started < 0)
                return -1;
            writer.BeginRemoteDevice();
            // The context is shared by the modules, so features left unread by earlier ones must
            // not count against the camera.
            context.unread = 0;
            const int32_t code = SaveModule(remote, &context);
            // Sent before the save's code is examined, so that a save returning an error still
            // ends what the start command began. It is skipped when the start could not be run,
            // and its own result does not affect the save.
            if (started == 0)
                RunCommand(remote, "DeviceFeaturePersistenceEnd");
            if (code != 0)
                return code;
            // The camera is asked for a register only if some feature could not be read; a
            // complete save needs no such test.
            if (context.unread != 0 && Gone(remote)) {
                if (logger->Enabled(Logger::kError))
                    logger->Write(Logger::kError, "Camera does not answer any more: %d", int(LrxErrorNotFound));
                return LrxErrorNotFound;
            }
            writer.EndRemoteDevice();
        }
        writer.EndCameraInfo();
    }
    // The order matters: a load with the same number of streams matches them by position.
    for (pProxy* stream : set.Streams()) {
        writer.BeginStream(stream->Identifier() ? stream->Identifier()->Text() : "");
        if (const int32_t code = SaveModule(stream, &context))
            return code;
        writer.EndStream();
    }
    writer.EndDocument();
    return 0;
}

// Notes what the file offers for the requested kinds.
void NoteOffered(SettingsDeserializer& reader, uint32_t requested, OfferedModules* offered)
{
    using Kind = SettingsDeserializer::ModuleData;
    // Of transport layers, interfaces and cameras the first element in the file counts and later
    // ones are passed over; streams are all collected. ModuleSet::ResolveCamera then works from
    // this summary without touching the reader.
    for (reader.FirstModule(); reader.CurrentModule().kind != Kind::kNone; reader.NextModule()) {
        const Kind& module = reader.CurrentModule();
        switch (module.kind) {
        case Kind::kTransportLayer:
            if ((requested & kModuleTransportLayer) && !offered->transportLayer) {
                offered->transportLayer = true;
                offered->transportLayerId = module.id;
                offered->transportLayerModel = module.model;
            }
            break;
        case Kind::kInterface:
            if ((requested & kModuleInterface) && !offered->interface) {
                offered->interface = true;
                offered->interfaceId = module.id;
                offered->interfaceType = module.interfaceType;
            }
            break;
        case Kind::kCamera:
            // Either device flag makes the camera count. With requested at 4, the camera is noted
            // with cameraHasRemoteDevice as the file has it, but cameraHasLocalDevice stays false.
            if ((requested & (kModuleLocalDevice | kModuleRemoteDevice)) && !offered->camera) {
                offered->camera = true;
                offered->cameraId = module.id;
                offered->cameraModel = module.model;
                offered->cameraHasLocalDevice = module.hasLocalDevice && (requested & kModuleLocalDevice);
                offered->cameraHasRemoteDevice = module.hasRemoteDevice && (requested & kModuleRemoteDevice);
            }
            break;
        case Kind::kStream:
            if (requested & kModuleStream)
                offered->streamIds.push_back(module.id);
            break;
        case Kind::kNone: break;
        }
    }
}

// Walks the document a second time and loads each element into the module the set holds for it. An
// element without such a module is skipped. The context refers to the same reader, so the reader
// stands on the element in question while LoadModule runs.
int32_t ApplyDocument(ModuleSet& set, SettingsDeserializer& reader, LoadRequestContext& context)
{
    using Kind = SettingsDeserializer::ModuleData;
    size_t nextStream = 0;
    for (reader.FirstModule(); reader.CurrentModule().kind != Kind::kNone; reader.NextModule()) {
        const Kind& module = reader.CurrentModule();
        int32_t code = 0;
        switch (module.kind) {
        case Kind::kTransportLayer:
            if (set.TransportLayer())
                code = LoadModule(set.TransportLayer(), &context);
            break;
        case Kind::kInterface:
            if (set.Interface())
                code = LoadModule(set.Interface(), &context);
            break;
        case Kind::kCamera:
            // The local device goes first, and the remote device is left alone if that failed.
            if (module.hasLocalDevice && set.LocalDevice())
                code = LoadModule(set.LocalDevice(), &context);
            if (code == 0 && module.hasRemoteDevice && set.RemoteDevice())
                code = LoadModule(set.RemoteDevice(), &context);
            break;
        case Kind::kStream:
            // Pairs the n-th stream element with the n-th stream, the order set up by
            // ModuleSet::MatchStreams. Elements beyond the last stream are skipped.
            if (nextStream < set.Streams().size())
                code = LoadModule(set.Streams()[nextStream++], &context);
            break;
        case Kind::kNone: break;
        }
        // The first failure ends the load; nothing here takes back what earlier modules have
        // already received.
        if (code != 0)
            return code;
    }
    return 0;
}

} // namespace

// Checks the arguments, collects the modules and only then creates the writer, so a bad handle or
// a missing module returns before the writer is given the path.
int32_t SaveSettings(LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* given,
                     uint32_t sizeofSettings)
{
    // A save must start from a module. LoadSettings, in contrast, accepts handle 0.
    if (handle == 0 || handle == LRXC_SUPERVISOR_HANDLE)
        return LrxErrorInvalidHandle;
    if (!filePath)
        return LrxErrorInvalidParameter;
    LrxFeaturePersistSettings settings{2, DefaultSaveFlags(handle), 5, 1};
    if (given) {
        // The size is compared before the record is copied, since the copy reads the whole
        // structure.
        if (sizeofSettings != sizeof(LrxFeaturePersistSettings))
            return LrxErrorInvalidStructSize;
        settings = *given;
        // Zero stands for the default in both fields: flags by the kind of handle, and 5
        // iterations.
        if (settings.modulePersistFlags == 0)
            settings.modulePersistFlags = DefaultSaveFlags(handle);
        if (settings.maxIterations == 0)
            settings.maxIterations = 5;
        if (settings.loggingLevel > 4 || settings.modulePersistFlags > 255 || settings.persistType > 2)
            return LrxErrorInvalidParameter;
    }
    std::unique_ptr<Logger> logger = MakeLogger(true, settings.loggingLevel);
    if (!logger)
        return kNoMemory;
    LogPersistType(logger.get(), settings.persistType);
    // Declared after the logger, because the set keeps a plain pointer to it and must be destroyed
    // first.
    ModuleSet set(logger.get());
    pProxy* proxy = LookUp(handle);
    if (!proxy)
        return LrxErrorInvalidHandle;
    // Takes over the reference from LookUp even when it fails, so no release is needed here.
    if (const int32_t code = set.AddModule(proxy))
        return code;
    LibraryModuleDirectory directory(OpenCameras(), GetGlobal());
    if (const int32_t code = set.ResolveModules(directory, settings.modulePersistFlags))
        return code;
    CheckExtension(logger.get(), filePath);
    try {
        SettingsXmlFileSerializer writer(logger.get(), filePath);
        SaveRequestContext context;
        context.writer = &writer;
        context.logger = logger.get();
        // The persist type was limited to 0 to 2 above, so it has a filter of its own.
        context.filter = FilterForPersistType(settings.persistType);
        return WriteDocument(set, writer, context, settings);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const FileError& error) {
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "IO Error: %s", error.what());
        return LrxErrorIO;
    } catch (const std::exception& error) {
        // Reached also by exceptions that SaveModule rethrows from a module's actor. The bad_alloc
        // handler has to stand before this one, which would otherwise catch it as a
        // std::exception.
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "Error: %s", error.what());
        return -1;
    }
}

// Reads the file twice through one reader: first to note what it offers, so that the modules can
// be found, then to apply the features to them.
int32_t LoadSettings(LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* given,
                     uint32_t sizeofSettings)
{
    if (handle == LRXC_SUPERVISOR_HANDLE)
        return LrxErrorWrongType;
    if (!filePath)
        return LrxErrorInvalidParameter;
    LrxFeaturePersistSettings settings{2, 0, 5, 1};
    if (given) {
        if (sizeofSettings != sizeof(LrxFeaturePersistSettings))
            return LrxErrorInvalidStructSize;
        settings = *given;
        if (settings.loggingLevel > 4 || settings.modulePersistFlags > 255 || settings.persistType > 2)
            return LrxErrorInvalidParameter;
    }
    // Without flags, whatever the file offers is loaded and absent kinds are no error. Explicit
    // flags make each requested kind a condition, tested further down.
    const bool explicitFlags = settings.modulePersistFlags != 0;
    const uint32_t requested = explicitFlags ? settings.modulePersistFlags : 0xFF;
    struct stat status;
    // Anything but a regular file is turned away before the log is opened: a directory holds no
    // document, and opening a named pipe could block.
    if (::stat(filePath, &status) != 0 || !S_ISREG(status.st_mode))
        return LrxErrorIO;
    std::unique_ptr<Logger> logger = MakeLogger(false, settings.loggingLevel);
    if (!logger)
        return kNoMemory;
    LogPersistType(logger.get(), settings.persistType);
    ModuleSet set(logger.get());
    // With handle 0 the set starts empty, and ResolveCamera finds the modules by the ids in the
    // file alone.
    if (handle != 0) {
        pProxy* proxy = LookUp(handle);
        if (!proxy)
            return LrxErrorInvalidHandle;
        if (const int32_t code = set.AddModule(proxy))
            return code;
    }
    try {
        SettingsXmlFileDomDeserializer reader(logger.get(), filePath);
        OfferedModules offered;
        // Must come before ResolveCamera, which drops the modules that are not noted here.
        NoteOffered(reader, requested, &offered);
        if (explicitFlags) {
            // A camera element satisfies either device flag. Flags 12 on a file without a camera
            // end with LrxErrorNotFound before any module is looked up.
            const bool missing = ((requested & kModuleTransportLayer) && !offered.transportLayer) ||
                                 ((requested & kModuleInterface) && !offered.interface) ||
                                 ((requested & kModuleLocalDevice) && !offered.camera) ||
                                 ((requested & kModuleRemoteDevice) && !offered.camera);
            // Streams asked for and none in the file: -3 whatever else was found.
            if (missing || ((requested & kModuleStream) && offered.streamIds.empty()))
                return LrxErrorNotFound;
        }
        LibraryModuleDirectory directory(OpenCameras(), GetGlobal());
        // Throws when the file fits more than one module equally well; the LrxError handler below
        // returns the code.
        if (const int32_t code = set.ResolveCamera(directory, offered))
            return code;
        LoadRequestContext context;
        context.reader = &reader;
        context.logger = logger.get();
        context.filter = FilterForPersistType(settings.persistType);
        // Limits the repeated writing of features that depend on each other, as the text of
        // kMaxIterationsDescription explains.
        context.passLimit = settings.maxIterations;
        return ApplyDocument(set, reader, context);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const FileError& error) {
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "%s", error.what());
        return LrxErrorIO;
    } catch (const InvalidCallSequenceError& error) {
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "%s", error.what());
        return -1;
    } catch (const LrxError& error) {
        // Serves errors from outside the modules' own loads, such as an ambiguous camera in
        // ResolveCamera; LoadModule has already turned those of a module into a code.
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "%s", error.what());
        return error.Code();
    }
}

} // namespace lrx
