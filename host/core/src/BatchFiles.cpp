// Output file names of a batch.
#include <BatchFiles.h>

#include <ImageCodecs.h>
#include <ImageFile.h>

namespace host {

namespace {

// The name without its extension, and the extension with its dot ("" when there is none).
void split_extension(const std::string& name, std::string* stem, std::string* extension)
{
	size_t dot = name.rfind('.');
	if (dot == std::string::npos || dot == 0) {
		*stem = name;
		extension->clear();
		return;
	}
	*stem = name.substr(0, dot);
	*extension = name.substr(dot);
}

}  // namespace

std::string base_name(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<BatchFile> batch_files(const std::vector<std::string>& inputs,
	const std::string& folder, const std::string& suffix, const std::string& format)
{
	std::vector<BatchFile> files;
	for (const std::string& input : inputs) {
		std::string stem, extension;
		split_extension(base_name(input), &stem, &extension);
		if (!format.empty())
			extension = "." + format;
		else if (!imageio::can_write(imageio::format_of_extension(extension)))
			extension = ".png";
		files.push_back({input, folder + "/" + stem + suffix + extension});
	}
	return files;
}

}  // namespace host
