#include <AddOnLoader.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

namespace host {

namespace {

const char* const kSharedObjectExtension = ".so";

// An add-on's references bind first to the libraries it was linked against (our runtime and
// platform), then to the program's: a program that loads the host may define classes of the
// same names (a paint program's own `Selection`) without a version, which the dynamic linker
// would otherwise take for ours, being loaded first. The sanitizers' runtimes refuse
// RTLD_DEEPBIND, and a sanitizer build runs in no foreign program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOST_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOST_SANITIZER_BUILD 1
#endif
#endif
#ifdef HOST_SANITIZER_BUILD
const int kOwnLibrariesFirst = 0;
#else
const int kOwnLibrariesFirst = RTLD_DEEPBIND;
#endif

std::string file_name_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
	size_t dot = file.rfind('.');
	return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Reads a label array, which must hold its NUL within its ADD_ON_LABEL_LENGTH bytes.
bool read_label(const char* array, std::string* label)
{
	const void* end = std::memchr(array, '\0', ADD_ON_LABEL_LENGTH);
	if (end == nullptr)
		return false;
	*label = std::string(array, static_cast<const char*>(end));
	return true;
}

// True when `address` lies in the shared object of `handle` itself, not in a library that
// it depends on (dlsym searches those too).
bool defined_in(void* handle, void* address)
{
	link_map* object = nullptr;
	if (dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr)
		return false;
	Dl_info info;
	link_map* owner = nullptr;
	if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
		return false;
	return owner == object;
}

bool known_category(int32 category)
{
	return category >= EDGE_FILTER_ADD_ON && category <= COLOR_ADD_ON;
}

}  // namespace

AddOn::~AddOn()
{
	if (fHandle != nullptr)
		dlclose(fHandle);
}

std::unique_ptr<Manipulator> AddOn::Instantiate(BBitmap* bitmap) const
{
	// The add-on releases host_info with the global operator delete, unread.
	void* hostInfo = ::operator new(sizeof(int32));
	return std::unique_ptr<Manipulator>(fInstantiate(bitmap, hostInfo));
}

std::unique_ptr<AddOn> load_add_on(const std::string& path, std::string* error)
{
	// dlopen searches the library path for a bare name; an add-on is always a file path.
	std::string filePath = path.find('/') == std::string::npos ? "./" + path : path;
	void* handle = dlopen(filePath.c_str(), RTLD_NOW | RTLD_LOCAL | kOwnLibrariesFirst);
	if (handle == nullptr) {
		const char* reason = dlerror();
		*error = "cannot load add-on " + path + ": "
			+ (reason != nullptr ? reason : "not a shared object");
		return nullptr;
	}

	std::unique_ptr<AddOn> addOn(new AddOn);
	addOn->fHandle = handle;
	addOn->fPath = path;
	addOn->fFileName = file_name_of(path);

	auto symbol = [&](const char* symbolName) -> void* {
		void* address = dlsym(handle, symbolName);
		if (address != nullptr && !defined_in(handle, address))
			address = nullptr;
		if (address == nullptr)
			*error = "add-on " + path + " does not export '" + symbolName + "'";
		return address;
	};
	const char* nameArray = static_cast<const char*>(symbol("name"));
	if (nameArray == nullptr)
		return nullptr;
	const char* helpArray = static_cast<const char*>(symbol("menu_help_string"));
	if (helpArray == nullptr)
		return nullptr;
	const int32* type = static_cast<const int32*>(symbol("add_on_type"));
	if (type == nullptr)
		return nullptr;
	const int32* version = static_cast<const int32*>(symbol("add_on_api_version"));
	if (version == nullptr)
		return nullptr;
	void* factory = symbol("instantiate_add_on");
	if (factory == nullptr)
		return nullptr;

	if (!read_label(nameArray, &addOn->fMenuLabel)) {
		*error = "add-on " + path + ": 'name' is not NUL-terminated within its "
			+ std::to_string(ADD_ON_LABEL_LENGTH) + " bytes";
		return nullptr;
	}
	if (!read_label(helpArray, &addOn->fHelpText)) {
		*error = "add-on " + path + ": 'menu_help_string' is not NUL-terminated within its "
			+ std::to_string(ADD_ON_LABEL_LENGTH) + " bytes";
		return nullptr;
	}
	if (*version != ADD_ON_API_VERSION) {
		*error = "add-on " + path + " has interface version " + std::to_string(*version)
			+ ", expected " + std::to_string(ADD_ON_API_VERSION);
		return nullptr;
	}
	if (!known_category(*type)) {
		*error = "add-on " + path + " has unknown category " + std::to_string(*type);
		return nullptr;
	}
	addOn->fCategory = *type;
	addOn->fInterfaceVersion = *version;
	addOn->fInstantiate = reinterpret_cast<instantiate_function>(factory);
	return addOn;
}

const char* category_name(int32 category)
{
	switch (category) {
		case EDGE_FILTER_ADD_ON:
			return "EDGE_FILTER_ADD_ON";
		case GEOMETRIC_ADD_ON:
			return "GEOMETRIC_ADD_ON";
		case GENERATOR_ADD_ON:
			return "GENERATOR_ADD_ON";
		case COLOR_ADD_ON:
			return "COLOR_ADD_ON";
		default:
			return "unknown";
	}
}

std::vector<std::string> list_add_on_files(const std::string& folder)
{
	std::vector<std::string> files;
	DIR* directory = opendir(folder.c_str());
	if (directory == nullptr)
		return files;
	size_t extensionLength = std::strlen(kSharedObjectExtension);
	while (dirent* entry = readdir(directory)) {
		std::string file = entry->d_name;
		if (file.size() > extensionLength
			&& file.compare(file.size() - extensionLength, extensionLength, kSharedObjectExtension)
				== 0) {
			files.push_back(folder + "/" + file);
		}
	}
	closedir(directory);
	std::sort(files.begin(), files.end());
	return files;
}

}  // namespace host
