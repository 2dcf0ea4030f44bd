/*
 * Runs the library's life cycle and gives its C-style calls a common frame that turns exceptions
 * into error codes. Initialising and closing take write access to the shared state, while ordinary
 * calls hold read access for as long as they run, so closing can wait for them before it drops the
 * library. Failures inside the frame are stored for GCGetLastError, which reports them without
 * storing its own. A process-wide count tells whether any layer is initialised or on its way
 * there.
 */
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include "KPX/System/SharedMutexGuard.h"

#include <atomic>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

// The layers initialised, or with a GCInitLib or GCCloseLib under way.
std::atomic<int> g_layersInUse{0};

// Counts a GCInitLib in from its start, and out again unless it has initialised the layer.
class InitialisationInUse
{
public:
    InitialisationInUse() { ++g_layersInUse; }
    ~InitialisationInUse()
    {
        // Runs on every exit from Initialize, so an exception takes the count back, while a
        // successful call leaves it for GCCloseLib or the destructor to lower.
        if (!m_kept)
            --g_layersInUse;
    }
    void Keep() { m_kept = true; }

private:
    bool m_kept = false;
};

} // namespace

bool BasicTransportLayer::AnyInUse()
{
    return g_layersInUse.load() > 0;
}

void BasicTransportLayer::ForgetParentsLayers()
{
    // Drops the count outright, without closing any layer it stood for.
    g_layersInUse = 0;
}

BasicTransportLayer::BasicTransportLayer()
    : m_tolerateTypeNullptr(true), m_errorHandler(new ErrorHandler()), m_state(State::Create())
{
}

BasicTransportLayer::~BasicTransportLayer()
{
    try {
        const boost::shared_ptr<WriteAccess> write = m_state->GetWriteAccess();
        // A layer that was never initialised, or is already closed, has no share in the count, so
        // it must not lower it.
        if (!write || !write->IsInitialized())
            return;
        write->SetInitialized(false);
        write->SetReadersBlocked(false);
        if (m_library) {
            KPX::System::SharedMutexGuard guard(m_library->GetMutex());
            if (m_library->IsOpen())
                m_library->Close();
        }
        // Calls already running may still use the library, so it is released only after they have
        // left.
        write->WaitForReaders();
        m_library.reset();
        --g_layersInUse;
    } catch (...) {
        // A destructor reports nothing.
    }
}

void BasicTransportLayer::SetTolerateTypeNullptr(bool tolerate)
{
    m_tolerateTypeNullptr = tolerate;
}

GC_ERROR BasicTransportLayer::StoreFailure(const Exception& failure)
{
    // Read first, so that the code can be returned even if storing the failure throws.
    const GC_ERROR code = failure.GetErrorCode();
    try {
        m_errorHandler->SetLastError(failure);
    } catch (...) {
        // Out of memory while storing: the code still reaches the caller.
    }
    return code;
}

GC_ERROR BasicTransportLayer::Guarded(const char* failureText, const std::function<GC_ERROR()>& body)
{
    // The frame's own exceptions keep their code, those of the system library keep their text but
    // become GC_ERR_ERROR, and anything else gets the caller's fallback text.
    try {
        return body();
    } catch (const Exception& e) {
        return StoreFailure(e);
    } catch (const KPX::System::Exception& e) {
        // Building the new exception allocates and may itself throw; the inner try keeps that from
        // escaping the handler.
        try {
            return StoreFailure(Exception(e.ToString(), GC_ERR_ERROR));
        } catch (...) {
            return GC_ERR_ERROR;
        }
    } catch (...) {
        try {
            return StoreFailure(Exception(failureText, GC_ERR_ERROR));
        } catch (...) {
            return GC_ERR_ERROR;
        }
    }
}

GC_ERROR BasicTransportLayer::Frame(const char* failureText, const std::function<GC_ERROR()>& body)
{
    // The access object lives until the body has returned, which is what WaitForReaders relies on.
    // A refusal here is returned directly and not stored as the last error.
    const boost::shared_ptr<ReadAccess> access = m_state->GetReadAccess();
    if (!access)
        return GC_ERR_NOT_INITIALIZED;
    return Guarded(failureText, body);
}

