// The processor count a process may use: its affinity mask, then its control group's CPU
// quota, as the system's own tools count them. The mask is read on every call (one system
// call); the quota, from several files, once a second.
#include <PlatformTesting.h>
#include <Processors.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The control group quota is read from several files: it is kept for a while, and read again
// when it is older than this or the files were pointed elsewhere.
const std::chrono::milliseconds kQuotaLifetime(1000);

std::mutex sRootLock;  // guards the paths and the kept quota
std::string sCgroupRoot = "/sys/fs/cgroup";
std::string sCgroupList = "/proc/self/cgroup";
bool sQuotaKept = false;
int32 sKeptQuota = 0;
std::chrono::steady_clock::time_point sQuotaReadAt;

// The lock is held across fork, so that a child never finds it taken by a thread it does not
// have.
const int sForkHandlers = pthread_atfork([] { sRootLock.lock(); }, [] { sRootLock.unlock(); },
	[] { sRootLock.unlock(); });

// Processors in the calling thread's affinity mask; 0 when it cannot be read. The mask is
// grown until it holds every processor the kernel knows.
int32 affinity_count()
{
	for (int32 size = 1024; size <= (1 << 20); size *= 2) {
		cpu_set_t* set = CPU_ALLOC(size);
		if (set == nullptr)
			return 0;
		size_t bytes = CPU_ALLOC_SIZE(size);
		CPU_ZERO_S(bytes, set);
		int result = sched_getaffinity(0, bytes, set);
		int error = errno;
		int32 count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
		CPU_FREE(set);
		if (result == 0)
			return count;
		if (error != EINVAL)
			return 0;
	}
	return 0;
}

// The first line of `path`, or "" when it cannot be read.
std::string first_line(const std::string& path)
{
	std::ifstream file(path);
	std::string line;
	std::getline(file, line);
	return line;
}

// Processors allowed by a quota of `quota` per `period` (both microseconds), rounded up; 0 for
// no quota.
int32 quota_processors(double quota, double period)
{
	if (!(quota > 0) || !(period > 0))
		return 0;
	double count = std::ceil(quota / period);
	return count >= INT32_MAX ? 0 : std::max<int32>(1, (int32)count);
}

// The process's control group paths from /proc/self/cgroup: the v2 path ("0::/path") and the
// v1 path of the controller list holding "cpu".
void cgroup_paths(const std::string& list, std::string* unified, std::string* cpu)
{
	std::ifstream file(list);
	std::string line;
	while (std::getline(file, line)) {
		size_t first = line.find(':');
		size_t second = first == std::string::npos ? first : line.find(':', first + 1);
		if (second == std::string::npos)
			continue;
		std::string controllers = line.substr(first + 1, second - first - 1);
		std::string path = line.substr(second + 1);
		if (line.compare(0, first, "0") == 0 && controllers.empty()) {
			*unified = path;
			continue;
		}
		std::stringstream names(controllers);
		std::string name;
		while (std::getline(names, name, ',')) {
			if (name == "cpu")
				*cpu = path;
		}
	}
}

// The folders from `root` + `path` up to `root`, innermost first: a quota on any of them
// limits the process.
std::vector<std::string> folders_up(const std::string& root, std::string path)
{
	std::vector<std::string> folders;
	while (!path.empty() && path != "/") {
		folders.push_back(root + path);
		size_t slash = path.rfind('/');
		path = slash == std::string::npos ? std::string() : path.substr(0, slash);
	}
	folders.push_back(root);
	return folders;
}

// The smallest CPU quota, in processors, over the control groups that `list` names under
// `root`; 0 for none.
int32 read_quota(const std::string& root, const std::string& list)
{
	std::string unified, cpu;
	cgroup_paths(list, &unified, &cpu);
	int32 least = 0;
	auto take = [&least](int32 count) {
		if (count > 0)
			least = least == 0 ? count : std::min(least, count);
	};
	// cgroup v2: "max 100000" or "150000 100000".
	if (!unified.empty()) {
		for (const std::string& folder : folders_up(root, unified)) {
			std::istringstream fields(first_line(folder + "/cpu.max"));
			std::string quota;
			double period = 0;
			if (fields >> quota >> period && quota != "max")
				take(quota_processors(std::atof(quota.c_str()), period));
		}
	}
	// cgroup v1: a quota of -1 is none.
	if (!cpu.empty()) {
		for (const std::string& mount : {root + "/cpu", root + "/cpu,cpuacct"}) {
			for (const std::string& folder : folders_up(mount, cpu)) {
				std::string quota = first_line(folder + "/cpu.cfs_quota_us");
				std::string period = first_line(folder + "/cpu.cfs_period_us");
				if (!quota.empty() && !period.empty())
					take(quota_processors(std::atof(quota.c_str()), std::atof(period.c_str())));
			}
		}
	}
	return least;
}

// read_quota() of the process's control groups, as read at most kQuotaLifetime ago.
int32 quota_count()
{
	std::lock_guard<std::mutex> guard(sRootLock);
	std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
	if (!sQuotaKept || now - sQuotaReadAt >= kQuotaLifetime) {
		sKeptQuota = read_quota(sCgroupRoot, sCgroupList);
		sQuotaReadAt = now;
		sQuotaKept = true;
	}
	return sKeptQuota;
}

}  // namespace

int32 available_processors()
{
	int32 count = affinity_count();
	if (count <= 0)
		count = (int32)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
	int32 quota = quota_count();
	if (quota > 0)
		count = std::min(count, quota);
	return std::max<int32>(1, count);
}

void platform_set_cgroup_files(const char* root, const char* list)
{
	std::lock_guard<std::mutex> guard(sRootLock);
	sCgroupRoot = root != nullptr ? root : "/sys/fs/cgroup";
	sCgroupList = list != nullptr ? list : "/proc/self/cgroup";
	sQuotaKept = false;
}
