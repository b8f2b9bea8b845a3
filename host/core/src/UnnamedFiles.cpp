// Files without a name in the temporary folder.
#include <UnnamedFiles.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace host {

int unnamed_temporary_file(const char* use)
{
	const char* base = std::getenv("TMPDIR");
	std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
	int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (file >= 0)
		return file;
	// A file system that cannot make files without a name: a named one, its name removed at
	// once.
	std::string pattern = folder + "/addon-host-" + use + "-XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	file = mkostemp(name.data(), O_CLOEXEC);
	if (file >= 0)
		unlink(name.data());
	return file;
}

std::string contents_of(int file)
{
	std::string contents;
	char buffer[65536];
	ssize_t got;
	off_t offset = 0;
	while ((got = pread(file, buffer, sizeof(buffer), offset)) > 0) {
		contents.append(buffer, (size_t)got);
		offset += got;
	}
	return contents;
}

}  // namespace host
