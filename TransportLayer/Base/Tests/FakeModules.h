// Modules that implement the abstract operations trivially: every value form
// answers `answer` (null unless a test sets it), everything else does nothing.
#pragma once

#include "KPX/TransportLayer/Base/BasicBuffer.h"
#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/Device.h"
#include "KPX/TransportLayer/Base/Event.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "KPX/TransportLayer/Base/Library.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/Base/System.h"
#include "KPX/Tools/BasicLockable.h"

namespace KpxFakes {

using namespace KPX::TransportLayer::Base;
typedef boost::shared_ptr<const Info> Answer;

// Holds the one answer that all value forms of a fake share. FakePort inherits it virtually, while
// the fakes without a port take it as an ordinary base.
struct Answering
{
    Answer answer;
};

// Port is a virtual base, so these overrides also serve another base of the same module that
// derives virtually from Port. The using declarations keep the inherited overloads visible, which
// the overrides of the same name would otherwise hide.
struct FakePort : virtual Port, virtual Answering
{
    using Port::GetPortInfo;
    using Port::GetPortURLInfo;
    // The command is ignored, so a test that reads infos of different types has to change the
    // answer between the reads.
    Answer GetPortInfo(PORT_INFO_CMD) override { return answer; }
    std::vector<std::string> GetPortURLs() override { return {}; }
    Answer GetPortURLInfo(std::uint32_t, URL_INFO_CMD) override { return answer; }
    // Neither the buffer nor the size is written, so a caller finds its own starting values there
    // afterwards.
    void Read(std::uint64_t, void*, std::size_t*) override {}
    void Write(std::uint64_t, const void*, std::size_t*) override {}
    void ReadStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>&, std::size_t*) override {}
    void WriteStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>&, std::size_t*) override {}
};

// Has no value form and therefore no answer; registering an event yields a null pointer.
struct FakeModule : virtual Module
{
    boost::shared_ptr<Event> RegisterEvent(EVENT_TYPE) override { return {}; }
    void UnregisterEvent(EVENT_TYPE) override {}
};

struct FakeSystem : KPX::Tools::BasicLockable<System>, FakeModule, FakePort
{
    using System::GetInfo;
    using System::GetInterfaceInfo;
    void Close() override {}
    // A count of zero agrees with the empty ID below: a loop over the interfaces ends before it
    // asks for one.
    std::uint32_t GetNumInterfaces() override { return 0; }
    std::string GetInterfaceID(std::uint32_t) override { return {}; }
    Answer GetInterfaceInfo(const std::string&, INTERFACE_INFO_CMD) override { return answer; }
    boost::shared_ptr<Interface> OpenInterface(const std::string&) override { return {}; }
    bool UpdateInterfaceList(std::uint64_t) override { return false; }
    // Returns the same member as the port and interface forms, so setting the answer changes all
    // of them at once.
    Answer GetInfo(TL_INFO_CMD) override { return answer; }
};

struct FakeInterface : KPX::Tools::BasicLockable<Interface>, FakeModule, FakePort
{
    using Interface::GetDeviceInfo;
    using Interface::GetInfo;
    void Close() override {}
    std::uint32_t GetNumDevices() override { return 0; }
    std::string GetDeviceID(std::uint32_t) override { return {}; }
    Answer GetDeviceInfo(const std::string&, DEVICE_INFO_CMD) override { return answer; }
    boost::shared_ptr<Device> OpenDevice(const std::string&, DEVICE_ACCESS_FLAGS) override { return {}; }
    bool UpdateDeviceList(std::uint64_t) override { return false; }
    Answer GetInfo(INTERFACE_INFO_CMD) override { return answer; }
    // There is no parent to return, so each fake stands alone and code that climbs to the parent
    // gets null.
    boost::shared_ptr<System> GetParentTL() override { return {}; }
};

