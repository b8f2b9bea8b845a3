// How many processors this process may use, for callers that size their own thread pools or
// process counts (the host's --jobs 0). Add-ons read the same count from get_system_info().
#ifndef _PROCESSORS_H
#define _PROCESSORS_H

#include <SupportDefs.h>

extern "C" {

// The processors the calling thread may run on (its affinity mask), further limited by a CPU
// quota of its control group (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us / cpu.cfs_period_us)
// where one is set, rounded up to whole processors; the quota is read again once it is a
// second old. At least 1. Ignores the test override of
// platform_set_cpu_count().
_EXPORT int32 available_processors();
}

#endif
