#include "NodeSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace u3vsim {

namespace {

// Whole pages: a pipe counts its buffer in page slots, and a slot read empty
// is a slot free.
constexpr size_t kPage = 4096;

} // namespace

NodeSignal::NodeSignal(const std::string& fifoPath)
    : fd_(::open(fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
{
  if (fd_ < 0)
    throw std::runtime_error("could not open the device node " + fifoPath + ": " + std::strerror(errno));
  Fill();
}

NodeSignal::~NodeSignal()
{
  ::close(fd_);
}

void NodeSignal::Set(bool ready)
{
  if (ready == ready_)
    return;
  if (ready) {
    char page[kPage];
    ssize_t n;
    do
      n = ::read(fd_, page, sizeof page);
    while (n < 0 && errno == EINTR);
  } else {
    Fill();
  }
  ready_ = ready;
}

void NodeSignal::Fill()
{
  static const char page[kPage] = {};
  const int capacity = ::fcntl(fd_, F_GETPIPE_SZ);
  // One write more than the slots there are; stops at the first refusal.
  const int bound = (capacity > 0 ? capacity / static_cast<int>(kPage) : 16) + 1;
  for (int i = 0; i < bound; ++i) {
    const ssize_t n = ::write(fd_, page, sizeof page);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
  }
}

} // namespace u3vsim
