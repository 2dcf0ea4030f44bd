/*
 * Plays the camera's side of the USB traffic from a register map and three packet queues:
 * acknowledges, events and stream. A command enters through ServeOut, is carried out by
 * ProcessCommand and Execute, and leaves its acknowledge in a queue that ServeIn empties. Stream
 * blocks are made only when ServeIn finds the stream queue empty. Register writes, by host or
 * test, end in AfterWrite, which turns the new values into acquisition, stream and event state.
 * The Serve and Locked functions rely on the caller holding the mutex; it is recursive, so locking
 * methods may be called under it too.
 */
#include "SimulatedCamera.h"

#include "ByteWriter.h"
#include "CameraDescriptors.h"
#include "U3VPackets.h"
#include "UsbfsDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace u3vsim {

using Clock = std::chrono::steady_clock;

// The register map is built from config_, not from the parameter, which has been moved from by
// then. This depends on config_ being declared before registers_ in the class.
SimulatedCamera::SimulatedCamera(CameraConfig config, uint8_t bus, uint8_t address)
    : config_(std::move(config)), bus_(bus), address_(address), registers_(config_), start_(Clock::now())
{
  // The register map leaves both payload size registers at 0, so they are filled in before anyone
  // can read them.
  UpdatePayloadSize();
}

SimulatedCamera::~SimulatedCamera() = default;

uint8_t SimulatedCamera::BusNumber() const { return bus_; }

uint8_t SimulatedCamera::Address() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return address_;
}

// The address changes with a new plug-in, so a path kept from before may be stale. Bus 1, address
// 5 gives /dev/bus/usb/001/005.
std::string SimulatedCamera::DevNode() const
{
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus_, Address());
  return path;
}

void SimulatedCamera::SetRawDescriptors(std::vector<uint8_t> descriptors,
                                        std::map<uint8_t, std::vector<uint8_t>> strings)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // ServeControl builds its descriptor answers from config_ at each request, so a change while
  // plugged in would show in the middle of a connection.
  if (plugged_)
    throw std::logic_error("descriptors change only while the camera is unplugged");
  config_.rawDescriptors = std::move(descriptors);
  config_.rawStrings = std::move(strings);
}

bool SimulatedCamera::IsPlugged() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return plugged_;
}

// Device and address change under one lock, so no other thread sees the new device with the old
// address.
void SimulatedCamera::SetDevice(std::shared_ptr<UsbfsDevice> device, uint8_t address)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  device_ = std::move(device);
  address_ = address;
  plugged_ = true;
}

// Drops what belongs to the connection: queued packets, halts, holds and a planned pull. Register
// contents, counters and the other scripted faults stay and are still there at the next plug-in,
// including a stream or event enable bit the host had set.
void SimulatedCamera::SetUnplugged()
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plugged_ = false;
  pullAtRequest_ = 0;
  acquiring_ = false;
  acknowledges_.clear();
  events_.clear();
  stream_.clear();
  halted_.clear();
  held_.clear();
  if (device_)
    device_->DisconnectLocked();
}

uint64_t SimulatedCamera::ReadRegister(uint64_t address, size_t width) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return registers_.Get(address, width);
}

// Has the side effects of a host write but skips CheckWrite and the TLParamsLocked test, so a test
// can also change registers that are read-only for the host. Writing 1 to the acquisition start
// register starts acquisition, for example.
void SimulatedCamera::WriteRegister(uint64_t address, uint64_t value, size_t width)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  registers_.Set(address, value, width);
  AfterWrite(address, width);
  UpdateDeviceLocked();
}

std::string SimulatedCamera::Description() const { return registers_.Description(); }

std::vector<uint8_t> SimulatedCamera::DescriptionSha1() const { return registers_.DescriptionSha1(); }

// Replaces an earlier setting instead of adding to it; ProcessCommand uses up one count per
// command it answers.
void SimulatedCamera::AnswerPending(unsigned commands, uint16_t temporaryTimeoutMs, unsigned delayMs)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  pendingCommands_ = commands;
  pendingTimeoutMs_ = temporaryTimeoutMs;
  pendingDelayMs_ = delayMs;
}

