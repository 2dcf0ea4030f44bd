// A wake-up signal: a pipe into which Raise writes one byte. However often it
// is raised before the waiter acknowledges, the pipe holds at most one byte,
// so the waiting thread wakes once.
//
// Raise may be called from any thread; Acknowledge and Clear by the waiting
// thread. Each signal serialises them with its own lock.
#pragma once

#include "Signaler.h"

#include <mutex>

namespace llk::gige {

class cSignal : public pSignaler
{
public:
    uint32_t ClassCode() const override { return 30; }
    const char* ClassName() const override { return "cSignal"; }

    // Autoreleased; null when the pipe cannot be made. With clearFlag, Clear
    // drains a pending wake-up.
    static cSignal* New(int32_t tag, bool clearFlag);

    // 0, or 1 when the byte could not be written (the next Raise tries again).
    int32_t Raise();
    void Acknowledge() override;
    // Drains a pending wake-up without waiting; only with the clear flag.
    void Clear();
    int Descriptor() const override { return readFd_; }
    bool IsRaised();

    uint32_t Init() override { return llk::kNotSupported; }
    ~cSignal() override;

protected:
    cSignal(int32_t tag, bool clearFlag) : pSignaler(tag, kSignalerSignal), clear_(clearFlag) {}

private:
    void ReadByte();
    std::mutex mutex_; // protects: raised_, the pipe's byte
    int readFd_ = -1;
    int writeFd_ = -1;
    bool clear_;
    bool raised_ = false;
};

} // namespace llk::gige
