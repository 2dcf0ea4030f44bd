// lrx::cFeatures: the feature layer of one module. It owns the module's node map, loads the
// register descriptions into it, finalises it and serves every feature operation by name.
// After every successful write it reports the touched features, the written one last, to its
// delegate (the owning actor).
//
// Ownership: New returns an autoreleased layer or null; the node map is retained. Texts handed
// out (entry names, record texts) belong to the node map and live as long as it does.
// Threads: no lock of its own; the owning actor calls it from one worker at a time and the node
// engine serialises the node map. The delegate is called on the writing thread.
// Codes: 0; 2 no memory; 4 wrong state for a load, finalise or clear; 5 unknown name; 7 lists
// not collected; 11 not finalised (or a failed finalise); 18 buffer too small; -7 null out
// pointer; -10 node class not served; node-engine and port codes otherwise.
#pragma once

#include "ClassCodes.h"
#include "LorixC.h"
#include "llk/Object.h"

#include <cstdint>

namespace llk {
class cObjectList;
class cString;
} // namespace llk

class TiXmlElement;

namespace gik {
class pObject;
class cRuntime;
class cValue;
class pNode;
} // namespace gik

namespace lrx {

class pPort;

constexpr int32_t kWrongNodeClass = -10;
constexpr int32_t kNullOut = -7;

class cFeatures : public llk::pObject
{
    friend struct llk::tFactory;

public:
    class pDelegate
    {
    public:
        virtual ~pDelegate() = default;
        virtual void NotifyInvalidated(llk::cString* name, bool tracked) = 0;
    };
    using tInfoVisitor = bool (*)(const LrxFeatureInfo* info, void* context);
    using tLoadHook = uint32_t (*)(gik::cRuntime* runtime, TiXmlElement* element, void* context);

    enum eState : uint32_t { kEmpty = 0, kLoading = 1, kFinalized = 2 };

    static cFeatures* New(bool polling);
    uint32_t Init() override { return llk::kNotSupported; }
    uint32_t Init(bool polling);
    ~cFeatures() override;
    uint32_t ClassCode() const override { return kClassFeatures; }
    const char* ClassName() const override { return "cFeatures"; }

    void SetDelegate(pDelegate* delegate) { mDelegate = delegate; }
    pDelegate* GetDelegate() const { return mDelegate; }
    bool IsFinalized() const { return mState == kFinalized; }
    gik::cRuntime* NodeMap() const { return mNodeMap; }

    int32_t BeginLoad();
    int32_t LoadXML(const char* text, bool fromFile);
    int32_t LoadXMLWithPort(const char* portName, gik::pObject* port, const char* text, bool fromFile,
                            bool replace, tLoadHook hook, void* context);
    int32_t LoadModuleXML(const char* portName, pPort* port, bool replace, tLoadHook hook, void* context);
    // The state becomes 2 whatever the result; a failing finalise keeps failing queries (11).
    int32_t Finalize();
    int32_t Clear();
    int32_t RemoveNode(const char* name);
    int32_t SetCategoryPath(const char* name, const char* path);
    void ExcludeCategory(const char* path);

    bool Exists(const char* name);
    int32_t GetType(const char* name, uint32_t* type);
    int32_t GetFeatureType(const char* name, uint32_t* type);
    int32_t GetAccess(const char* name, bool* readable, bool* writable);
    int32_t GetRawLength(const char* name, uint32_t* length);
    int32_t GetInfo(const char* name, void* buffer, uint32_t size);
    int32_t ListAll(void* buffer, uint32_t recordSize, uint32_t capacity, uint32_t* count);
    int32_t ListSelected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                         uint32_t* count);
    int32_t ListAffected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                         uint32_t* count);
    int32_t ForEachInfo(tInfoVisitor visitor, void* context);

    int32_t GetInt(const char* name, int64_t* value);
    int32_t GetNodeInt(const char* name, int64_t* value);
    int32_t SetInt(const char* name, int64_t value);
    int32_t SetNodeInt(const char* name, int64_t value);
    int32_t GetIntRange(const char* name, int64_t* minimum, int64_t* maximum);
    int32_t GetIntIncrement(const char* name, int64_t* increment, bool* hasIncrement);
    int32_t GetFloat(const char* name, double* value);
    int32_t SetFloat(const char* name, double value);
    int32_t GetFloatRange(const char* name, double* minimum, double* maximum);
    int32_t GetFloatIncrement(const char* name, double* increment, bool* hasIncrement);
    int32_t GetBool(const char* name, bool* value);
    int32_t GetNodeBool(const char* name, bool* value);
    int32_t SetBool(const char* name, bool value);
    int32_t SetNodeBool(const char* name, bool value);
    int32_t GetString(const char* name, char* buffer, uint32_t* size);
    int32_t SetString(const char* name, const char* text);
    int32_t GetEnum(const char* name, const char** entry);
    int32_t SetEnum(const char* name, const char* entry);
    int32_t GetEnumRange(const char* name, const char** entries, uint32_t* count);
    int32_t GetEnumEntryValue(const char* name, const char* entry, int64_t* value);
    int32_t GetEnumEntryName(const char* name, int64_t value, const char** entry);
    int32_t IsEnumEntryAvailable(const char* name, const char* entry, bool* available);
    int32_t GetEnumEntry(const char* name, const char* entry, LrxFeatureEnumEntry* record);
    int32_t RunCommand(const char* name);
    int32_t IsCommandDone(const char* name, bool* done);
    int32_t GetRaw(const char* name, void* buffer, uint32_t* length);
    int32_t SetRaw(const char* name, const void* buffer, uint32_t* length);

    int32_t Invalidate(const char* name);
    // flag set: empties the touched list; clear: reports each touched node (name, 1), keeping it.
    void ReportTouched(bool empty);

    // Data type of a node by its class (LrxFeatureDataType values).
    static uint32_t TypeOfNode(gik::pNode* node);

private:
    cFeatures() = default;
    // The node for an operation: 11 outside state 2, 5 unknown, -10 when `type` (0: any) does not
    // match its data type.
    int32_t Lookup(const char* name, bool featuresOnly, uint32_t type, gik::pNode** node);
    // Lookup, then the action on the node.
    template <typename Action>
    int32_t WithNode(const char* name, bool featuresOnly, uint32_t type, Action action)
    {
        gik::pNode* node = nullptr;
        const int32_t code = Lookup(name, featuresOnly, type, &node);
        return code != 0 ? code : action(node);
    }
    int32_t Write(gik::pNode* node, gik::cValue* value, bool command);
    int32_t FillInfo(gik::pNode* node, LrxFeatureInfo* info);
    int32_t GetLists(gik::pNode* node, llk::cObjectList** affected, llk::cObjectList** selected);
    int32_t ListOf(const char* name, bool selected, void* buffer, uint32_t recordSize, uint32_t capacity,
                   uint32_t* count);
    int32_t RegisterOf(gik::pNode* node, gik::pNode** terminal);
    void DropNodeLists();

    bool mPolling = false;
    uint32_t mState = kEmpty;
    uint32_t mFinalizeResult = 0;
    gik::cRuntime* mNodeMap = nullptr;
    pDelegate* mDelegate = nullptr;
};

} // namespace lrx
