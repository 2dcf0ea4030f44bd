/*
 * Implements the typed get, set and query calls of RefImplFeatures on GenApi nodes. Each method
 * resolves its name through Lookup to the interface it needs, returns a nonzero lookup code at
 * once, and only then looks at its pointer arguments and the node's state. Node calls run inside
 * Guarded with a label naming the operation, and their outcome comes back as an int32_t where 0
 * means success; several methods also hand that code and the node to Refined. Writes and command
 * execution are additionally wrapped in Batched, reads and queries are not. The templates at the
 * top carry the parts that integer, float and boolean features share.
 */
#include "FeatureCalls.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace lrx {

using namespace GenApi;

// ---- Typed values ----------------------------------------------------------------------------

namespace {

// The access-mode gates of the operations that check before they act.
enum class eGate { kRange, kSet, kGet, kEnum };

// Tests run from the most general refusal to the most specific, so the first match decides the
// code. A node in mode RO passes kRange, kEnum and kGet but gives -6 for kSet; a node in mode NA
// passes only kEnum. The context is the label given to Guarded for the mode query itself, so
// callers choose the name under which a failure appears.
template <class T> int32_t Gate(T* value, eGate gate, const char* context)
{
    INode* node = dynamic_cast<INode*>(value);
    EAccessMode mode = NI;
    const int32_t code = Guarded(context, [&] {
        mode = node->GetAccessMode();
        return 0;
    });
    if (code != 0)
        return code;
    if (mode == NI)
        return -17;
    // Enumeration queries stop here, ahead of the NA test: entries can be listed and translated
    // while the enumeration is not available, as long as it is implemented.
    if (gate == eGate::kEnum)
        return 0;
    if (mode == NA)
        return -30;
    if (gate == eGate::kSet && mode == RO)
        return -6;
    if (gate == eGate::kGet && mode == WO)
        return -6;
    return 0;
}

// V may differ from the node's own value type: a boolean node's bool is cast to uint8_t, giving 0
// or 1. The null test comes after the caller's Lookup, so an unknown name is reported in
// preference to a null output.
template <class T, class V> int32_t ReadValue(T* node, V* out)
{
    if (!out)
        return -7;
    // The two false arguments ask GenApi neither to verify the read nor to bypass its cache. There
    // is no Gate beforehand; a failing read reaches Refined together with the node.
    const int32_t code = Guarded("INode::GetValue()", [&] {
        *out = static_cast<V>(node->GetValue(false, false));
        return 0;
    });
    return Refined(code, dynamic_cast<INode*>(node));
}

// Both outputs are optional. Without an increment the call still succeeds with has set to false
// and increment left as it was, so a caller must look at has before using the number.
template <class T, class V> int32_t IncrementOf(T* node, V* increment, bool* has)
{
    int32_t code = Gate(dynamic_cast<INode*>(node), eGate::kRange, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    EIncMode mode = noIncrement;
    code = Guarded("Node::GetIncMode", [&] {
        mode = node->GetIncMode();
        return 0;
    });
    if (code != 0)
        return code;
    switch (mode) {
    case noIncrement:
        if (has)
            *has = false;
        return 0;
    case fixedIncrement:
        // GetInc is called only if the caller wants the number; has is set after it, so a failing
        // GetInc leaves has untouched.
        if (increment) {
            code = Guarded("INode::GetInc", [&] {
                *increment = node->GetInc();
                return 0;
            });
            if (code != 0)
                return code;
        }
        if (has)
            *has = true;
        return 0;
    // A list of values has no single step to report. For integers, IntValidValueSetQuery handles
    // this mode.
    case listIncrement:
        return -30;
    default:
        return kUnexpected;
    }
}

// Either bound may be null and is then not queried. The minimum is stored before GetMax runs, so
// after a failure the outputs must not be used as a pair.
template <class T, class V> int32_t RangeOf(T* node, V* minimum, V* maximum)
{
    const int32_t code = Gate(dynamic_cast<INode*>(node), eGate::kRange, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("RefImplFeatures::GetRange", [&] {
        if (minimum)
            *minimum = node->GetMin();
        if (maximum)
            *maximum = node->GetMax();
        return 0;
    });
}

} // namespace

// Forms the whole body of a setter: it declares node and found, reads the enclosing parameter
// called name, and returns on both paths, so nothing may follow it. The call argument is pasted
// into the innermost lambda and refers to the node declared here. Its commas must stay inside
// parentheses, as in node->SetValue(value, true), or the preprocessor would split it into more
// arguments. Refined runs inside the batch, directly after the write.
#define LRX_WRITE(Interface, feature, call)                                                                  \
    Interface* node = nullptr;                                                                               \
    const int32_t found = Lookup(name, feature, &node);                                                      \
    if (found != 0)                                                                                          \
        return found;                                                                                        \
    return Batched([&] {                                                                                     \
        return Refined(Guarded("INode::SetValue", [&] {                                                      \
                           call;                                                                             \
                           return 0;                                                                         \
                       }),                                                                                   \
                       dynamic_cast<INode*>(node));                                                          \
    })

int32_t RefImplFeatures::IntGet(const char* name, int64_t* value)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::IntSet(const char* name, int64_t value)
{
    // The second SetValue argument turns on GenApi's verification, which stands in for a Gate call
    // in the setters built on this macro.
    LRX_WRITE(IInteger, true, node->SetValue(value, true));
}

// Differs from IntGet only in passing false as Lookup's second argument; NodeIntSet, NodeBoolGet
// and NodeBoolSet do the same.
int32_t RefImplFeatures::NodeIntGet(const char* name, int64_t* value)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::NodeIntSet(const char* name, int64_t value)
{
    LRX_WRITE(IInteger, false, node->SetValue(value, true));
}

int32_t RefImplFeatures::FloatGet(const char* name, double* value)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::FloatSet(const char* name, double value)
{
    LRX_WRITE(IFloat, true, node->SetValue(value, true));
}

int32_t RefImplFeatures::BoolGet(const char* name, uint8_t* value)
{
    IBoolean* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::BoolSet(const char* name, uint8_t value)
{
    // Any nonzero byte counts as true, so 2 writes the same value as 1.
    LRX_WRITE(IBoolean, true, node->SetValue(value != 0, true));
}

int32_t RefImplFeatures::NodeBoolGet(const char* name, uint8_t* value)
{
    IBoolean* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::NodeBoolSet(const char* name, uint8_t value)
{
    LRX_WRITE(IBoolean, false, node->SetValue(value != 0, true));
}

int32_t RefImplFeatures::IntRangeQuery(const char* name, int64_t* minimum, int64_t* maximum)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : RangeOf(node, minimum, maximum);
}

int32_t RefImplFeatures::FloatRangeQuery(const char* name, double* minimum, double* maximum)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : RangeOf(node, minimum, maximum);
}

int32_t RefImplFeatures::IntIncrementQuery(const char* name, int64_t* increment, bool* has)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : IncrementOf(node, increment, has);
}

int32_t RefImplFeatures::FloatIncrementQuery(const char* name, double* increment, bool* has)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : IncrementOf(node, increment, has);
}

