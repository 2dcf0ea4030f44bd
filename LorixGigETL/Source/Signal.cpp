/*
 * Keeps a wake-up as one byte in a pipe: Raise writes the byte and sets the flag, Acknowledge and
 * Clear read it back and lower the flag. All of them work under one lock, so the flag and the pipe
 * change together.
 */
#include "Signal.h"

#include <fcntl.h>
#include <unistd.h>

namespace llk::gige {

cSignal* cSignal::New(int32_t tag, bool clearFlag)
{
    auto* s = new cSignal(tag, clearFlag);
    if (!s)
        return nullptr;
    int fds[2];
    // Non-blocking ends: a stray Acknowledge never blocks the agent.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        s->Release();
        return nullptr;
    }
    s->readFd_ = fds[0];
    s->writeFd_ = fds[1];
    s->Autorelease();
    return s;
}

cSignal::~cSignal()
{
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

int32_t cSignal::Raise()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (raised_)
        return 0;
    const char byte = 1;
    if (::write(writeFd_, &byte, 1) != 1)
        return 1;
    // Set only after the write has succeeded, so that a failed Raise does not block the next one.
    raised_ = true;
    return 0;
}

// Called with mutex_ held.
void cSignal::ReadByte()
{
    char byte;
    (void)!::read(readFd_, &byte, 1);
    raised_ = false;
}

void cSignal::Acknowledge()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReadByte();
}

void cSignal::Clear()
{
    if (!clear_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (raised_)
        ReadByte();
}

bool cSignal::IsRaised()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
}

} // namespace llk::gige
