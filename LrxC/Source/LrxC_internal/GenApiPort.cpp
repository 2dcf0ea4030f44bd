/*
 * Lets the node layer read and write registers through one module port, and turns the port's
 * result codes into node exceptions. Read and Write pass the access on and hand its result to
 * Raise, which returns for 0 and throws for everything else, so a normal return means that the
 * access succeeded. The port is retained for the life of the object and may be null, in which case
 * accesses throw.
 */
#include "GenApiPort.h"

#include "LrxC.h"
#include "NodeExceptions.h"

namespace lrx {

using namespace GenICam;

GenApiPort::GenApiPort(pPort* port) : mPort(port)
{
    if (mPort)
        mPort->Retain();
}

GenApiPort::~GenApiPort()
{
    if (mPort)
        mPort->Release();
}

GenApi::EAccessMode GenApiPort::GetAccessMode() const
{
    if (!mPort)
        return GenApi::_UndefinedAccesMode;
    // The port is asked at each call, so the answer follows a change in its writability. Reading
    // is taken as possible whenever a port is set.
    return mPort->IsWritable() ? GenApi::RW : GenApi::RO;
}

void GenApiPort::Raise(int32_t result, const char* op, int64_t address, int64_t length)
{
    // The narrowing affects the message text only; the access has already used the full 64 bits.
    // An address of 0x100000010, for example, is typically shown as 16.
    const int a = static_cast<int>(address);
    const int l = static_cast<int>(length);
    switch (result) {
    case 0:
        return;
    case -1009:
        throw RuntimeException(FormatMessage("%s access failed: invalid parameters passed (address=%d; length=%d)", op, a, l));
    case -1005:
        throw AccessException(FormatMessage("Invalid %s access on port for address=%d (length=%d)", op, a, l));
    case -1019:
    case LrxErrorInvalidValue: // a pseudo port's own range refusal
        throw InvalidArgumentException(FormatMessage("Could not %s value to address=%d (length=%d)", op, a, l));
    case -1006:
        throw RuntimeException(FormatMessage(
            "%s access failed: handle not valid (attempt to write to address=%d (length=%d)", op, a, l));
    case -1010:
        throw RuntimeException(FormatMessage("IO error during %s (address=%d; length=%d)", op, a, l));
    case -1015:
        throw RuntimeException(FormatMessage("Address not valid during %s (address=%d; length=%d)", op, a, l));
    case -1002:
        throw RuntimeException(
            FormatMessage("Attempt %s access a feature on a closed library (address=%d; length=%d)", op, a, l));
    case -1011:
        // A device that did not answer in time: the caller sees a time-out, not a generic failure.
        throw TimeoutException(FormatMessage("Timeout during %s (address=%d; length=%d)", op, a, l));
    case -1003:
        throw AccessException(FormatMessage("Attempt %s access non-implemented feature (address=%d; length=%d)", op, a, l));
    // Codes without a case of their own end here, positive ones included, and this is the one
    // message that carries the raw code.
    default:
        throw RuntimeException(FormatMessage("Exception during %s to address %d (length=%d): %d", op, a, l, result));
    }
}

void GenApiPort::Read(void* buffer, int64_t address, int64_t length)
{
    // Without a port there is no result code to translate, so the exception is thrown directly.
    if (!mPort)
        throw RuntimeException("port implementation not set");
    Raise(mPort->Read(static_cast<uint64_t>(address), static_cast<size_t>(length), buffer, nullptr), "read", address,
          length);
}

void GenApiPort::Write(const void* buffer, int64_t address, int64_t length)
{
    if (!mPort)
        throw RuntimeException("port implementation not set");
    Raise(mPort->Write(static_cast<uint64_t>(address), static_cast<size_t>(length), buffer, nullptr), "write",
          address, length);
}

} // namespace lrx
