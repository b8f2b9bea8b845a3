// The set of loopers alive, so that a messenger never posts to a deleted looper.
#ifndef PLATFORM_LOOPER_REGISTRY_H
#define PLATFORM_LOOPER_REGISTRY_H

#include <functional>

class BLooper;

namespace platform {

void register_looper(BLooper* looper);
void unregister_looper(BLooper* looper);
// Runs `action` while `looper` is known to be alive and cannot be deleted; false when it is
// not alive.
bool with_live_looper(const BLooper* looper, const std::function<void(BLooper*)>& action);

}  // namespace platform

#endif
