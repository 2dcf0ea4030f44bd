/*
 * Answers the usbfs ioctls of umockdev clients on behalf of a simulated camera. A submitted URB is
 * queued, moved on by Progress when the camera can serve it, and handed back by a later reap in
 * the order of completion. The camera's recursive mutex guards the queue, the claims and the
 * connection state, while a separate timer mutex guards only the next wake-up time and the stop
 * flag. After each handled request the node's readiness is worked out again, and a timer thread
 * repeats that when a transfer falls due with no request coming in. Lock the camera mutex before
 * the timer mutex, never the other way round.
 */
#include "UsbfsDevice.h"

#include "CameraConfig.h"
#include "NodeSignal.h"
#include "SimulatedCamera.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace u3vsim {

namespace {

constexpr uint8_t kInterfaceDescriptor = 4;
// usbfs keeps its claims in one unsigned long.
constexpr unsigned int kClaimableInterfaces = 8 * sizeof(unsigned long);

// Walks the descriptor chain by each entry's length byte: a 9-byte descriptor at 0 leads to the
// next at 9. A zero length ends the walk, which would otherwise loop forever. Alternate settings
// repeat an interface number, and the set folds them into one.
std::set<uint8_t> InterfaceNumbers(const std::vector<uint8_t>& descriptors)
{
  std::set<uint8_t> numbers;
  for (size_t at = 0; at + 2 < descriptors.size() && descriptors[at] != 0; at += descriptors[at])
    if (descriptors[at + 1] == kInterfaceDescriptor)
      numbers.insert(descriptors[at + 2]);
  return numbers;
}

} // namespace

UsbfsDevice::UsbfsDevice(SimulatedCamera& camera, const std::vector<uint8_t>& descriptors,
                         std::function<void(int)> setConfiguration)
    : camera_(camera), setConfiguration_(std::move(setConfiguration)), handler_(umockdev_ioctl_base_new()),
      interfaces_(InterfaceNumbers(descriptors)), configured_(camera.Config().configured)
{
  // The handler gets a raw pointer to this object, so the signals must be disconnected before the
  // object goes away, which Shutdown does.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbfsDevice::OnIoctl), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&UsbfsDevice::OnVanished), this);
}

UsbfsDevice::~UsbfsDevice()
{
  // The timer thread takes the camera mutex, so it is joined before Shutdown locks that mutex.
  // Joining with the mutex held could deadlock.
  StopTimer();
  Shutdown();
  g_object_unref(handler_);
}

void UsbfsDevice::Shutdown()
{
  std::lock_guard<std::recursive_mutex> lock(camera_.Mutex());
  // A second call, such as the destructor's after an explicit one, finds the flag set and does
  // nothing. An ioctl that was waiting for the mutex sees the same flag in ServeIoctlLocked and is
  // left unhandled.
  if (shutdown_)
    return;
  shutdown_ = true;
  g_signal_handlers_disconnect_by_data(handler_, this);
  for (Urb& urb : urbs_)
    Release(urb);
  urbs_.clear();
}

void UsbfsDevice::Release(Urb& urb)
{
  if (urb.buffer)
    g_object_unref(urb.buffer);
  if (urb.urb)
    g_object_unref(urb.urb);
  // Cleared so that a second Release of the same entry does not drop a reference twice.
  urb.buffer = nullptr;
  urb.urb = nullptr;
}

void UsbfsDevice::SetNode(const std::string& fifoPath)
{
  std::lock_guard<std::recursive_mutex> lock(camera_.Mutex());
  node_ = std::make_unique<NodeSignal>(fifoPath);
  nodePath_ = fifoPath;
  // A later call replaces the node but keeps the thread that is already running.
  if (!timer_.joinable())
    timer_ = std::thread(&UsbfsDevice::RunTimer, this);
  // Transfers may be queued already, so the new node gets the current state at once.
  UpdateNodeLocked();
}

int UsbfsDevice::NodeDescriptor() const
{
  std::lock_guard<std::recursive_mutex> lock(camera_.Mutex());
  // Gives -1 until SetNode has created the node.
  return node_ ? node_->Descriptor() : -1;
}

void UsbfsDevice::StopTimer()
{
  {
    // Setting the flag under the mutex keeps the thread from missing it between its loop test and
    // its wait. The scope ends before the join because the thread needs this mutex to leave its
    // wait.
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerStop_ = true;
  }
  timerChanged_.notify_all();
  if (timer_.joinable())
    timer_.join();
}

