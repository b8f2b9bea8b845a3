/*
 * Opens a read-write temporary file with no name, in TMPDIR or else /tmp, so that its storage is
 * freed once the last descriptor closes.
 */
#include <UnnamedFile.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace host {

int unnamed_temporary_file(const char* prefix)
{
	const char* base = std::getenv("TMPDIR");
	std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
	int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (file >= 0)
		return file;
	// Without O_TMPFILE support, a named file unlinked at once serves the same purpose.
	std::string pattern = folder + "/" + prefix + "-XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	file = mkostemp(name.data(), O_CLOEXEC);
	if (file >= 0)
		unlink(name.data());
	return file;
}

}  // namespace host