GC_ERROR BasicTransportLayer::Initialize(std::uint32_t option)
{
    const boost::shared_ptr<WriteAccess> write = m_state->GetWriteAccess();
    if (!write)
        return GC_ERR_ERROR;
    return Guarded("Could not init library.", [&] {
        if (write->IsInitialized())
            throw Exception("Library already open.", GC_ERR_RESOURCE_IN_USE);
        // Created after the check for an open library, so a refused second initialisation never
        // touches the count.
        InitialisationInUse inUse;
        write->SetReadersBlocked(false);
        write->WaitForReaders();
        // Made before the library, so running out of memory here leaves no library behind. Until
        // the swap below, failures still go to the old handler, where they can be stored.
        const boost::shared_ptr<ErrorHandler> handler(new ErrorHandler());
        m_library = CreateLibrary(option);
        if (!m_library)
            throw Exception("Could not init library.", GC_ERR_ERROR);
        // Every thread's last error goes with the old handler.
        m_errorHandler = handler;
        // Set last, once the library and the handler are both in place.
        write->SetInitialized(true);
        inUse.Keep();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCInitLib()
{
    return Initialize(0);
}

GC_ERROR BasicTransportLayer::GCInitLibEx(uint32_t iOption)
{
    return Initialize(iOption);
}

GC_ERROR BasicTransportLayer::GCCloseLib()
{
    const boost::shared_ptr<WriteAccess> write = m_state->GetWriteAccess();
    if (!write)
        return GC_ERR_ERROR;
    // Returned outside Guarded, so closing a closed layer does not replace the stored last error.
    if (!write->IsInitialized())
        return GC_ERR_NOT_INITIALIZED;
    return Guarded("Could not close library.", [&] {
        write->SetInitialized(false);
        write->SetReadersBlocked(false);
        try {
            // The local pointer is declared before the guard and so outlives it, keeping the mutex
            // valid until it is unlocked.
            const boost::shared_ptr<Library> library = m_library;
            if (library) {
                KPX::System::SharedMutexGuard guard(library->GetMutex());
                if (library->IsOpen())
                    library->Close();
            }
        } catch (...) {
            // Closing goes on whatever the modules report.
        }
        // Calls that entered before may still run on the modules.
        write->WaitForReaders();
        m_library.reset();
        --g_layersInUse;
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    const boost::shared_ptr<ReadAccess> access = m_state->GetReadAccess();
    if (!access)
        return GC_ERR_NOT_INITIALIZED;
    // Nothing of this call is stored: it would overwrite what it reports.
    try {
        if (piErrorCode == nullptr)
            throw Exception("Error code not provided.", GC_ERR_INVALID_PARAMETER);
        if (piSize == nullptr)
            throw Exception("Size not provided.", GC_ERR_INVALID_PARAMETER);
        const boost::shared_ptr<const Exception> last = m_errorHandler->GetLastError();
        // No stored failure is itself a valid answer: the text says so and the code is success.
        if (!last) {
            CopyString("No error occurred.", sErrText, piSize);
            *piErrorCode = GC_ERR_SUCCESS;
        } else {
            // The text is copied before the code is written, so a buffer that is too small leaves
            // the caller's error code untouched.
            CopyString(last->ToString(), sErrText, piSize);
            *piErrorCode = last->GetErrorCode();
        }
        return GC_ERR_SUCCESS;
    } catch (const Exception& e) {
        return e.GetErrorCode();
    } catch (...) {
        return GC_ERR_ERROR;
    }
}

void BasicTransportLayer::CopyString(const std::string& text, char* buffer, std::size_t* size)
{
    if (size == nullptr)
        throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
    // The size includes the terminating zero: "abc" needs 4. A null buffer only reports that 4,
    // and a size of 3 throws and is left unchanged.
    const std::size_t needed = text.size() + 1;
    if (buffer == nullptr) {
        *size = needed;
        return;
    }
    if (*size < needed)
        throw Exception("Buffer too small.", GC_ERR_BUFFER_TOO_SMALL);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *size = needed;
}

std::uint64_t BasicTransportLayer::GetHandleOf(const boost::shared_ptr<Handleable>& object)
{
    if (!object)
        throw Exception("No object passed.", GC_ERR_INVALID_PARAMETER);
    // The object's mutex is held while its handle is obtained.
    KPX::System::SharedMutexGuard guard(object->GetMutex());
    return Handleable::GetHandle(object);
}

void BasicTransportLayer::CheckType(const INFO_DATATYPE* type) const
{
    if (type == nullptr && !m_tolerateTypeNullptr)
        throw Exception("No datatype passed.", GC_ERR_INVALID_PARAMETER);
}

void BasicTransportLayer::CopyInfo(const std::function<std::size_t(INFO_DATATYPE*)>& sizeForm,
                                   const std::function<boost::shared_ptr<const Info>()>& valueForm,
                                   const char* emptyText, INFO_DATATYPE* type, void* buffer, std::size_t* size)
{
    // The size query leaves writing the type to sizeForm. Both forms use size without a check
    // here, so the query form needs a non-null pointer from the caller.
    if (buffer == nullptr) {
        *size = sizeForm(type);
        return;
    }
    const boost::shared_ptr<const Info> answer = valueForm();
    if (!answer)
        throw Exception(emptyText, GC_ERR_ERROR);
    answer->GetData(buffer, size);
    // Written after the copy, so a failed GetData leaves the caller's type unchanged.
    if (type != nullptr)
        *type = answer->GetDataType();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