void UsbfsDevice::RunTimer()
{
  std::unique_lock<std::mutex> lock(timerMutex_);
  while (!timerStop_) {
    // With no due time there is nothing to count down to, so the thread sleeps until
    // UpdateNodeLocked or StopTimer notifies it.
    if (!timerDue_) {
      timerChanged_.wait(lock);
      continue;
    }
    if (timerChanged_.wait_until(lock, *timerDue_) != std::cv_status::timeout)
      continue;
    // The due time may have been moved or cleared while the wait was taking the mutex back, so a
    // timeout alone does not prove that it has passed.
    if (!timerDue_ || *timerDue_ > std::chrono::steady_clock::now())
      continue;
    // Cleared before the update so that the same time does not fire again. The timer mutex is then
    // let go because UpdateNodeLocked takes it while the camera mutex is held.
    timerDue_.reset();
    lock.unlock();
    {
      std::lock_guard<std::recursive_mutex> cameraLock(camera_.Mutex());
      UpdateNodeLocked();
    }
    lock.lock();
  }
}

// Marks the node ready if a URB can be reaped now, and otherwise arms the timer for the earliest
// one. With URBs due in 5 ms and 20 ms the node is not ready and the timer is set to 5 ms. The
// caller must hold the camera mutex.
void UsbfsDevice::UpdateNodeLocked()
{
  if (!node_)
    return;
  // Once disconnected, a reap answers ENODEV whatever is left.
  const auto now = std::chrono::steady_clock::now();
  bool ready = disconnected_;
  std::optional<std::chrono::steady_clock::time_point> due;
  for (const Urb& urb : urbs_) {
    if (ready)
      break;
    const auto at = CompletesAtLocked(urb);
    // No time means that only a change of state can complete this URB, so whoever makes that
    // change has to call this method again.
    if (!at)
      continue;
    if (*at <= now)
      ready = true;
    else if (!due || *at < *due)
      due = at;
  }
  node_->Set(ready);
  {
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerDue_ = ready ? std::nullopt : due;
  }
  timerChanged_.notify_all();
}

int UsbfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
  return static_cast<UsbfsDevice*>(self)->HandleIoctl(client) ? TRUE : FALSE;
}

// Drops everything kept under the client pointer, since no reap or release will come from that
// client any more. Its interfaces become free for other clients.
void UsbfsDevice::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
  auto* device = static_cast<UsbfsDevice*>(self);
  std::lock_guard<std::recursive_mutex> lock(device->camera_.Mutex());
  for (auto it = device->urbs_.begin(); it != device->urbs_.end();) {
    if (it->client == client) {
      Release(*it);
      it = device->urbs_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = device->claims_.begin(); it != device->claims_.end();)
    it = it->second == client ? device->claims_.erase(it) : std::next(it);
  device->UpdateNodeLocked();
}

void UsbfsDevice::DisconnectLocked()
{
  disconnected_ = true;
  // URBs that were ready before keep their own status and their earlier place in the reap order.
  for (Urb& urb : urbs_)
    if (!urb.ready)
      MarkReady(urb, -ENODEV, 0);
  UpdateNodeLocked();
}

size_t UsbfsDevice::PendingCountLocked(uint8_t endpoint) const
{
  // Uses the same filter as CompleteInOrderLocked, so a count of 3 means that indices 0 to 2 are
  // usable there.
  return static_cast<size_t>(std::count_if(urbs_.begin(), urbs_.end(), [&](const Urb& urb) {
    return !urb.ready && urb.endpoint == endpoint && urb.type != USBDEVFS_URB_TYPE_CONTROL;
  }));
}

void UsbfsDevice::CompleteInOrderLocked(uint8_t endpoint, const std::vector<size_t>& order)
{
  // Indices refer to the pending URBs in submission order as they stood before any was completed.
  // With three pending, the order 2, 0, 1 lets the third one be reaped first. Indices out of range
  // or repeated are skipped.
  std::vector<Urb*> pending;
  for (Urb& urb : urbs_)
    if (!urb.ready && urb.endpoint == endpoint && urb.type != USBDEVFS_URB_TYPE_CONTROL)
      pending.push_back(&urb);
  for (size_t index : order)
    if (index < pending.size() && !pending[index]->ready)
      MarkReady(*pending[index], 0, 0);
  UpdateNodeLocked();
}

