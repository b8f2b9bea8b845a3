// Last values as one text for gimp_set_data: the settings' lines, a NUL, the clicks' lines.
#include "LastValues.h"

#include <PaintRun.h>

#include <libgimp/gimp.h>

#include <vector>

namespace paint {

// Stores a run's settings and clicks as one block under the procedure's name, and later splits
// that block at its first NUL and parses both halves. Data that is absent, has no NUL or fails to
// parse gives empty inputs.
void keep_last_values(const std::string& procedure, const host::SessionInputs& inputs)
{
	std::string settings, clicks;
	run_text(inputs, &settings, &clicks);
	std::string data = settings + '\0' + clicks;
	gimp_set_data(procedure.c_str(), data.data(), data.size());
}

host::SessionInputs last_values(const std::string& procedure)
{
	gint size = gimp_get_data_size(procedure.c_str());
	if (size <= 0)
		return {};
	std::vector<char> data(size);
	gimp_get_data(procedure.c_str(), data.data());
	std::string text(data.begin(), data.end());
	// With settings "A=1" and clicks "2,3" the block is 7 bytes and splits at index 3.
	size_t separator = text.find('\0');
	if (separator == std::string::npos)
		return {};
	try {
		return parse_run_text(text.substr(0, separator), text.substr(separator + 1));
	} catch (const std::exception&) {
		return {};
	}
}

}  // namespace paint
