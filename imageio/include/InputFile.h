// An image file open for reading as a stream: a regular file, a FIFO, standard input ("-"), or
// anything else that open accepts but a folder or a device, which are refused before they are
// opened (a device can be endless, or act on being opened).
#ifndef IMAGEIO_INPUT_FILE_H
#define IMAGEIO_INPUT_FILE_H

#include <cstdio>
#include <string>

namespace imageio {

// The name that stands for standard input as INPUT and for standard output as OUTPUT.
extern const char* const kStandardStream;

class InputFile {
public:
	// Opens `path`, or takes standard input for "-" (refused when it is a terminal). Throws
	// ImageError saying why it cannot be read.
	explicit InputFile(const std::string& path);
	// Closes the file; standard input is left open.
	~InputFile();
	InputFile(const InputFile&) = delete;
	InputFile& operator=(const InputFile&) = delete;

	FILE* File() const { return fFile; }

private:
	FILE* fFile = nullptr;
	bool fOwned = true;
};

// "cannot read PATH: REASON".
std::string read_failure(const std::string& path, const std::string& reason);

}  // namespace imageio

#endif
