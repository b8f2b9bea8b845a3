// Where each input of a batch writes its result: the output file names that the command line's
// batch and the Python module's `run_files` share.
#ifndef HOST_BATCH_FILES_H
#define HOST_BATCH_FILES_H

#include <string>
#include <vector>

namespace host {

// One input of a batch and the file its result goes to.
struct BatchFile {
	std::string input;
	std::string output;
};

// The result file of each input: DIR/<input's name without extension><suffix>.<extension>,
// the extension `format`'s when it is given, else the input's own (".png" when it has none).
std::vector<BatchFile> batch_files(const std::vector<std::string>& inputs,
	const std::string& folder, const std::string& suffix, const std::string& format);

// The last component of `path` (all of it when it has no '/').
std::string base_name(const std::string& path);

}  // namespace host

#endif
