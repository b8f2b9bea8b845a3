// The JPEG header stream: the markers are followed as they arrive, up to the end of the
// start-of-scan segment, where the header is edited and the data starts to pass through.
#include "JpegHeaderStream.h"

#include <ImageErrors.h>

#include <cerrno>
#include <cstring>

namespace imageio {

namespace {

const uint8 kMarkerPrefix = 0xFF;
const uint8 kStartOfImage = 0xD8;
const uint8 kEndOfImage = 0xD9;
const uint8 kStartOfScan = 0xDA;
const size_t kMarkerBytes = 2;
const size_t kSegmentHead = 4;  // a marker and its 16-bit length

}  // namespace

JpegHeaderStream::JpegHeaderStream(FILE* file, Editor editor)
	: fFile(file),
	  fEditor(std::move(editor))
{
	cookie_io_functions_t functions = {};
	functions.write = &JpegHeaderStream::Write;
	fStream = fopencookie(this, "wb", functions);
	if (fStream == nullptr)
		throw ImageError("out of memory");
}

JpegHeaderStream::~JpegHeaderStream()
{
	// Unfinished (the encoder failed): what the stream still buffers is dropped.
	fFailed = true;
	std::fclose(fStream);
}

void JpegHeaderStream::Finish(const std::string& what)
{
	if (std::fflush(fStream) != 0)
		fFailed = true;
	if (!fFailed && !fPassing) {
		// No start of scan was found: the whole file is the editor's.
		std::vector<uint8> whole;
		whole.swap(fHeader);
		try {
			std::vector<uint8> edited = fEditor(whole);
			fFailed = !_Put(edited.data(), edited.size());
		} catch (...) {
			fError = std::current_exception();
		}
		fPassing = true;
	}
	if (fError)
		std::rethrow_exception(fError);
	if (fFailed)
		throw ImageError("cannot write " + what + ": " + std::strerror(errno != 0 ? errno : EIO));
}

ssize_t JpegHeaderStream::Write(void* cookie, const char* bytes, size_t size)
{
	JpegHeaderStream* self = static_cast<JpegHeaderStream*>(cookie);
	if (self->fFailed || self->fError)
		return -1;
	bool written = false;
	try {
		written = self->_Take(reinterpret_cast<const uint8*>(bytes), size);
	} catch (...) {
		// Exceptions do not cross the C library; Finish throws it.
		self->fError = std::current_exception();
		return -1;
	}
	if (!written) {
		self->fFailed = true;
		return -1;
	}
	return (ssize_t)size;
}

// Holds `bytes` while the header lasts and passes what follows it through; false when the
// file cannot be written.
bool JpegHeaderStream::_Take(const uint8* bytes, size_t size)
{
	if (fPassing)
		return _Put(bytes, size);
	fHeader.insert(fHeader.end(), bytes, bytes + size);
	if (fParsed == 0) {
		if (fHeader.size() < kMarkerBytes)
			return true;
		if (fHeader[0] != kMarkerPrefix || fHeader[1] != kStartOfImage)
			fParsed = SIZE_MAX;  // not a JPEG as expected: held whole for Finish
		else
			fParsed = kMarkerBytes;
	}
	while (fParsed != SIZE_MAX && fParsed + kSegmentHead <= fHeader.size()) {
		const uint8* segment = fHeader.data() + fParsed;
		size_t length = (size_t)segment[2] << 8 | segment[3];
		if (segment[0] != kMarkerPrefix || length < 2) {
			fParsed = SIZE_MAX;
			break;
		}
		size_t end = fParsed + kMarkerBytes + length;
		if (end > fHeader.size())
			break;
		fParsed = end;
		if (segment[1] != kStartOfScan)
			continue;
		std::vector<uint8> header(fHeader.begin(), fHeader.begin() + end);
		header.push_back(kMarkerPrefix);
		header.push_back(kEndOfImage);
		std::vector<uint8> rest(fHeader.begin() + end, fHeader.end());
		std::vector<uint8>().swap(fHeader);
		fPassing = true;
		std::vector<uint8> edited = fEditor(header);
		// The editor's header ends in its end marker, which the data and its own end follow.
		if (edited.size() < kMarkerBytes || edited[edited.size() - 2] != kMarkerPrefix
			|| edited.back() != kEndOfImage)
			throw ImageError("the edited JPEG header has no end marker");
		return _Put(edited.data(), edited.size() - kMarkerBytes) && _Put(rest.data(), rest.size());
	}
	return true;
}

bool JpegHeaderStream::_Put(const uint8* bytes, size_t size)
{
	return size == 0 || std::fwrite(bytes, 1, size, fFile) == size;
}

}  // namespace imageio
