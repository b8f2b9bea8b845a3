// Thread services that only the platform itself uses.
#ifndef PLATFORM_THREADS_PRIVATE_H
#define PLATFORM_THREADS_PRIVATE_H

namespace platform {

// Lets the calling spawned thread end without anyone waiting for it: its record is released
// and wait_for_thread on it fails from now on.
void detach_current_thread();

}  // namespace platform

#endif
