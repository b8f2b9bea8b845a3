/*
 * Turns what a user typed into a loaded add-on, or throws an AddOnError that says why not. A
 * request that looks like a path is loaded directly; otherwise the folder's file names are
 * compared first, and only when none fits is each file loaded to compare its menu label and
 * manipulator name. What is gathered on that last pass also feeds the error message.
 */
#include <AddOnCatalog.h>
#include <HostErrors.h>
#include <MessageText.h>
#include <NearestChoice.h>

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
	// A bare ".so" is no path, since something must precede the suffix: "Blur.so" passes, ".so"
	// does not.
	return request.find('/') != std::string::npos
		|| (request.size() > 3 && request.compare(request.size() - 3, 3, ".so") == 0);
}

std::string join(const std::vector<std::string>& names)
{
	std::string list;
	for (const std::string& name : names)
		list += (list.empty() ? "" : ", ") + name;
	return list;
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
	// readlink writes no terminating zero, so the string is built from the returned length. A
	// program at /opt/x/host gives /opt/x/add-ons.
	ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (length <= 0)
		return "add-ons";
	std::string program(buffer, length);
	return program.substr(0, program.rfind('/')) + "/add-ons";
}

std::string manipulator_name(const AddOn& addOn)
{
	// A BRect includes its edges, so this is a bitmap of one pixel, enough to instantiate the
	// manipulator and ask its name.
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
		// Drops the three characters of ".so", so "/a/Blur.so" is compared as "Blur".
		base = base.substr(0, base.size() - 3);
		if (equal_in_all_but_case(base, request)) {
			std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
			if (addOn == nullptr)
				throw AddOnError(error);
			return addOn;
		}
	}
	// Not a file name: a menu label or a manipulator name, exactly, else in any letter case
	// where only one add-on has it.
	std::vector<std::string> names;
	std::vector<std::string> labels;
	std::vector<std::unique_ptr<AddOn>> matches;
	for (const std::string& file : files) {
		// A file that does not load is passed over here, whereas one chosen by file name above
		// throws its error.
		std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
		if (addOn == nullptr)
			continue;
		std::string name = manipulator_name(*addOn);
		// An exact match wins at once, even over matches in other letter case already collected.
		if (addOn->MenuLabel() == request || name == request)
			return addOn;
		names.push_back(lower_case(addOn->FileName()));
		labels.push_back(addOn->MenuLabel());
		if (equal_in_all_but_case(addOn->MenuLabel(), request)
			|| equal_in_all_but_case(name, request))
			matches.push_back(std::move(addOn));
	}
	if (matches.size() == 1)
		return std::move(matches[0]);
	if (matches.size() > 1) {
		std::vector<std::string> which;
		for (const auto& match : matches)
			which.push_back(lower_case(match->FileName()));
		throw AddOnError("several add-ons are named '" + shortened(request)
			+ "' in all but letter case: " + join(which) + "; give one of their file names");
	}
	std::vector<std::string> choices = names;
	choices.insert(choices.end(), labels.begin(), labels.end());
	std::string nearest = did_you_mean(request, choices);
	std::string message = "no add-on named '" + shortened(request) + "' in " + folder + nearest;
	// Stays empty when no file could be loaded, and then the list is left out.
	if (!names.empty())
		message += (nearest.empty() ? "; the add-ons are: " : " The add-ons are: ") + join(names);
	throw AddOnError(message);
}

}  // namespace host
