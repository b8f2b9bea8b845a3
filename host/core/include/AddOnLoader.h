// Opens an add-on's shared object, reads its five exported symbols and checks them before
// anything in it is called.
#ifndef HOST_ADD_ON_LOADER_H
#define HOST_ADD_ON_LOADER_H

#include <Manipulator.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

typedef Manipulator* (*instantiate_function)(BBitmap* bitmap, void* host_info);

// A loaded add-on. The shared object stays open for the object's lifetime; every manipulator
// it made must be deleted before it goes.
class AddOn {
public:
	~AddOn();
	AddOn(const AddOn&) = delete;
	AddOn& operator=(const AddOn&) = delete;

	const std::string& Path() const { return fPath; }
	// File name without folder and extension: "Grayscale" for ".../Grayscale.so".
	const std::string& FileName() const { return fFileName; }
	const std::string& MenuLabel() const { return fMenuLabel; }
	const std::string& HelpText() const { return fHelpText; }
	int32 Category() const { return fCategory; }
	int32 InterfaceVersion() const { return fInterfaceVersion; }

	// A new manipulator for `bitmap`, owned by the caller.
	std::unique_ptr<Manipulator> Instantiate(BBitmap* bitmap) const;

private:
	friend std::unique_ptr<AddOn> load_add_on(const std::string& path, std::string* error);
	AddOn() = default;

	void* fHandle = nullptr;
	std::string fPath;
	std::string fFileName;
	std::string fMenuLabel;
	std::string fHelpText;
	int32 fCategory = 0;
	int32 fInterfaceVersion = 0;
	instantiate_function fInstantiate = nullptr;
};

// Loads the add-on at `path` with local symbols. On failure returns NULL and stores in
// `error` what was wrong (not a shared object, a missing symbol, an unterminated label, a
// wrong interface version, an unknown category).
std::unique_ptr<AddOn> load_add_on(const std::string& path, std::string* error);

// The name of a category code ("COLOR_ADD_ON"), or "unknown".
const char* category_name(int32 category);

// The shared objects in `folder`, sorted by file name.
std::vector<std::string> list_add_on_files(const std::string& folder);

}  // namespace host

#endif