void SimulatedCamera::FailCommands(uint16_t status, unsigned commands)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  failStatus_ = status;
  failCommands_ = commands;
}

void SimulatedCamera::SetControlSilent(bool silent)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  controlSilent_ = silent;
}

void SimulatedCamera::SetEndpointZeroSilent(bool silent)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  endpointZeroSilent_ = silent;
  // When the silence ends, requests that were left waiting can be answered now, so the device must
  // look at them again.
  UpdateDeviceLocked();
}

unsigned SimulatedCamera::EndpointZeroRequests() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return endpointZeroRequests_;
}

unsigned SimulatedCamera::CommandCount() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return commandCount_;
}

unsigned SimulatedCamera::DescriptionReads() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return descriptionReads_;
}

unsigned SimulatedCamera::DescriptionFetches() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return descriptionFetches_;
}

void SimulatedCamera::SetDescriptionCorrupt(bool corrupt)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  descriptionCorrupt_ = corrupt;
}

bool SimulatedCamera::SendEvent(uint16_t eventId, const std::vector<uint8_t>& data)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool sent = SendEventLocked(eventId, data);
  // A transfer may already be waiting on the event endpoint; without this it would not learn of
  // the new packet here.
  UpdateDeviceLocked();
  return sent;
}

bool SimulatedCamera::IsAcquiring() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return acquiring_;
}

uint64_t SimulatedCamera::BlocksStarted() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return blocksStarted_;
}

// Blocks already queued keep their ids. With 5 as the next id, a count of 3 makes the host see 4
// and then 8. Enabling the stream sets the id back to 0, so a skip must come after that to have an
// effect.
void SimulatedCamera::SkipBlockIds(uint64_t count)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  nextBlockId_ += count;
}

// The halt lasts until ClearHaltLocked, a clear request on endpoint 0 or an unplug removes it.
void SimulatedCamera::HaltEndpoint(uint8_t endpoint)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  halted_.insert(endpoint);
  UpdateDeviceLocked();
}

bool SimulatedCamera::IsEndpointHalted(uint8_t endpoint) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return IsHaltedLocked(endpoint);
}

void SimulatedCamera::HoldEndpoint(uint8_t endpoint)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  held_.insert(endpoint);
  UpdateDeviceLocked();
}

size_t SimulatedCamera::HeldCount(uint8_t endpoint) const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Counts the endpoint's pending transfers whether or not it is held; 0 before the first plug-in.
  return device_ ? device_->PendingCountLocked(endpoint) : 0;
}

void SimulatedCamera::ReleaseHeld(uint8_t endpoint, const std::vector<size_t>& order)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The hold ends before the transfers complete, so whatever is submitted from then on is no
  // longer held back.
  held_.erase(endpoint);
  if (device_)
    device_->CompleteInOrderLocked(endpoint, order);
}

void SimulatedCamera::SetInterfaceBusy(uint8_t interfaceNumber, bool busy)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (busy)
    busyInterfaces_.insert(interfaceNumber);
  else
    busyInterfaces_.erase(interfaceNumber);
}

void SimulatedCamera::FailNextSubmit(int error, unsigned accepted)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  submitFailure_ = error;
  submitsBeforeFailure_ = accepted;
}

void SimulatedCamera::FailNextTransfer(uint8_t endpoint, int status)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // There is one slot per endpoint, so a second call before the first is used replaces it. The
  // status must not be 0, since TakeTransferFailureLocked returns 0 for no failure.
  transferFailures_[endpoint] = status;
  UpdateDeviceLocked();
}

int SimulatedCamera::TakeTransferFailureLocked(uint8_t endpoint)
{
  const auto found = transferFailures_.find(endpoint);
  if (found == transferFailures_.end())
    return 0;
  const int status = found->second;
  transferFailures_.erase(found);
  return status;
}

void SimulatedCamera::SetCancellationStuck(bool stuck)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  cancellationStuck_ = stuck;
  // Switching off also finishes the cancellations that were accepted in the meantime; switching on
  // only affects later ones.
  if (!stuck && device_)
    device_->CompleteCancelledLocked();
}