// Finishes the URBs that Discard left cancelled but not ready while cancellation was stuck.
void UsbfsDevice::CompleteCancelledLocked()
{
  for (Urb& urb : urbs_)
    if (urb.cancelled && !urb.ready)
      MarkReady(urb, -ENOENT, 0);
  UpdateNodeLocked();
}

void UsbfsDevice::MarkReady(Urb& urb, int status, size_t actual)
{
  urb.ready = true;
  urb.status = status;
  urb.actual = actual;
  // Reap picks the lowest number, so the order of calls to this method is the order of reaping.
  // The node is not touched here; callers update it once they have marked their URBs.
  urb.readySequence = ++sequence_;
}

bool UsbfsDevice::HandleIoctl(UMockdevIoctlClient* client)
{
  std::lock_guard<std::recursive_mutex> lock(camera_.Mutex());
  const bool handled = ServeIoctlLocked(client);
  UpdateNodeLocked();
  return handled;
}

bool UsbfsDevice::ServeIoctlLocked(UMockdevIoctlClient* client)
{
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (shutdown_)
    return false;
  // Reaps are served before the request count and the disconnect test, so they do not count
  // towards unplugging and finished URBs can still be collected after a disconnect. Both forms are
  // answered at once, without blocking.
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    Reap(client, arg);
    return true;
  }
  if (!disconnected_ && camera_.CountRequestLocked()) {
    camera_.SetUnplugged();
    ::unlink(nodePath_.c_str());
  }
  // Tested after the unplug step, so a request that brings about the disconnect gets ENODEV
  // itself.
  if (disconnected_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  // The size is encoded in the request number. Requests without an argument structure, such as a
  // discard, have size 0 and leave data null.
  const size_t size = _IOC_SIZE(request);
  GError* error = nullptr;
  UMockdevIoctlData* data = size > 0 ? umockdev_ioctl_data_resolve(arg, 0, size, &error) : nullptr;
  if (size > 0 && data == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  long result = 0;
  int errorNumber = 0;
  switch (request) {
  case USBDEVFS_GET_CAPABILITIES: {
    const uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
    std::memcpy(data->data, &caps, sizeof caps);
    break;
  }
  case USBDEVFS_CLAIMINTERFACE: {
    unsigned int number = 0;
    std::memcpy(&number, data->data, sizeof number);
    errorNumber = ClaimLocked(client, number);
    break;
  }
  case USBDEVFS_RELEASEINTERFACE: {
    unsigned int number = 0;
    std::memcpy(&number, data->data, sizeof number);
    auto claim = claims_.find(static_cast<uint8_t>(number));
    // Only the client that holds the claim can release it.
    if (claim == claims_.end() || claim->second != client) {
      result = -1;
      errorNumber = EINVAL;
    } else {
      claims_.erase(claim);
    }
    break;
  }
  case USBDEVFS_SETINTERFACE:
    break; // one alternate setting per interface: nothing changes
  case USBDEVFS_SETCONFIGURATION: {
    int value = 0;
    std::memcpy(&value, data->data, sizeof value);
    // Any claim blocks the change, including the caller's own. Otherwise 1 configures the device,
    // 0 and negative values unconfigure it, and 2 or more gives EINVAL.
    if (!claims_.empty()) {
      result = -1;
      errorNumber = EBUSY;
    } else if (value == 1 || value <= 0) {
      configured_ = value == 1;
      setConfiguration_(value == 1 ? 1 : 0);
    } else {
      result = -1;
      errorNumber = EINVAL;
    }
    break;
  }
  case USBDEVFS_CLEAR_HALT: {
    unsigned int endpoint = 0;
    std::memcpy(&endpoint, data->data, sizeof endpoint);
    camera_.ClearHaltLocked(static_cast<uint8_t>(endpoint));
    break;
  }
  case USBDEVFS_SUBMITURB:
    Submit(client, data);
    // This case returns early, so it drops the resolved reference itself instead of reaching the
    // common release at the end.
    g_object_unref(data);
    return true;
  case USBDEVFS_DISCARDURB:
    Discard(client, arg);
    return true;
  case USBDEVFS_RESET:
    break;
  case USBDEVFS_GETDRIVER:
    errorNumber = GetDriver(data);
    break;
  case USBDEVFS_DISCONNECT_CLAIM:
    errorNumber = DisconnectClaim(client, data);
    break;
  case USBDEVFS_IOCTL:
    errorNumber = DriverIoctl(data);
    break;
  default:
    errorNumber = ENOTTY;
    break;
  }
  // The helpers return a plain errno value; here it becomes the -1 result that goes with it.
  if (errorNumber != 0)
    result = -1;
  umockdev_ioctl_client_complete(client, result, errorNumber);
  if (data)
    g_object_unref(data);
  return true;
}

void UsbfsDevice::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* data)
{
  auto* request = reinterpret_cast<usbdevfs_urb*>(data->data);
  // An injected failure is used up before the request is checked, and nothing is queued.
  if (const int failure = camera_.TakeSubmitFailureLocked()) {
    umockdev_ioctl_client_complete(client, -1, failure);
    return;
  }
  if (request->buffer_length < 0 ||
      (request->type != USBDEVFS_URB_TYPE_BULK && request->type != USBDEVFS_URB_TYPE_INTERRUPT &&
       request->type != USBDEVFS_URB_TYPE_CONTROL)) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  if (request->type == USBDEVFS_URB_TYPE_CONTROL)
    camera_.CountEndpointZeroRequest();
  Urb urb;
  urb.client = client;
  urb.type = request->type;
  urb.endpoint = request->endpoint;
  urb.length = static_cast<size_t>(request->buffer_length);
  // A zero-length URB keeps a null buffer, which Progress and DueLocked both allow for.
  if (urb.length > 0) {
    GError* error = nullptr;
    urb.buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer), urb.length, &error);
    if (urb.buffer == nullptr) {
      g_clear_error(&error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
  }
  // The queue holds its own reference because the caller drops its one after Submit. Reap later
  // writes the result into this same structure.
  urb.urb = static_cast<UMockdevIoctlData*>(g_object_ref(data));
  urbs_.push_back(urb);
  // Progress has to mark the queued copy, not the local one.
  Urb& stored = urbs_.back();
  // OUT data is there now; IN data is handed over at reap time.
  const bool in = stored.type == USBDEVFS_URB_TYPE_CONTROL
                      ? (stored.buffer == nullptr || stored.length < 8 || (stored.buffer->data[0] & 0x80) != 0)
                      : (stored.endpoint & 0x80) != 0;
  // Control direction comes from the top bit of the first setup byte, other transfers use the
  // endpoint's: 0x81 is IN, 0x01 is OUT. A control URB with fewer than 8 bytes counts as IN and
  // waits for a reap.
  if (!in)
    Progress(stored);
  // Submission succeeds even if the transfer has already failed; that status is delivered by the
  // reap.
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Tries to complete one URB. If the camera has no answer yet the URB stays pending, and the
// client's next reap tries again. DueLocked predicts the outcome without side effects, so a change
// to the conditions here must be made there too.
void UsbfsDevice::Progress(Urb& urb)
{
  if (urb.ready || urb.cancelled || camera_.IsHeldLocked(urb.endpoint))
    return;
  uint8_t* bytes = urb.buffer ? urb.buffer->data : nullptr;
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    size_t actual = 0;
    switch (camera_.ServeControl(bytes, urb.length, &actual)) {
    case SimulatedCamera::ControlOutcome::Done: MarkReady(urb, 0, actual); break;
    case SimulatedCamera::ControlOutcome::Stall: MarkReady(urb, -EPIPE, 0); break;
    case SimulatedCamera::ControlOutcome::Wait: break;
    }
    return;
  }
  // The halt is tested first, so a stalled endpoint does not use up an injected transfer failure.
  if (camera_.IsHaltedLocked(urb.endpoint)) {
    MarkReady(urb, -EPIPE, 0);
    return;
  }
  if (const int status = camera_.TakeTransferFailureLocked(urb.endpoint)) {
    MarkReady(urb, status, 0);
    return;
  }
  if ((urb.endpoint & 0x80) == 0) {
    camera_.ServeOut(urb.endpoint, bytes, urb.length);
    MarkReady(urb, 0, urb.length);
    return;
  }
  size_t actual = 0;
  if (bytes != nullptr && camera_.ServeIn(urb.endpoint, bytes, urb.length, &actual))
    MarkReady(urb, 0, actual);
}

