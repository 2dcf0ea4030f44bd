// Whether this host still controls an open camera, as the camera's device
// agent finds it: written on the device agent's thread, read by the interface
// agent (which lists a camera whose control is lost as missing) and by the
// stream agent (which sets the stream channel up again after control was
// taken back, and finds whether the camera then sends). Lock-free; shared by the device module, its agent and
// the interface's table entry while the device is open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace gige {

class ControlState
{
public:
    // The camera gives this host nothing: control is lost, or a stream found
    // its channel silent after it was set up again following a take-back.
    bool Lost() const { return ControlLost() || silent_.load(std::memory_order_acquire); }
    // Control is lost as the device agent found it, or a stream read its
    // channel back set up for another destination (only a controller sets it).
    bool ControlLost() const { return lost_.load(std::memory_order_acquire) || TakenElsewhere(); }
    bool TakenElsewhere() const { return elsewhere_.load(std::memory_order_acquire); }
    void SetLost(bool lost) { lost_.store(lost, std::memory_order_release); }
    void SetChannelSilent(bool silent) { silent_.store(silent, std::memory_order_release); }
    // The camera's last answer before it last went silent (never: the clock's epoch).
    std::chrono::steady_clock::time_point QuietSince() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(quietSince_.load(std::memory_order_acquire)));
    }
    void NoteQuiet(std::chrono::steady_clock::time_point since)
    {
        quietSince_.store(since.time_since_epoch().count(), std::memory_order_release);
    }
    void NoteTakenElsewhere() { elsewhere_.store(true, std::memory_order_release); }
    // Counts the take-backs: a new count tells that the camera may have
    // dropped its stream set-up with its controller (a silent channel is
    // then found anew).
    uint32_t Regained() const { return regained_.load(std::memory_order_acquire); }
    void NoteRegained()
    {
        silent_.store(false, std::memory_order_release);
        elsewhere_.store(false, std::memory_order_release);
        regained_.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    std::atomic<bool> lost_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> elsewhere_{false};
    std::atomic<uint32_t> regained_{0};
    std::atomic<std::chrono::steady_clock::rep> quietSince_{0};
};

using SharedControlState = std::shared_ptr<ControlState>;

} // namespace gige
