#include <AddOnCatalog.h>
#include <HostErrors.h>
#include <MessageText.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

std::string lower_case(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(),
		[](unsigned char c) { return (char)std::tolower(c); });
	return text;
}

bool looks_like_path(const std::string& request)
{
	return request.find('/') != std::string::npos
		|| (request.size() > 3 && request.compare(request.size() - 3, 3, ".so") == 0);
}

bool is_folder(const std::string& path)
{
	struct stat status;
	return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string default_add_on_folder()
{
	char buffer[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (length <= 0)
		return "add-ons";
	std::string program(buffer, length);
	return program.substr(0, program.rfind('/')) + "/add-ons";
}

std::string manipulator_name(const AddOn& addOn)
{
	BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(&probe);
	return manipulator != nullptr ? manipulator->ReturnName() : "";
}

std::unique_ptr<AddOn> find_add_on(const std::string& request, const std::string& folder)
{
	std::string error;
	if (looks_like_path(request)) {
		std::unique_ptr<AddOn> addOn = load_add_on(request, &error);
		if (addOn == nullptr)
			throw AddOnError(error);
		return addOn;
	}
	if (!is_folder(folder))
		throw AddOnError("add-on folder " + folder + " does not exist");

	std::vector<std::string> files = list_add_on_files(folder);
	for (const std::string& file : files) {
		std::string base = file.substr(file.rfind('/') + 1);
		base = base.substr(0, base.size() - 3);
		if (equal_in_all_but_case(base, request)) {
			std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
			if (addOn == nullptr)
				throw AddOnError(error);
			return addOn;
		}
	}
	std::string names;
	for (const std::string& file : files) {
		std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
		if (addOn == nullptr)
			continue;
		if (addOn->MenuLabel() == request || manipulator_name(*addOn) == request)
			return addOn;
		names += (names.empty() ? "" : ", ") + lower_case(addOn->FileName());
	}
	throw AddOnError("no add-on named '" + shortened(request) + "' in " + folder
		+ (names.empty() ? "" : " (choices: " + names + ")"));
}

}  // namespace host