std::optional<std::chrono::steady_clock::time_point> UsbfsDevice::CompletesAtLocked(const Urb& urb) const
{
  std::optional<std::chrono::steady_clock::time_point> at = DueLocked(urb);
  // A reap delay can only postpone a known time: a URB due now with reaps held for 50 ms completes
  // in 50 ms. One without a due time stays without.
  if (const auto reapsFrom = camera_.ReapsWaitLocked(urb.endpoint))
    if (at)
      at = std::max(*at, *reapsFrom);
  return at;
}

bool UsbfsDevice::AnsweredLocked(const Urb& urb) const
{
  const auto due = DueLocked(urb);
  if (!due || *due > std::chrono::steady_clock::now())
    return false;
  // A bulk IN transfer is answered by what the camera has sent; a new stream
  // block is started only for a transfer that a reap asks to fill.
  const bool bulkIn = urb.type != USBDEVFS_URB_TYPE_CONTROL && (urb.endpoint & 0x80) != 0;
  // Control and OUT transfers count as answered once due. For bulk IN, a halt, an injected failure
  // or data already sent is required as well, so that a discard does not start a new block.
  return !bulkIn || camera_.IsHaltedLocked(urb.endpoint) || camera_.HasTransferFailureLocked(urb.endpoint) ||
         camera_.HasSentLocked(urb.endpoint);
}

