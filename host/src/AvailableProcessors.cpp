#include <AvailableProcessors.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace host {

namespace {

// The processors the cgroup v2 CPU limit allows, rounded up; 0 when there is no limit.
int cgroup_processors()
{
	std::ifstream limit("/sys/fs/cgroup/cpu.max");
	std::string quota;
	long long period = 0;
	if (!(limit >> quota >> period) || quota == "max" || period <= 0)
		return 0;
	long long microseconds = std::atoll(quota.c_str());
	if (microseconds <= 0)
		return 0;
	return (int)std::max(1LL, (microseconds + period - 1) / period);
}

}  // namespace

int available_processors()
{
	int count = 0;
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		count = CPU_COUNT(&set);
	if (count <= 0)
		count = (int)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
	int limit = cgroup_processors();
	return limit > 0 ? std::min(count, limit) : count;
}

}  // namespace host
