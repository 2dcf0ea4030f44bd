// Result codes of the runtime kit and the class codes of its classes.
//
// Every kit operation that can fail returns one of the result codes below (0 is success);
// the node engine and the C API core map or pass them on.
#pragma once

#include <cstdint>

namespace llk {

constexpr uint32_t kOK = 0;
constexpr uint32_t kFailed = 1;            // system call failed, or a lock could not be taken
constexpr uint32_t kNoMemory = 2;          // out of memory, a needed part is missing, or a null object
constexpr uint32_t kNoSocket = 3;          // a network socket could not be opened
constexpr uint32_t kBusy = 4;              // busy or input/output error (EBUSY, EIO)
constexpr uint32_t kNotFound = 5;          // unknown object, key, tick or entry (ENOENT)
constexpr uint32_t kTimedOut = 6;          // timed out (ETIMEDOUT)
constexpr uint32_t kCannotOpen = 7;        // could not be opened or read
constexpr uint32_t kNotSupported = 8;      // parameterless set-up of a class needing arguments
constexpr uint32_t kFull = 9;              // a bounded pool or list has no room
constexpr uint32_t kNothingAvailable = 10; // no pending work item
constexpr uint32_t kClosed = 11;           // closed, stopped, halted or not running
constexpr uint32_t kInvalidArgument = 12;  // missing buffer, address in no register range
constexpr uint32_t kAlreadyScheduled = 13; // metronome tick already scheduled
constexpr uint32_t kInterrupted = 14;      // wait ended by an interrupting wake-up
constexpr uint32_t kOutOfRange = 15;       // index out of range
constexpr uint32_t kStopping = 16;         // the worker no longer accepts work
constexpr uint32_t kAlreadyPresent = 17;   // duplicate registration, key or tick
constexpr uint32_t kOutsideMap = 21;       // address outside the register map
constexpr uint32_t kUnreadableDocument = 23; // a document that cannot be read or parsed (LrxC's build)

// Class codes reported by pObject::ClassCode.
constexpr uint32_t kClassObject = 0;
constexpr uint32_t kClassData = 7;
constexpr uint32_t kClassDictionary = 11;
constexpr uint32_t kClassEvent = 13;
constexpr uint32_t kClassMutex = 14;
constexpr uint32_t kClassMessage = 16;
constexpr uint32_t kClassNumber64 = 21;
constexpr uint32_t kClassObjectList = 23;
constexpr uint32_t kClassObjectMap = 25;
constexpr uint32_t kClassObjectPile = 26;
constexpr uint32_t kClassObjectPool = 27;
constexpr uint32_t kClassObjectQueue = 28;
constexpr uint32_t kClassString = 31;
constexpr uint32_t kClassStringCache = 35;
constexpr uint32_t kClassObjectTuple = 40;
constexpr uint32_t kClassPointer = 41;
constexpr uint32_t kClassSemaphore = 42;
constexpr uint32_t kClassObjectHeap = 43;
constexpr uint32_t kClassJunction = 44;
constexpr uint32_t kClassFunction = 45;
constexpr uint32_t kClassActiveScheduler = 46;
constexpr uint32_t kClassActiveTicker = 47;
constexpr uint32_t kClassObjectWorks = 49;
constexpr uint32_t kClassTaggedPool = 51;
constexpr uint32_t kClassRequest = 52;
constexpr uint32_t kClassObjectGrid = 53;
constexpr uint32_t kClassActiveOffloader = 54;
constexpr uint32_t kClassWhistle = 55;
constexpr uint32_t kClassRegistery = 56;
constexpr uint32_t kClassDirectory = 70;
constexpr uint32_t kClassLogFile = 71;
constexpr uint32_t kClassXMLBundle = 72;

} // namespace llk