// With values null this only reports the number of values and ignores the incoming count.
// Otherwise count is read as the capacity first and overwritten with the total last, also when the
// list did not fit.
int32_t RefImplFeatures::IntValidValueSetQuery(const char* name, int64_t* values, uint32_t* count)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!count)
        return -7;
    return Guarded("IInteger::GetListOfValidValues", [&] {
        // Only nodes in list mode are served; for a range with a fixed step or none the answer is
        // -21 and count stays unchanged.
        if (node->GetIncMode() != listIncrement)
            return -21;
        const int64_autovector_t list = node->GetListOfValidValues(true);
        // Tested before the cast below, which would otherwise cut the size down to its low 32
        // bits.
        if (list.size() > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        const uint32_t total = static_cast<uint32_t>(list.size());
        int32_t result = 0;
        if (values) {
            // With 5 valid values and a capacity of 3, three are copied, the result is kTooSmall
            // and count becomes 5.
            const uint32_t copied = std::min(total, *count);
            std::copy(list.begin(), list.begin() + copied, values);
            result = copied < total ? kTooSmall : 0;
        }
        *count = total;
        return result;
    });
}

// Passing a null buffer asks for the size alone. The text is read into a local string first, so a
// failed read touches neither buffer nor size.
int32_t RefImplFeatures::StringGet(const char* name, char* buffer, uint32_t* size)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!size)
        return -7;
    code = Gate(node, eGate::kGet, "IString::GetValue");
    if (code != 0)
        return code;
    gcstring text;
    code = Refined(Guarded("IString::GetValue", [&] {
                       text = node->GetValue(false, false);
                       return 0;
                   }),
                   node);
    if (code != 0)
        return code;
    // Counts the terminating NUL: "abc" needs 4. The sum is kept in 64 bits so that adding 1
    // cannot wrap before the limit is tested.
    const uint64_t needed = static_cast<uint64_t>(text.size()) + 1;
    if (!buffer) {
        if (needed > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        *size = static_cast<uint32_t>(needed);
        return 0;
    }
    // A zero size has no room even for the NUL, and the *size - 1 below would wrap to 4294967295.
    if (*size == 0)
        return -7;
    // The caller gets a terminated prefix: "abc" in a buffer of 3 becomes "ab" plus NUL, with
    // kTooSmall.
    if (*size < needed) {
        std::memcpy(buffer, text.data(), *size - 1);
        buffer[*size - 1] = '\0';
        return kTooSmall;
    }
    // Here needed is at most *size, a 32-bit number, so the cast back cannot lose bits.
    std::memcpy(buffer, text.c_str(), needed);
    *size = static_cast<uint32_t>(needed);
    return 0;
}

