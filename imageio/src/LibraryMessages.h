// What a decoding library writes on standard error while it decodes (libjxl's failure trail,
// an AV1 decoder's complaints), caught instead of reaching the terminal, so that the reader can
// turn it into at most one line of its own under the file's name.
#ifndef IMAGEIO_LIBRARY_MESSAGES_H
#define IMAGEIO_LIBRARY_MESSAGES_H

#include <mutex>
#include <string>

namespace imageio {

// Standard error goes to a file without a name from construction until Finish or destruction.
// One at a time in the process: a second waits for the first. Lines that are not the library's
// (another thread's, written meanwhile) go on to standard error as they were. Where standard
// error cannot be redirected, nothing is caught and the library's words go where they always
// went.
class LibraryMessages {
public:
	// A line is the library's when it holds `marker` ("/jxl/" for libjxl's source paths), or
	// every line when `marker` is null.
	explicit LibraryMessages(const char* marker = nullptr);
	// Puts standard error back, as Finish does.
	~LibraryMessages();
	LibraryMessages(const LibraryMessages&) = delete;
	LibraryMessages& operator=(const LibraryMessages&) = delete;

	// Puts standard error back and returns the library's first message, as one line: its
	// source position ("./lib/jxl/dec_group.cc:772: ") and the library's own tags
	// ("JXL_FAILURE: ") left out, a final full stop dropped; "" when it wrote nothing.
	std::string Finish();

private:
	void Restore();

	const char* fMarker;
	std::unique_lock<std::mutex> fLock;
	int fSaved = -1;   // standard error as it was
	int fCaught = -1;  // where it goes meanwhile
};

}  // namespace imageio

#endif
