/*
 * Turns what a user typed into a loaded add-on. The folders searched are one chosen folder, or the
 * environment variable's list followed by the caller's own folder; their files are merged so that
 * an earlier folder hides a same-named file in a later one. find_add_on tries a path, then a file
 * name in any letter case, and only then loads file after file to compare labels and manipulator
 * names. Failures are thrown as AddOnError.
 */
#include <AddOnCatalog.h>
#include <HostErrors.h>
#include <MessageText.h>
#include <NearestChoice.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

std::string lower_case(std::string text)
{
	// tolower is undefined for negative values, so each byte passes through unsigned char first.
	std::transform(text.begin(), text.end(), text.begin(),
		[](unsigned char c) { return (char)std::tolower(c); });
	return text;
}

bool looks_like_path(const std::string& request)
{
	// The size test keeps a bare ".so" a name, while "blur.so" and "./blur" count as paths.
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

const char* const kAddOnPathVariable = "ADDON_HOST_ADDONS";

std::string default_add_on_folder()
{
	char buffer[PATH_MAX];
	// readlink writes no terminating NUL, so the string is built from the returned length.
	ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (length <= 0)
		return "add-ons";
	std::string program(buffer, length);
	std::string programFolder = program.substr(0, program.rfind('/'));
	// For /opt/x/bin/addon-host this tries /opt/x/bin/add-ons, then falls back to
	// /opt/x/lib/addon-host/add-ons without checking that it exists.
	std::string beside = programFolder + "/add-ons";
	if (is_folder(beside))
		return beside;
	// Installed: <prefix>/bin/addon-host and <prefix>/lib/addon-host/add-ons.
	std::string prefix = programFolder.substr(0, programFolder.rfind('/'));
	return prefix + "/lib/addon-host/add-ons";
}

std::vector<std::string> add_on_folders(const std::string& chosen, const std::string& own)
{
	if (!chosen.empty())
		return {chosen};
	std::vector<std::string> folders;
	if (const char* path = std::getenv(kAddOnPathVariable)) {
		std::string list = path;
		size_t start = 0;
		// Empty entries are skipped: "/a::/b" gives /a and /b. After the last entry start becomes
		// size + 1, which ends the loop.
		while (start <= list.size()) {
			size_t end = list.find(':', start);
			if (end == std::string::npos)
				end = list.size();
			if (end > start)
				folders.push_back(list.substr(start, end - start));
			start = end + 1;
		}
	}
	folders.push_back(own);
	return folders;
}

std::vector<std::string> list_add_on_files(const std::vector<std::string>& folders)
{
	std::vector<std::string> files;
	std::set<std::string> names;
	for (const std::string& folder : folders) {
		for (const std::string& file : list_add_on_files(folder)) {
			if (names.insert(file.substr(file.rfind('/') + 1)).second)
				files.push_back(file);
		}
	}
	return files;
}

std::string folders_text(const std::vector<std::string>& folders)
{
	std::string text;
	for (size_t i = 0; i < folders.size(); i++) {
		if (i > 0)
			text += i + 1 == folders.size() ? " and " : ", ";
		text += folders[i];
	}
	return text;
}

std::string manipulator_name(const AddOn& addOn)
{
	// A rectangle from 0 to 0 includes its edge, so the probe is one pixel. Declared before the
	// manipulator, it also outlives it.
	BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(&probe);
	return manipulator != nullptr ? manipulator->ReturnName() : "";
}

std::unique_ptr<AddOn> find_add_on(const std::string& request, const std::string& folder)
{
	return find_add_on(request, std::vector<std::string>{folder});
}

std::unique_ptr<AddOn> find_add_on(const std::string& request,
	const std::vector<std::string>& folders)
{
	std::string error;
	if (looks_like_path(request)) {
		std::unique_ptr<AddOn> addOn = load_add_on(request, &error);
		if (addOn == nullptr)
			throw AddOnError(error);
		return addOn;
	}
	// One existing folder is enough, since a folder that cannot be opened simply lists no files.
	if (std::none_of(folders.begin(), folders.end(), is_folder)) {
		throw AddOnError(std::string(folders.size() == 1 ? "add-on folder " : "add-on folders ")
			+ folders_text(folders) + (folders.size() == 1 ? " does not exist" : " do not exist"));
	}

	std::vector<std::string> files = list_add_on_files(folders);
	for (const std::string& file : files) {
		std::string base = file.substr(file.rfind('/') + 1);
		// Each listed file name is longer than ".so" and ends in it, so cutting three characters
		// stays in range.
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
		std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
		// An add-on that fails to load is passed over, so one broken file cannot block the search
		// for another; it is also absent from the choices in the message.
		if (addOn == nullptr)
			continue;
		std::string name = manipulator_name(*addOn);
		// An exact match wins at once, even when earlier add-ons matched in another letter case.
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
	std::string message =
		"no add-on named '" + shortened(request) + "' in " + folders_text(folders) + nearest;
	if (!names.empty())
		message += (nearest.empty() ? "; the add-ons are: " : " The add-ons are: ") + join(names);
	throw AddOnError(message);
}

}  // namespace host
