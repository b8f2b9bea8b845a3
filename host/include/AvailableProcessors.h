// How many processors this process may run on, for the number of files a batch runs at once.
#ifndef HOST_AVAILABLE_PROCESSORS_H
#define HOST_AVAILABLE_PROCESSORS_H

namespace host {

// The processors of this process's affinity mask (taskset, a job scheduler), fewer where the
// cgroup's CPU limit (cpu.max) allows less, as `nproc` counts them; at least 1.
int available_processors();

}  // namespace host

#endif
