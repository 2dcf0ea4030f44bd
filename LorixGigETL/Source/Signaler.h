// Everything an agent thread can wait on: a file descriptor that becomes
// readable, with a tag chosen by the owner and a kind that picks the handler.
#pragma once

#include <cstdint>
#include <llk/Object.h>

namespace llk::gige {

enum SignalerKind : int32_t {
    kSignalerTimer = 0,
    kSignalerSignal = 1,
    kSignalerPort = 2,
};

class pSignaler : public llk::pObject
{
public:
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }
    SignalerKind Kind() const { return kind_; }

    // The descriptor to wait on for reading.
    virtual int Descriptor() const = 0;
    // Consumes a wake-up; called by the waiting thread after the descriptor
    // was reported readable.
    virtual void Acknowledge() {}

protected:
    pSignaler(int32_t tag, SignalerKind kind) : tag_(tag), kind_(kind) {}

private:
    int32_t tag_;
    SignalerKind kind_;
};

// A socket the agent waits on (kind port).
class pPort : public pSignaler
{
protected:
    explicit pPort(int32_t tag) : pSignaler(tag, kSignalerPort) {}
};

} // namespace llk::gige