void SimulatedCamera::ReapLate(uint8_t endpoint, std::chrono::milliseconds delay)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The end of the delay is stored as a point in time. An entry that has passed stays in the map,
  // and ReapsWaitLocked treats it as no wait.
  reapsFrom_[endpoint] = Clock::now() + delay;
  UpdateDeviceLocked();
}

std::optional<Clock::time_point> SimulatedCamera::ReapsWaitLocked(uint8_t endpoint) const
{
  const auto entry = reapsFrom_.find(endpoint);
  if (entry == reapsFrom_.end() || entry->second <= Clock::now())
    return std::nullopt;
  return entry->second;
}

// Unlike InDueLocked, this says false for an empty stream queue even if a block could be
// generated, because nothing has been sent yet.
bool SimulatedCamera::HasSentLocked(uint8_t endpoint) const
{
  const std::deque<QueuedPacket>* queue = nullptr;
  switch (endpoint) {
  case kControlInEndpoint: queue = &acknowledges_; break;
  case kEventEndpoint: queue = &events_; break;
  case kStreamEndpoint: queue = &stream_; break;
  default: return false;
  }
  return !queue->empty() && queue->front().readyAt <= Clock::now();
}

void SimulatedCamera::PullAtRequest(unsigned request)
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  requestCount_ = 0;
  pullAtRequest_ = request;
}

unsigned SimulatedCamera::RequestCount() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return requestCount_;
}

// Fires once: after PullAtRequest(3) the first two calls return false, the third returns true and
// clears the plan, and counting goes on.
bool SimulatedCamera::CountRequestLocked()
{
  ++requestCount_;
  if (pullAtRequest_ == 0 || requestCount_ != pullAtRequest_)
    return false;
  pullAtRequest_ = 0;
  return true;
}

int SimulatedCamera::TakeSubmitFailureLocked()
{
  // With an error set and 2 accepted submissions, two calls count down and return 0, the third
  // returns the error and clears it, and the fourth returns 0 again.
  if (submitFailure_ != 0 && submitsBeforeFailure_ != 0) {
    --submitsBeforeFailure_;
    return 0;
  }
  const int error = submitFailure_;
  submitFailure_ = 0;
  return error;
}

// Nanoseconds since the camera was constructed, on a clock that does not run backwards. Events,
// blocks and the latched timestamp share this origin, so they can be compared; a replug does not
// reset it.
uint64_t SimulatedCamera::TimestampNow() const
{
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
}