// Argument checks and the access gate come before Batched, so a refused call opens no batch. The
// node's own length limit is read inside it, immediately before the write.
int32_t RefImplFeatures::StringSet(const char* name, const char* text)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!text)
        return -7;
    const size_t length = std::strlen(text);
    if (length > std::numeric_limits<uint32_t>::max())
        return kTooLong;
    code = Gate(node, eGate::kSet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Batched([&] {
        return Refined(Guarded("IString::SetValue",
                               [&] {
                                   // A negative maximum must be refused before the unsigned cast
                                   // below; -1 would turn into a huge limit that lets every length
                                   // through.
                                   const int64_t maximum = node->GetMaxLength();
                                   if (maximum < 0)
                                       return kFailed;
                                   // The length excludes the NUL, and a text exactly as long as
                                   // the maximum is accepted.
                                   if (static_cast<uint64_t>(maximum) < length)
                                       return -11;
                                   node->SetValue(text, true);
                                   return 0;
                               }),
                       node);
    });
}

int32_t RefImplFeatures::StringMaxlengthQuery(const char* name, uint32_t* maxLength)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    code = Gate(node, eGate::kRange, "IString::GetAccessMode");
    if (code != 0)
        return code;
    return Guarded("IString::GetMaxLength", [&] {
        const int64_t maximum = node->GetMaxLength();
        if (maximum < 0)
            return kTooLong;
        // The cap is one below the largest uint32_t, so a caller can add 1 for the NUL and still
        // stay within 32 bits.
        if (maxLength)
            *maxLength = static_cast<uint32_t>(std::min<int64_t>(maximum, 4294967294LL));
        return 0;
    });
}

int32_t RefImplFeatures::EnumGet(const char* name, const char** entry)
{
    IEnumeration* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entry)
        return -7;
    return Refined(Guarded("IEnumeration::GetCurrentEntry",
                           [&] {
                               // The output is cleared once the entry has been fetched, so an
                               // enumeration without a current entry yields kFailed and a null
                               // pointer, not a stale name.
                               IEnumEntry* current = node->GetCurrentEntry(false, false);
                               *entry = nullptr;
                               if (!current)
                                   return kFailed;
                               *entry = Pooled(current->GetSymbolic());
                               return 0;
                           }),
                   node);
}

// The gate judges the enumeration node, while the entry is judged separately inside the batch. An
// unknown entry name gives -11 here, whereas the query methods below answer kNoEntry.
int32_t RefImplFeatures::EnumSet(const char* name, const char* entryName)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kSet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Batched([&] {
        return Guarded("IEnumeration::SetIntValue", [&] {
            IEnumEntry* entry = node->GetEntryByName(entryName);
            if (!entry)
                return -11;
            const EAccessMode mode = entry->GetAccessMode();
            // An entry in mode RO is acceptable, because the right to write was already settled on
            // the enumeration; modes such as NI and NA give kNoEntry.
            if (mode != WO && mode != RO && mode != RW)
                return kNoEntry;
            // The entry is selected by its integer value, not its name, with verification on.
            node->SetIntValue(entry->GetValue(), true);
            return 0;
        });
    });
}

int32_t RefImplFeatures::EnumRangeQuery(const char* name, const char** entries, uint32_t* count)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!count)
        return -7;
    code = Gate(node, eGate::kEnum, "FeatureEnumRange");
    if (code != 0)
        return code;
    // Taken before count is overwritten, and zero without an array, so an uninitialized count is
    // harmless in a pure count query.
    const uint32_t capacity = entries ? *count : 0;
    return Guarded("FeatureEnumRange", [&] {
        node_vector list;
        node->GetEntries(list);
        uint64_t total = 0;
        for (INode* e : list) {
            // Only entries that are not implemented are left out. Those in mode NA are listed, so
            // a caller who needs usable entries has to ask EnumIsAvailable as well.
            if (e->GetAccessMode() == NI)
                continue;
            // Counting goes on past the capacity so that the full number can be reported. With
            // four entries, one of them NI, and a capacity of 2, two names are stored, count
            // becomes 3 and the result is kTooSmall.
            if (entries && total < capacity)
                entries[total] = Pooled(dynamic_cast<IEnumEntry*>(e)->GetSymbolic());
            ++total;
        }
        if (total > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        *count = static_cast<uint32_t>(total);
        return entries && total > capacity ? kTooSmall : 0;
    });
}