std::optional<std::chrono::steady_clock::time_point> UsbfsDevice::DueLocked(const Urb& urb) const
{
  // The earliest possible time point, so it compares as past against any clock reading and loses
  // to any reap delay in CompletesAtLocked.
  const auto now = std::chrono::steady_clock::time_point::min();
  if (urb.ready)
    return now;
  if (urb.cancelled || camera_.IsHeldLocked(urb.endpoint))
    return std::nullopt;
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    if (camera_.IsEndpointZeroSilentLocked())
      return std::nullopt;
    return now;
  }
  if (camera_.IsHaltedLocked(urb.endpoint) || camera_.HasTransferFailureLocked(urb.endpoint) ||
      (urb.endpoint & 0x80) == 0)
    return now;
  // Progress cannot fill an IN transfer without a buffer, so reporting a time would mark the node
  // ready for a URB that no reap returns.
  if (urb.buffer == nullptr)
    return std::nullopt;
  return camera_.InDueLocked(urb.endpoint);
}

void UsbfsDevice::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
  const auto late = [this](const Urb& urb) { return camera_.ReapsWaitLocked(urb.endpoint).has_value(); };
  // All of this client's URBs are moved on before one is chosen, because completion order decides,
  // not queue position. URBs under a reap delay are left out of both passes.
  for (Urb& urb : urbs_)
    if (urb.client == client && !disconnected_ && !late(urb))
      Progress(urb);
  auto chosen = urbs_.end();
  for (auto it = urbs_.begin(); it != urbs_.end(); ++it)
    if (it->client == client && it->ready && !late(*it) &&
        (chosen == urbs_.end() || it->readySequence < chosen->readySequence))
      chosen = it;
  if (chosen == urbs_.end()) {
    // After a disconnect ENODEV appears only when no finished URB can be handed over; before it,
    // EAGAIN tells the client to try again.
    umockdev_ioctl_client_complete(client, -1, disconnected_ ? ENODEV : EAGAIN);
    return;
  }
  GError* error = nullptr;
  // Resolved before the URB is altered or removed, so after EFAULT it is still queued for another
  // reap.
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
  if (slot == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* request = reinterpret_cast<usbdevfs_urb*>(chosen->urb->data);
  request->status = chosen->status;
  request->actual_length = static_cast<int>(chosen->actual);
  request->error_count = 0;
  umockdev_ioctl_data_set_ptr(slot, 0, chosen->urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(slot);
  // Released only after the request is completed, since the answer refers to this URB's structure.
  Release(*chosen);
  urbs_.erase(chosen);
}

void UsbfsDevice::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
  // The argument is itself the client's address of the URB, compared with the address recorded at
  // submission. Starting from zero covers an argument shorter than a pointer.
  unsigned long address = 0;
  std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, static_cast<size_t>(arg->data_len)));
  for (Urb& urb : urbs_) {
    if (urb.client == client && urb.urb->client_addr == address) {
      // A host controller completes a transfer when the camera answers it,
      // whenever user space reaps: what the camera has answered is not
      // cancelled, and a reap hands it over.
      if (!urb.ready && !urb.cancelled && !disconnected_ && AnsweredLocked(urb))
        Progress(urb);
      // EINVAL tells the client that there was nothing left to cancel: the URB has finished and
      // awaits its reap, or was discarded before.
      if (urb.ready || urb.cancelled) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
      } else {
        urb.cancelled = true;
        // While cancellation is stuck the URB stays queued with no due time, until
        // CompleteCancelledLocked or a disconnect finishes it.
        if (!camera_.IsCancellationStuckLocked())
          MarkReady(urb, -ENOENT, 0);
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return;
    }
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

bool UsbfsDevice::HasInterfaceLocked(uint8_t number) const
{
  // An unconfigured device has no interfaces, whatever its descriptors list.
  return configured_ && interfaces_.count(number) != 0;
}

bool UsbfsDevice::HasDriverLocked(uint8_t number) const
{
  return HasInterfaceLocked(number) && (claims_.count(number) != 0 || camera_.IsInterfaceBusyLocked(number));
}

int UsbfsDevice::ClaimLocked(UMockdevIoctlClient* client, unsigned int number)
{
  // With a 64-bit unsigned long, numbers from 64 up are refused. This also keeps the casts below
  // from wrapping 256 round to 0.
  if (number >= kClaimableInterfaces)
    return EINVAL;
  const auto claim = claims_.find(static_cast<uint8_t>(number));
  // Claiming again is a success for the holder. This must come before the driver test, which would
  // see the client's own claim and answer EBUSY.
  if (claim != claims_.end() && claim->second == client)
    return 0;
  if (!HasInterfaceLocked(static_cast<uint8_t>(number)))
    return ENOENT;
  if (HasDriverLocked(static_cast<uint8_t>(number)))
    return EBUSY;
  claims_[static_cast<uint8_t>(number)] = client;
  return 0;
}

// As the kernel unbinds usbfs from an interface: whichever program held it
// loses its claim.
void UsbfsDevice::ReleaseDriverLocked(uint8_t number)
{
  claims_.erase(number);
  camera_.SetInterfaceBusy(number, false);
}

int UsbfsDevice::GetDriver(UMockdevIoctlData* data)
{
  usbdevfs_getdriver request;
  std::memcpy(&request, data->data, sizeof request);
  // The range is tested before the cast, as 256 would otherwise be taken for interface 0.
  if (request.interface > UINT8_MAX || !HasDriverLocked(static_cast<uint8_t>(request.interface)))
    return ENODATA;
  // Clears the whole name field, as the copy below fills just its first six bytes.
  std::memset(request.driver, 0, sizeof request.driver);
  std::strcpy(request.driver, "usbfs");
  std::memcpy(data->data, &request, sizeof request);
  return 0;
}

int UsbfsDevice::DisconnectClaim(UMockdevIoctlClient* client, UMockdevIoctlData* data)
{
  usbdevfs_disconnect_claim request;
  std::memcpy(&request, data->data, sizeof request);
  if (request.interface > UINT8_MAX || !HasInterfaceLocked(static_cast<uint8_t>(request.interface)))
    return EINVAL;
  const uint8_t number = static_cast<uint8_t>(request.interface);
  // A claim by the calling client counts as a driver too, so it is dropped and then taken again.
  // The driver name here is "usbfs": with that name, the EXCEPT_DRIVER flag gives EBUSY, while
  // IF_DRIVER lets the claim go ahead.
  if (HasDriverLocked(number)) {
    const bool named = strncmp(request.driver, "usbfs", sizeof request.driver) == 0;
    if ((request.flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0 && !named)
      return EBUSY;
    if ((request.flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0 && named)
      return EBUSY;
    ReleaseDriverLocked(number);
  }
  return ClaimLocked(client, number);
}

int UsbfsDevice::DriverIoctl(UMockdevIoctlData* data)
{
  usbdevfs_ioctl request;
  std::memcpy(&request, data->data, sizeof request);
  // Comes before the interface test, which also fails on an unconfigured device and would give
  // EINVAL instead.
  if (!configured_)
    return EHOSTUNREACH;
  if (request.ifno < 0 || request.ifno > UINT8_MAX || !HasInterfaceLocked(static_cast<uint8_t>(request.ifno)))
    return EINVAL;
  const uint8_t number = static_cast<uint8_t>(request.ifno);
  switch (request.ioctl_code) {
  case USBDEVFS_DISCONNECT:
    if (!HasDriverLocked(number))
      return ENODATA;
    ReleaseDriverLocked(number);
    return 0;
  case USBDEVFS_CONNECT:
    // No kernel driver would bind.
    return HasDriverLocked(number) ? EBUSY : 0;
  default:
    // usbfs takes no requests of its own through here.
    return ENOTTY;
  }
}

} // namespace u3vsim
