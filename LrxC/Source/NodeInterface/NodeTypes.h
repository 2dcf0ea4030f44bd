// Value types and enumerations of the node interface that LrxC reads its module descriptions
// through. The numbering of EInterfaceType is part of the contract: LrxC maps "IValue or any
// type above IPort" and "a type above IEnumeration" by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GenICam {
using gcstring = std::string;
} // namespace GenICam

namespace GenApi {

using GenICam::gcstring;

class INode;
class IValue;

using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using int64_autovector_t = std::vector<int64_t>;
using CallbackHandleType = intptr_t;

enum EAccessMode { NI, NA, WO, RO, RW, _UndefinedAccesMode };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache, WriteThrough, WriteAround, _UndefinedCachingMode };
enum ENameSpace { Custom, Standard, _UndefinedNameSpace };
enum ERepresentation {
    Linear,
    Logarithmic,
    Boolean,
    PureNumber,
    HexNumber,
    IPV4Address,
    MACAddress,
    _UndefinedRepresentation
};
enum EInterfaceType {
    intfIValue,
    intfIBase,
    intfIInteger,
    intfIBoolean,
    intfICommand,
    intfIFloat,
    intfIString,
    intfIRegister,
    intfICategory,
    intfIEnumeration,
    intfIEnumEntry,
    intfIPort
};
enum EIncMode { noIncrement, fixedIncrement, listIncrement };
enum ELinkType { ctInvalidatingChildren, ctReadingChildren };
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };
enum EContentType { ContentType_Xml, ContentType_ZippedXml };

// One chunk of a buffer as a producer lists it: its id, offset and length in the buffer.
struct SingleChunkData_t
{
    uint64_t ChunkID;
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
};

} // namespace GenApi
