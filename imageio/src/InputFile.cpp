/*
 * Opens an image path, or standard input for "-", as a buffered C stream, and closes it with the
 * object if the object opened it. Directories and devices are refused, while regular files and
 * pipes pass. Failures to open are thrown as ImageError, worded by read_failure.
 */
#include <InputFile.h>

#include <OutputFile.h>
#include <ImageErrors.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imageio {

const char* const kStandardStream = "-";

namespace {

const size_t kReadBufferBytes = 64 * 1024;

void refuse_unreadable_kind(const std::string& path, mode_t mode)
{
	if (S_ISDIR(mode) || S_ISCHR(mode) || S_ISBLK(mode))
		throw ImageError(read_failure(path, std::string("it is ") + kind_of_file(mode)));
}

FILE* open_stream(const std::string& path)
{
	struct stat status;
	if (stat(path.c_str(), &status) != 0)
		throw ImageError(read_failure(path, std::strerror(errno)));
	refuse_unreadable_kind(path, status.st_mode);
	// The kind is checked before this too, since merely opening a device can have effects.
	int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
	if (descriptor < 0)
		throw ImageError(read_failure(path, std::strerror(errno)));
	try {
		// The path may have been replaced between stat and open.
		if (fstat(descriptor, &status) != 0)
			throw ImageError(read_failure(path, std::strerror(errno)));
		refuse_unreadable_kind(path, status.st_mode);
		FILE* file = fdopen(descriptor, "rb");
		if (file == nullptr)
			throw ImageError(read_failure(path, std::strerror(errno)));
		return file;
	} catch (...) {
		// Reached only while no FILE owns the descriptor; after fdopen succeeds, fclose closes it.
		close(descriptor);
		throw;
	}
}

}  // namespace

std::string read_failure(const std::string& path, const std::string& reason)
{
	return "cannot read " + path + ": " + reason;
}

InputFile::InputFile(const std::string& path)
{
	if (path == kStandardStream) {
		if (isatty(STDIN_FILENO))
			throw ImageError(read_failure("standard input", "it is a terminal, not an image"));
		fFile = stdin;
		fOwned = false;
	} else {
		fFile = open_stream(path);
	}
	// Must come before the first read: setvbuf is only valid on a stream not yet used.
	std::setvbuf(fFile, nullptr, _IOFBF, kReadBufferBytes);
}

InputFile::~InputFile()
{
	if (fOwned)
		std::fclose(fFile);
}

}  // namespace imageio
