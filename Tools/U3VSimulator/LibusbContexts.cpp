/*
 * Interposes libusb_init and libusb_exit to keep a table of live contexts, each tagged with the
 * owner set at the time it started. Both wrappers forward to the real function and then update the
 * table under one mutex. An exit also wakes WaitForContextsOf, which rescans the table for its
 * owner.
 */
#include "LibusbContexts.h"

#include <libusb.h>

#include <dlfcn.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace u3vsim {

namespace {

struct Contexts {
  std::mutex mutex; // protects: the two below
  const void* owner = nullptr;
  // Every live context, with its owner. libusb_init(nullptr) counts the
  // default context once per call, as libusb does.
  std::multimap<libusb_context*, const void*> live;
  std::condition_variable changed;
};

Contexts& LiveContexts()
{
  static Contexts contexts;
  return contexts;
}

template <class Function> Function NextDefinition(const char* name)
{
  // RTLD_NEXT skips this program's own definition; calling the function by name would recurse into
  // the wrapper.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void SetContextOwner(const void* owner)
{
  Contexts& contexts = LiveContexts();
  std::lock_guard<std::mutex> lock(contexts.mutex);
  contexts.owner = owner;
}

const void* ContextOwner()
{
  Contexts& contexts = LiveContexts();
  std::lock_guard<std::mutex> lock(contexts.mutex);
  return contexts.owner;
}

bool WaitForContextsOf(const void* owner, std::chrono::milliseconds bound)
{
  Contexts& contexts = LiveContexts();
  std::unique_lock<std::mutex> lock(contexts.mutex);
  return contexts.changed.wait_for(lock, bound, [&] {
    for (const auto& entry : contexts.live)
      if (entry.second == owner)
        return false;
    return true;
  });
}

} // namespace u3vsim

extern "C" int libusb_init(libusb_context** context)
{
  using Init = int (*)(libusb_context**);
  static const Init next = u3vsim::NextDefinition<Init>("libusb_init");
  const int result = next(context);
  if (result == 0) {
    u3vsim::Contexts& contexts = u3vsim::LiveContexts();
    std::lock_guard<std::mutex> lock(contexts.mutex);
    // Recorded only on success, when libusb has filled in *context; the default context is stored
    // under a null key.
    contexts.live.emplace(context != nullptr ? *context : nullptr, contexts.owner);
  }
  return result;
}

extern "C" void libusb_exit(libusb_context* context)
{
  using Exit = void (*)(libusb_context*);
  static const Exit next = u3vsim::NextDefinition<Exit>("libusb_exit");
  // The real exit runs first and without the lock, so a waiter sees the context gone only once
  // libusb has finished with it.
  next(context);
  u3vsim::Contexts& contexts = u3vsim::LiveContexts();
  {
    std::lock_guard<std::mutex> lock(contexts.mutex);
    // Erases a single entry: after two libusb_init(nullptr) calls, one exit leaves the other still
    // counted.
    const auto entry = contexts.live.find(context);
    if (entry != contexts.live.end())
      contexts.live.erase(entry);
  }
  contexts.changed.notify_all();
}