bool SimulatedCamera::TakeFront(std::deque<QueuedPacket>& queue, uint8_t* data, size_t capacity,
                                size_t* actual)
{
  // Only the front packet is looked at, so one that is not due holds back those behind it and the
  // order is kept. On false, data and *actual are left untouched.
  if (queue.empty() || queue.front().readyAt > Clock::now())
    return false;
  std::vector<uint8_t>& bytes = queue.front().bytes;
  // A packet larger than the transfer arrives over several transfers.
  const size_t n = std::min(capacity, bytes.size());
  if (n != 0) // a zero-length packet has no data pointer
    std::memcpy(data, bytes.data(), n);
  *actual = n;
  // A 1000-byte packet read with a capacity of 512 gives 512 bytes and stays at the front with
  // 488; the next call takes those and removes it. A zero-length packet is removed at once and
  // returns true with *actual 0, which differs from having nothing to send.
  if (n == bytes.size())
    queue.pop_front();
  else
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

bool SimulatedCamera::ServeIn(uint8_t endpoint, uint8_t* data, size_t capacity, size_t* actual)
{
  switch (endpoint) {
  case kControlInEndpoint:
    return TakeFront(acknowledges_, data, capacity, actual);
  case kEventEndpoint:
    return TakeFront(events_, data, capacity, actual);
  case kStreamEndpoint:
    // Generating on demand keeps at most one block queued, however slow the host is. The new block
    // may be due only later; TakeFront then returns false although the block already counts as
    // started.
    if (stream_.empty())
      GenerateBlock();
    return TakeFront(stream_, data, capacity, actual);
  default:
    return false;
  }
}

// Tells when ServeIn could deliver, without changing anything. A time in the past means now; no
// value means that nothing comes until some state changes.
std::optional<Clock::time_point> SimulatedCamera::InDueLocked(uint8_t endpoint) const
{
  const std::deque<QueuedPacket>* queue = nullptr;
  switch (endpoint) {
  case kControlInEndpoint: queue = &acknowledges_; break;
  case kEventEndpoint: queue = &events_; break;
  case kStreamEndpoint:
    queue = &stream_;
    // No block exists yet, but ServeIn would generate one, and it would be due at this time or, if
    // that has passed, at once.
    if (stream_.empty() && CanGenerateBlockLocked())
      return nextBlockAt_;
    break;
  default: return std::nullopt;
  }
  if (queue->empty())
    return std::nullopt;
  return queue->front().readyAt;
}

void SimulatedCamera::UpdateDeviceLocked()
{
  if (device_)
    device_->UpdateNodeLocked();
}

// One call must carry one whole command, since nothing is gathered across calls. Data for other
// endpoints is dropped.
void SimulatedCamera::ServeOut(uint8_t endpoint, const uint8_t* data, size_t size)
{
  if (endpoint == kControlOutEndpoint)
    ProcessCommand(data, size);
}

// The buffer holds the 8-byte setup packet followed by room for the data stage. An answer goes
// behind the setup packet, and *actual counts only those data bytes.
SimulatedCamera::ControlOutcome SimulatedCamera::ServeControl(uint8_t* buffer, size_t length, size_t* actual)
{
  *actual = 0;
  if (endpointZeroSilent_)
    return ControlOutcome::Wait;
  if (length < 8)
    return ControlOutcome::Stall;
  const uint8_t requestType = buffer[0];
  const uint8_t request = buffer[1];
  const uint16_t value = static_cast<uint16_t>(GetLE(buffer + 2, 2));
  const uint16_t index = static_cast<uint16_t>(GetLE(buffer + 4, 2));
  // The host's length field is limited by the room really there: 255 requested in a 26-byte buffer
  // leaves 18.
  const size_t wanted = std::min<size_t>(GetLE(buffer + 6, 2), length - 8);
  uint8_t* data = buffer + 8;
  std::vector<uint8_t> answer;
  if (requestType == 0x80 && request == 6) { // GET_DESCRIPTOR
    // The high byte of value is the descriptor type and the low byte its index, so 0x0302 asks for
    // string 2.
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    if (type == 1)
      answer = BuildDeviceDescriptor(config_);
    else if (type == 2)
      answer = BuildConfigDescriptor(config_);
    else if (type == 3)
      answer = BuildStringDescriptor(config_, static_cast<uint8_t>(value & 0xFF));
    // Covers both an unknown type and a descriptor the builders have nothing for.
    if (answer.empty())
      return ControlOutcome::Stall;
  } else if (requestType == 0x80 && request == 0) { // device GET_STATUS
    answer = {0, 0};
  } else if (requestType == 0x82 && request == 0) { // endpoint GET_STATUS
    answer = {static_cast<uint8_t>(IsHaltedLocked(static_cast<uint8_t>(index)) ? 1 : 0), 0};
  } else if (requestType == 0x02 && (request == 1 || request == 3) && value == 0) { // ENDPOINT_HALT
    // Request 3 sets the halt and 1 clears it; index is the endpoint address with its direction
    // bit, such as 0x81. Packets queued for the endpoint are kept.
    if (request == 3)
      halted_.insert(static_cast<uint8_t>(index));
    else
      halted_.erase(static_cast<uint8_t>(index));
    return ControlOutcome::Done;
  } else {
    return ControlOutcome::Stall;
  }
  // A shorter request gets only the start of the answer. Hosts use this to read the first 9 bytes
  // of a configuration descriptor and learn its full length.
  const size_t n = std::min(wanted, answer.size());
  std::memcpy(data, answer.data(), n);
  *actual = n;
  return ControlOutcome::Done;
}

void SimulatedCamera::ProcessCommand(const uint8_t* data, size_t size)
{
  const ControlCommand command = ParseControlCommand(data, size);
  // Counted before the checks, so malformed and silently dropped commands are included.
  ++commandCount_;
  if (!command.valid || controlSilent_)
    return;
  uint16_t status = kStatusSuccess;
  uint16_t ackId = static_cast<uint16_t>(command.commandId + 1);
  std::vector<uint8_t> payload;
  // A command that is made to fail is not executed, so a write leaves the registers as they were
  // and a read returns no data.
  if (failCommands_ > 0) {
    --failCommands_;
    status = failStatus_;
  } else {
    payload = Execute(command.commandId, command.payload, &status, &ackId);
  }
  Clock::time_point readyAt = Clock::now();
  // The command has already taken effect here; only its acknowledge is late. With a delay of 300
  // ms the pending acknowledge is due now and the real one 300 ms later, and acknowledges of later
  // commands queue behind both.
  if (pendingCommands_ > 0) {
    --pendingCommands_;
    acknowledges_.push_back({MakePendingAcknowledge(command.requestId, pendingTimeoutMs_), readyAt});
    readyAt += std::chrono::milliseconds(pendingDelayMs_);
  }
  acknowledges_.push_back({MakeAcknowledge(status, ackId, command.requestId, payload), readyAt});
  const size_t length = acknowledges_.back().bytes.size();
  // An acknowledge that ends on a full packet does not by itself end a larger host transfer, so an
  // empty packet marks the end. With 512-byte packets and a maximum of 1024, a 512-byte
  // acknowledge gets one; a 1024-byte one fills the maximum and needs none.
  if (config_.zeroLengthPacketAfterWholePackets && config_.maxPacketSize != 0 &&
      length % config_.maxPacketSize == 0 &&
      length < config_.maxAcknowledgeTransferLength)
    acknowledges_.push_back({{}, readyAt});
}

std::vector<uint8_t> SimulatedCamera::Execute(uint16_t commandId, const std::vector<uint8_t>& payload,
                                              uint16_t* status, uint16_t* ackId)
{
  std::vector<uint8_t> answer;
  if (commandId == kReadMemCommand) {
    // A read request is an 8-byte address, two bytes that are skipped here and a 2-byte count.
    if (payload.size() != 12) {
      *status = kStatusInvalidParameter;
      return answer;
    }
    const uint64_t address = GetLE(payload.data(), 8);
    const size_t count = GetLE(payload.data() + 10, 2);
    // The acknowledge puts 12 bytes in front of the data, so a maximum of 1024 allows reads of up
    // to 1012 bytes.
    if (count + 12 > config_.maxAcknowledgeTransferLength) {
      *status = kStatusInvalidParameter;
      return answer;
    }
    *status = registers_.CheckRead(address, count);
    if (*status == kStatusSuccess) {
      answer.resize(count);
      registers_.Read(address, answer.data(), count);
      const uint64_t begin = reg::kDescriptionFile;
      const uint64_t end = begin + registers_.Description().size();
      // Any overlap with the file counts as a read, but only one starting at its first byte as a
      // fetch. A 2500-byte file read in steps of 1000 gives three reads and one fetch.
      if (count > 0 && address < end && address + count > begin) {
        ++descriptionReads_;
        if (address == begin)
          ++descriptionFetches_;
        // Only the answer is altered. Memory and the SHA-1 in the manifest stay as they are, so
        // the host's copy no longer matches the digest.
        if (descriptionCorrupt_)
          answer[std::max(address, begin) - address] ^= 0x20;
      }
    }
    return answer;
  }
  if (commandId == kWriteMemCommand) {
    // Eight bytes of address must be followed by at least one byte of data.
    if (payload.size() <= 8) {
      *status = kStatusInvalidParameter;
      return answer;
    }
    const uint64_t address = GetLE(payload.data(), 8);
    const size_t count = payload.size() - 8;
    *status = registers_.CheckWrite(address, count);
    const bool lockedFeature = address >= reg::kWidth && address < reg::kPayloadSize;
    // Width, height and pixel format are frozen while TLParamsLocked is non-zero. This is tested
    // before the write, so a refused one changes nothing.
    if (*status == kStatusSuccess && lockedFeature && registers_.Get(reg::kTLParamsLocked, 4) != 0)
      *status = kStatusAccessDenied;
    if (*status == kStatusSuccess) {
      registers_.Write(address, payload.data() + 8, count);
      // Must follow Write, because AfterWrite reads the new values back from the registers.
      AfterWrite(address, count);
      PutLE(answer, 2, count, 2);
    }
    return answer;
  }
  *status = kStatusNotImplemented;
  return answer;
}

void SimulatedCamera::AfterWrite(uint64_t address, size_t size)
{
  // An overlap test, so one write across several registers triggers the action of each. Four bytes
  // at the height register, 0x80004, touch the 12 bytes from width to pixel format.
  auto touches = [&](uint64_t reg, size_t width) { return address < reg + width && address + size > reg; };
  if (touches(reg::kWidth, 12))
    UpdatePayloadSize();
  if (touches(reg::kAcquisitionStart, 4) && registers_.Get(reg::kAcquisitionStart, 4) != 0) {
    // A second start while acquiring keeps the frame schedule instead of forcing a block at once.
    if (!acquiring_)
      nextBlockAt_ = Clock::now();
    acquiring_ = true;
  }
  // Comes after the start, so stop wins if one write sets both. Packets already queued are still
  // delivered.
  if (touches(reg::kAcquisitionStop, 4) && registers_.Get(reg::kAcquisitionStop, 4) != 0)
    acquiring_ = false;
  if (touches(reg::kTestEventGenerate, 4) && registers_.Get(reg::kTestEventGenerate, 4) != 0)
    SendEventLocked(reg::kTestEventId, {});
  // Writing any value latches the time.
  if (touches(reg::kTimestampLatch, 4))
    registers_.Set(reg::kTimestamp, TimestampNow(), 8);
  if (touches(reg::kSIRM + reg::kSIControl, 4)) {
    // Bit 0 enables the stream. Clearing it discards the unsent rest of a block; setting it, even
    // when already set, restarts the block ids at 0.
    if ((registers_.Get(reg::kSIRM + reg::kSIControl, 4) & 1) == 0) {
      stream_.clear();
    } else {
      // A new stream's first block comes at once.
      nextBlockId_ = 0;
      nextBlockAt_ = Clock::now();
    }
  }
  // Command registers read back as 0.
  for (uint64_t command : {reg::kAcquisitionStart, reg::kAcquisitionStop, reg::kTestEventGenerate})
    if (touches(command, 4))
      registers_.Set(command, 0, 4);
}

void SimulatedCamera::UpdatePayloadSize()
{
  // Bits 16 to 23 of the pixel format hold the bits per pixel, 8 for 0x01080001. Multiplying
  // before dividing keeps 12-bit formats exact: 640 x 480 x 12 / 8 is 460800.
  const uint64_t bitsPerPixel = (registers_.Get(reg::kPixelFormat, 4) >> 16) & 0xFF;
  const uint64_t payload = registers_.Get(reg::kWidth, 4) * registers_.Get(reg::kHeight, 4) * bitsPerPixel / 8 +
                           (config_.chunkData ? kChunkOverhead : 0);
  // The feature register and the stream interface register must agree, so both are written here,
  // and this has to run after each change of width, height or pixel format.
  registers_.Set(reg::kPayloadSize, payload, 4);
  registers_.Set(reg::kSIRM + reg::kSIRequiredPayloadSize, payload, 8);
}

// The host may start acquisition and enable the stream in either order; blocks flow once both are
// on.
bool SimulatedCamera::CanGenerateBlockLocked() const
{
  return acquiring_ && (registers_.Get(reg::kSIRM + reg::kSIControl, 4) & 1) != 0;
}

void SimulatedCamera::GenerateBlock()
{
  if (!CanGenerateBlockLocked())
    return;
  const uint64_t sirm = reg::kSIRM;
  ImageBlockInfo info;
  // The whole block is there at once, one frame period after the last.
  const Clock::time_point now = std::max(Clock::now(), nextBlockAt_);
  // With a 10 ms period, a block due at 100 ms but asked for at 95 is stamped 100 and the next is
  // due at 110. Asked for only at 130, it is stamped 130 and the next is due at 140, so lost time
  // is not made up with a burst.
  nextBlockAt_ = now + std::chrono::microseconds(config_.framePeriodUs);
  info.blockId = nextBlockId_++;
  info.timestamp = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
  info.pixelFormat = static_cast<uint32_t>(registers_.Get(reg::kPixelFormat, 4));
  info.width = static_cast<uint32_t>(registers_.Get(reg::kWidth, 4));
  info.height = static_cast<uint32_t>(registers_.Get(reg::kHeight, 4));
  const uint64_t payloadSize = registers_.Get(reg::kPayloadSize, 4);
  info.validPayloadSize = payloadSize;
  if (config_.chunkData) {
    info.payloadType = 0x4001;
    info.chunkLayoutId = 1;
  }
  ++blocksStarted_;

  stream_.push_back({MakeImageLeader(info), now});
  std::vector<uint8_t> payload(payloadSize);
  // Each byte is the block id plus its position, modulo 256, so block 3 starts 3, 4, 5 and a
  // receiver can tell neighbouring blocks apart.
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(info.blockId + i);
  if (config_.chunkData) {
    // The image chunk, then the frame id chunk, each closed by id and length.
    const size_t image = payload.size() - kChunkOverhead;
    // The fields below add up to 24 bytes, which must fit in kChunkOverhead since they are copied
    // over the end of the payload.
    std::vector<uint8_t> chunks;
    PutLE(chunks, 0, kImageChunkId, 4);
    PutLE(chunks, 4, image, 4);
    PutLE(chunks, 8, info.blockId, 8);
    PutLE(chunks, 16, kFrameIdChunkId, 4);
    PutLE(chunks, 20, kFrameIdChunkLength, 4);
    std::copy(chunks.begin(), chunks.end(), payload.begin() + static_cast<std::ptrdiff_t>(image));
  }
  // Split the payload the way the host planned its transfers; without a
  // plan, send it as one transfer.
  const uint64_t transferSize = registers_.Get(sirm + reg::kSIPayloadTransferSize, 4);
  const uint64_t transferCount = registers_.Get(sirm + reg::kSIPayloadTransferCount, 4);
  const uint64_t final1 = registers_.Get(sirm + reg::kSIFinalTransfer1Size, 4);
  // For a payload of 307200, a transfer size of 65536 with count 4 and a first final size of 45056
  // give five pieces that add up exactly.
  std::vector<uint64_t> pieces;
  for (uint64_t i = 0; i < transferCount && transferSize != 0; ++i)
    pieces.push_back(transferSize);
  if (final1 != 0)
    pieces.push_back(final1);
  uint64_t offset = 0;
  for (uint64_t piece : pieces) {
    // A plan larger than the payload is cut short here, and the loop stops before it would queue
    // an empty packet.
    const uint64_t n = std::min(piece, payloadSize - offset);
    if (n == 0)
      break;
    stream_.push_back({std::vector<uint8_t>(payload.begin() + offset, payload.begin() + offset + n), now});
    offset += n;
  }
  // Whatever the pieces leave over goes out as one packet, which is the whole payload when there
  // is no plan.
  if (offset < payloadSize)
    stream_.push_back({std::vector<uint8_t>(payload.begin() + offset, payload.end()), now});
  // Leader, payload and trailer share one queue and one due time, so the host receives them in
  // this order.
  stream_.push_back({MakeImageTrailer(info), now});
}

size_t SimulatedCamera::QueuedEvents() const
{
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return events_.size();
}

bool SimulatedCamera::SendEventLocked(uint16_t eventId, const std::vector<uint8_t>& data)
{
  if ((registers_.Get(reg::kEIRM + reg::kEIControl, 4) & 1) == 0)
    return false;
  // Ids run from 1 to 0xFFFF and wrap back to 1, leaving out 0. A refused event returns earlier
  // and uses up no id.
  eventRequestId_ = static_cast<uint16_t>(eventRequestId_ == 0xFFFF ? 1 : eventRequestId_ + 1);
  events_.push_back({MakeEventCommand(eventRequestId_, eventId, TimestampNow(), data), Clock::now()});
  return true;
}

} // namespace u3vsim
