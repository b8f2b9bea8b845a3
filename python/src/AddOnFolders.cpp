#include "AddOnFolders.h"

#include <AddOnCatalog.h>
#include <HostErrors.h>

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace pyhost {

namespace {

// From the module's folder (.../addon_host): an install puts the add-ons in
// <prefix>/lib/addon-host/add-ons and the module in <prefix>/lib/python3/dist-packages; a build
// puts the module in <build>/python and the add-ons in <build>/bin/add-ons.
const char* const kInstalledFolder = "/../../../addon-host/add-ons";
const char* const kBuiltFolder = "/../../bin/add-ons";

bool is_folder(const std::string& path)
{
	struct stat status;
	return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string folder_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The folder of this shared object, from the dynamic linker's own record of where it is.
std::string module_folder()
{
	Dl_info info;
	if (dladdr(reinterpret_cast<void*>(&module_folder), &info) == 0 || info.dli_fname == nullptr)
		return ".";
	char* resolved = realpath(info.dli_fname, nullptr);
	std::string path = resolved != nullptr ? resolved : info.dli_fname;
	std::free(resolved);
	return folder_of(path);
}

std::string own_add_on_folder()
{
	static const std::string folder = [] {
		std::string module = module_folder();
		for (const char* relative : {kInstalledFolder, kBuiltFolder}) {
			std::string candidate = module + relative;
			if (is_folder(candidate)) {
				char* resolved = realpath(candidate.c_str(), nullptr);
				std::string path = resolved != nullptr ? resolved : candidate;
				std::free(resolved);
				return path;
			}
		}
		return module + kInstalledFolder;
	}();
	return folder;
}

// Loaded add-ons, by path and by what a request found; never unloaded.
struct Loaded {
	std::mutex mutex;
	std::map<std::string, std::unique_ptr<host::AddOn>> byPath;
	std::map<std::string, std::string> errorByPath;
	std::map<std::string, const host::AddOn*> byRequest;
};

Loaded& loaded()
{
	// Never destroyed: add-ons may still run on other threads while the process ends.
	static Loaded* instance = new Loaded;
	return *instance;
}

// Keeps `addOn`, unless an add-on of its path is kept already; returns the one kept. Called
// with the lock held.
const host::AddOn* keep(std::unique_ptr<host::AddOn> addOn)
{
	auto& kept = loaded().byPath[addOn->Path()];
	if (kept == nullptr)
		kept = std::move(addOn);
	return kept.get();
}

}  // namespace

std::vector<std::string> add_on_folders(const std::string& given)
{
	return host::add_on_folders(given, own_add_on_folder());
}

const host::AddOn& find_add_on(const std::string& request, const std::vector<std::string>& folders)
{
	Loaded& cache = loaded();
	std::string key = request;
	for (const std::string& folder : folders)
		key += '\n' + folder;
	std::lock_guard<std::mutex> guard(cache.mutex);
	auto known = cache.byRequest.find(key);
	if (known != cache.byRequest.end())
		return *known->second;

	// The host's own search over the folders, in their order; found under the lock, so that
	// threads asking at once load it once.
	const host::AddOn* addOn = keep(host::find_add_on(request, folders));
	cache.byRequest[key] = addOn;
	return *addOn;
}

std::vector<ListedAddOn> list_add_ons(const std::vector<std::string>& folders)
{
	Loaded& cache = loaded();
	std::lock_guard<std::mutex> guard(cache.mutex);
	std::vector<ListedAddOn> listed;
	for (const std::string& path : host::list_add_on_files(folders)) {
		ListedAddOn entry;
		entry.path = path;
		auto kept = cache.byPath.find(path);
		if (kept != cache.byPath.end()) {
			entry.addOn = kept->second.get();
		} else if (cache.errorByPath.count(path) != 0) {
			entry.error = cache.errorByPath[path];
		} else {
			std::unique_ptr<host::AddOn> addOn = host::load_add_on(path, &entry.error);
			if (addOn != nullptr)
				entry.addOn = keep(std::move(addOn));
			else
				cache.errorByPath[path] = entry.error;
		}
		listed.push_back(entry);
	}
	return listed;
}

}  // namespace pyhost