// An unavailable entry is a successful answer of false; kNoEntry is kept for a name the
// enumeration does not have.
int32_t RefImplFeatures::EnumIsAvailable(const char* name, const char* entryName, bool* available)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumEntry::GetAccessMode", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        const EAccessMode mode = entry->GetAccessMode();
        if (available)
            *available = mode != NI && mode != NA;
        return 0;
    });
}

// The entry's access mode plays no part, so the number of an entry that cannot currently be
// selected is still returned.
int32_t RefImplFeatures::EnumAsInt(const char* name, const char* entryName, int64_t* value)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntryByName", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        if (value)
            *value = entry->GetValue();
        return 0;
    });
}

// Opposite direction of EnumAsInt, but stricter: an entry in mode NI is refused with -17 even
// though its value matches.
int32_t RefImplFeatures::EnumAsString(const char* name, int64_t value, const char** entryName)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntry", [&] {
        IEnumEntry* entry = node->GetEntry(value);
        if (!entry)
            return kNoEntry;
        if (entry->GetAccessMode() == NI)
            return -17;
        if (entryName)
            *entryName = Pooled(entry->GetSymbolic());
        return 0;
    });
}

// The record is not built here but copied from mEntryRecords, which must already hold one for the
// entry.
int32_t RefImplFeatures::EnumEntryGet(const char* name, const char* entryName, LrxFeatureEnumEntry* record)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntryByName", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        // The map is keyed by the entry's node, not its name, so the entry has to be resolved
        // first. An existing entry without a record gives kNotFound, which tells it apart from an
        // unknown name.
        auto it = mEntryRecords.find(entry->GetNode());
        if (it == mEntryRecords.end())
            return kNotFound;
        if (record)
            *record = *it->second;
        return 0;
    });
}

// The node is asked even when done is null, so the return code still shows whether the query
// works.
int32_t RefImplFeatures::CommandIsDone(const char* name, bool* done)
{
    ICommand* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    return Guarded("ICommand::IsDone", [&] {
        const bool result = node->IsDone(true);
        if (done)
            *done = result;
        return 0;
    });
}

// Success means that Execute returned without failure; completion of the command is a separate
// question for CommandIsDone.
int32_t RefImplFeatures::CommandRun(const char* name)
{
    ICommand* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    return Batched([&] {
        return Guarded("ICommand::Execute", [&] {
            node->Execute(true);
            return 0;
        });
    });
}

int32_t RefImplFeatures::RawGet(const char* name, void* buffer, uint32_t size)
{
    IRegister* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!buffer)
        return -7;
    code = Gate(node, eGate::kGet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IRegister::Get", [&] {
        node->Get(static_cast<uint8_t*>(buffer), size, false, false);
        return 0;
    });
}

// The register's length is fetched under its own Guarded call before the batch, so a size that
// cannot fit is refused without starting a write.
int32_t RefImplFeatures::RawSet(const char* name, const void* buffer, uint32_t size)
{
    IRegister* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!buffer)
        return -7;
    int64_t length = 0;
    code = Guarded("IRegister::GetLength", [&] {
        length = node->GetLength();
        return 0;
    });
    if (code != 0)
        return code;
    // Refuses a length that is negative or beyond 32 bits whatever size the caller passed; this
    // also keeps a negative length from being reported as kTooLong below.
    if (length < 0 || length > std::numeric_limits<uint32_t>::max())
        return kFailed;
    // A shorter write is let through to the node: with a register of 8 bytes, sizes 4 and 8 go on
    // and 9 gives kTooLong.
    if (length < size)
        return kTooLong;
    return Batched([&] {
        return Refined(Guarded("IRegister::SetValue",
                               [&] {
                                   node->Set(static_cast<const uint8_t*>(buffer), size, true);
                                   return 0;
                               }),
                       node);
    });
}

// The length is range-checked as a 64-bit value before narrowing, and the output is written only
// when it fits. An unusable length is reported as kNoEntry here but as kFailed by RawSet.
int32_t RefImplFeatures::RawLengthQuery(const char* name, uint32_t* length)
{
    IRegister* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!length)
        return -7;
    return Guarded("IRegister::GetLength", [&] {
        const int64_t value = node->GetLength();
        if (value < 0 || value > std::numeric_limits<uint32_t>::max())
            return kNoEntry;
        *length = static_cast<uint32_t>(value);
        return 0;
    });
}

} // namespace lrx
