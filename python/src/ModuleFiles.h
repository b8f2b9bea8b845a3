// Image files through the host's codecs: read and write on arrays, and the whole of one
// file's run (read, run, write) for the cluster's tasks, as a batch of the command line runs
// a file.
#ifndef PYHOST_MODULE_FILES_H
#define PYHOST_MODULE_FILES_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pyhost {

// addon_host.read: (array, info) of the image at `path`; damage the decoder read past is an
// ImageWarning a line, or with `strict` an OSError.
pybind11::tuple read_file(const pybind11::object& path, bool strict,
	const pybind11::object& channels);

// addon_host.write: `image` written in the format of the path's extension, complete or not
// at all.
void write_file(const pybind11::object& path, const pybind11::object& image,
	const pybind11::object& info, const pybind11::object& quality,
	const pybind11::object& channels);

// What one file's run is asked, as the cluster's task hands it over.
struct FileRun {
	std::string addon;
	std::string source;
	std::string target;
	pybind11::object settings;
	pybind11::object clicks;
	pybind11::object selection;  // a mask file's path, or None
	bool preview = false;
	bool rough = false;
	pybind11::object quality;  // None, or 1 to 100 as write takes it
	std::string addonsFolder;
	bool strict = false;
	bool replace = false;  // an existing target may be replaced
};

// Reads the source, runs the add-on on it and writes the target with the source's profile and
// metadata, as `addon-host run` does. Returns the lines the command line would print about it
// (damage read past, what the writer changed). Raises as addon_host.run and write do; an
// existing target that may not be replaced is an OSError.
std::vector<std::string> run_file(const FileRun& run);

}  // namespace pyhost

#endif