// Also serves as the base of the device module in the register tests, where GetInfo supplies the
// value for a register that is being read.
struct FakeDevice : KPX::Tools::BasicLockable<Device>, FakeModule, FakePort
{
    using Device::GetInfo;
    void Close() override {}
    boost::shared_ptr<RemoteDevice> GetPort() override { return {}; }
    std::uint32_t GetNumDataStreams() override { return 0; }
    std::string GetDataStreamID(std::uint32_t) override { return {}; }
    boost::shared_ptr<DataStream> OpenDataStream(const std::string&) override { return {}; }
    Answer GetInfo(DEVICE_INFO_CMD) override { return answer; }
    boost::shared_ptr<Interface> GetParentIF() override { return {}; }
};

// Needs only the port half: it has no event registration, and FakePort already holds every
// override.
struct FakeRemoteDevice : KPX::Tools::BasicLockable<RemoteDevice>, FakePort
{
};

struct FakeDataStream : KPX::Tools::BasicLockable<DataStream>, FakeModule, FakePort
{
    using DataStream::GetBufferInfo;
    using DataStream::GetInfo;
    void Close() override {}
    // The memory is not remembered and no buffer results, so a caller must not dereference the
    // returned pointer.
    boost::shared_ptr<Buffer> AnnounceBuffer(void*, std::size_t, void*) override { return {}; }
    boost::shared_ptr<Buffer> AllocAndAnnounceBuffer(std::size_t, void*) override { return {}; }
    boost::shared_ptr<Buffer> GetBufferID(std::uint32_t) override { return {}; }
    void QueueBuffer(const boost::shared_ptr<Buffer>&) override {}
    // Both output pointers are left unwritten; a caller that looks at them has to initialise them
    // first.
    void RevokeBuffer(const boost::shared_ptr<Buffer>&, void**, void**) override {}
    void StartAcquisition(ACQ_START_FLAGS, std::uint64_t) override {}
    void StopAcquisition(ACQ_STOP_FLAGS) override {}
    void FlushQueue(ACQ_QUEUE_TYPE) override {}
    Answer GetInfo(STREAM_INFO_CMD) override { return answer; }
    Answer GetBufferInfo(const boost::shared_ptr<Buffer>&, BUFFER_INFO_CMD) override { return answer; }
    void GetBufferChunkData(const boost::shared_ptr<Buffer>&, SINGLE_CHUNK_DATA*, std::size_t*) override {}
    boost::shared_ptr<Device> GetParentDev() override { return {}; }
};

struct FakeLibrary : KPX::Tools::BasicLockable<Library>, Answering
{
    using Library::GetInfo;
    void Close() override {}
    // Stays true even after Close, because the fake keeps no open state.
    bool IsOpen() override { return true; }
    Answer GetInfo(TL_INFO_CMD) override { return answer; }
    boost::shared_ptr<System> OpenSystem() override { return {}; }
};

// Is neither a Port nor a Module. The handle tests rely on this when they expect casts of an event
// handle to those types to be refused.
struct FakeEvent : KPX::Tools::BasicLockable<Event>, Answering
{
    using Event::GetDataInfo;
    using Event::GetInfo;
    bool IsRegistered() override { return true; }
    void Flush() override {}
    void Kill() override {}
    // Reports success without writing data or size, and returns at once whatever the timeout.
    GC_ERROR GetData(void*, std::size_t*, std::uint64_t) override { return GC_ERR_SUCCESS; }
    Answer GetDataInfo(const void*, std::size_t, EVENT_DATA_INFO_CMD) override { return answer; }
    Answer GetInfo(EVENT_INFO_CMD) override { return answer; }
};

// Is a Module but has no port, so a cast of its handle to Module works while one to Port is
// refused.
struct FakeBuffer : KPX::Tools::BasicLockable<BasicBuffer>, FakeModule, Answering
{
    using Buffer::GetInfo;
    Answer GetInfo(BUFFER_INFO_CMD) override { return answer; }
    void* GetBase() override { return nullptr; }
    std::size_t GetSize() override { return 0; }
    void* GetUserPointer() override { return nullptr; }
    // Drops the map, so GetInfo goes on returning the answer set by the test.
    void SetInfos(const boost::shared_ptr<InfoMap>&, bool, bool) override {}
};

} // namespace KpxFakes
