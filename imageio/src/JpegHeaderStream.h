// A stream a JPEG encoder writes to whose header alone (its markers from SOI to the end of the
// start-of-scan segment) is held and handed to an editor, the metadata embedder; the edited
// header goes to the file, and the entropy-coded data after it passes straight through. So the
// metadata goes into a file without its whole data being held, copied and copied again.
#ifndef IMAGEIO_JPEG_HEADER_STREAM_H
#define IMAGEIO_JPEG_HEADER_STREAM_H

#include <SupportDefs.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace imageio {

class JpegHeaderStream {
public:
	// Takes the header as a JPEG file of its own (the header and an end marker) and gives it
	// back edited, ending in an end marker too; it may throw.
	typedef std::function<std::vector<uint8>(const std::vector<uint8>&)> Editor;

	// Writes to `file`, which stays open and is not flushed.
	JpegHeaderStream(FILE* file, Editor editor);
	~JpegHeaderStream();
	JpegHeaderStream(const JpegHeaderStream&) = delete;
	JpegHeaderStream& operator=(const JpegHeaderStream&) = delete;

	// Where the encoder writes.
	FILE* Stream() const { return fStream; }

	// Ends the stream: what it still holds is written (a file whose header never ended is
	// edited whole). Throws the editor's exception, or an ImageError naming `what` when the
	// file cannot be written.
	void Finish(const std::string& what);

private:
	static ssize_t Write(void* cookie, const char* bytes, size_t size);
	bool _Take(const uint8* bytes, size_t size);
	bool _Put(const uint8* bytes, size_t size);

	FILE* fFile;
	Editor fEditor;
	FILE* fStream = nullptr;
	std::vector<uint8> fHeader;  // held while the header has not ended
	size_t fParsed = 0;          // where the next marker of fHeader starts
	bool fPassing = false;       // the header is written; the rest passes through
	bool fFailed = false;
	std::exception_ptr fError;  // the editor's, thrown by Finish
};

}  // namespace imageio

#endif
