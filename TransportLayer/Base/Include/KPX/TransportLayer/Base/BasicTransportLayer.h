// The one implementation of the 58 GenTL operations: the access gate, the
// checks, the handle lookups, the module locks and the conversion of every
// failure into a GenTL code and the calling thread's last error.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Handleable.h"
#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/Base/Library.h"
#include "KPX/TransportLayer/Base/TransportLayer.h"
#include "KPX/Tools/ErrorHandler.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Thread-safe: any number of GenTL calls run at once as readers of the state;
// GCInitLib, GCInitLibEx, GCCloseLib and the destructor are its writers.
class BasicTransportLayer : public virtual TransportLayer
{
public:
    class State;

    // Holding one is being inside a GenTL call; destroying it leaves.
    class ReadAccess : public virtual ::KPX::System::Object
    {
    };

    // The single writer's view of the state.
    class WriteAccess : public virtual ::KPX::System::Object
    {
    public:
        virtual void SetReadersBlocked(bool blocked) = 0;
        virtual bool AreReadersBlocked() = 0;
        // "Cannot set initialized in the current state." (-1001) while readers
        // can enter an initialized state.
        virtual void SetInitialized(bool initialized) = 0;
        virtual bool IsInitialized() = 0;
        // Waits for every reader inside to leave; "Cannot wait while readers
        // can enter." (-1001) while they still could.
        virtual void WaitForReaders() = 0;
    };

    BasicTransportLayer();
    // Closes a library that is still open, errors ignored.
    ~BasicTransportLayer() override;

    // Whether a layer of the process is initialised, or its GCInitLib or GCCloseLib under way: a
    // child forked then inherits a library whose threads it does not have. Lock-free.
    static bool AnyInUse();
    // In a forked child, on its one thread: the layers counted are the parent's, which the child
    // leaves as they are (never closed there), so that a child of the child counts only its own.
    static void ForgetParentsLayers();

    void SetTolerateTypeNullptr(bool tolerate);

#define KPX_GENTL_OVERRIDE(name, parameters, arguments) GC_ERROR name parameters override;
    KPX_GENTL_FUNCTIONS(KPX_GENTL_OVERRIDE)
#undef KPX_GENTL_OVERRIDE

    // A new library module, open from its creation; option is 0 from GCInitLib
    // and the caller's word from GCInitLibEx.
    virtual boost::shared_ptr<Library> CreateLibrary(std::uint32_t option) = 0;

    // Writes text and a terminating zero under the GenTL size rules: "No size
    // passed." (-1009); a null buffer asks for the size; "Buffer too small."
    // (-1016) with nothing written.
    static void CopyString(const std::string& text, char* buffer, std::size_t* size);
    // The object's handle, read under the object's own mutex (assigned on
    // first use); "No object passed." (-1009) for null.
    static std::uint64_t GetHandleOf(const boost::shared_ptr<Handleable>& object);

private:
    typedef KPX::Tools::ErrorHandler<Exception> ErrorHandler;

    // The frame of a reader operation: the read access (none: -1002, nothing
    // stored), then body inside the three catch clauses, which store the
    // failure as the calling thread's last error and return its code.
    GC_ERROR Frame(const char* failureText, const std::function<GC_ERROR()>& body);
    // The three catch clauses alone, for the writers too.
    GC_ERROR Guarded(const char* failureText, const std::function<GC_ERROR()>& body);
    GC_ERROR StoreFailure(const Exception& failure);
    // Opens the library for GCInitLib and GCInitLibEx.
    GC_ERROR Initialize(std::uint32_t option);

    // The data-type pointer check of the information operations.
    void CheckType(const INFO_DATATYPE* type) const;
    // The information-value output: the size form for a null buffer, else the
    // value form (empty: emptyText, -1001) copied out, the type written last.
    static void CopyInfo(const std::function<std::size_t(INFO_DATATYPE*)>& sizeForm,
                         const std::function<boost::shared_ptr<const Info>()>& valueForm, const char* emptyText,
                         INFO_DATATYPE* type, void* buffer, std::size_t* size);
    // The handle output; an empty object is emptyText (-1001).
    template <class T>
    static void WriteHandle(void** output, const boost::shared_ptr<T>& object, const char* emptyText);

    // protects: written only by the writer while no reader is inside.
    bool m_tolerateTypeNullptr;
    boost::shared_ptr<ErrorHandler> m_errorHandler;
    const boost::shared_ptr<State> m_state;
    boost::shared_ptr<Library> m_library;
};

// The gate. Its mutex is held only while entering and leaving; no wait has a
// time limit.
class BasicTransportLayer::State : public virtual ::KPX::System::Object
{
public:
    static boost::shared_ptr<State> Create();

    // Empty when the library is not initialized or anything fails.
    boost::shared_ptr<ReadAccess> GetReadAccess();
    // Waits for the writer slot; empty only when something fails.
    boost::shared_ptr<WriteAccess> GetWriteAccess();

private:
    class ReadAccessInternal;
    class WriteAccessInternal;

    State();

    boost::weak_ptr<State> m_self;
    boost::mutex m_mutex;
    // protects (with m_mutex): every field below.
    boost::condition_variable m_unblocked;
    boost::condition_variable m_writerLeft;
    boost::condition_variable m_readersGone;
    std::uint64_t m_readers;
    bool m_writerPresent;
    bool m_readersBlocked;
    bool m_initialized;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
