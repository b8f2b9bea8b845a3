// A HEIF or AVIF stream read for libheif through its reader interface, whole top-level boxes at a
// time and only as far as libheif asks: the file ends, as far as libheif sees, at the first
// top-level box of no HEIF type (a tail after the image is never read), and a box that would
// take the file beyond `limit` bytes is refused. Works on streams that cannot seek (a pipe).
#ifndef IMAGEIO_HEIF_BOX_READER_H
#define IMAGEIO_HEIF_BOX_READER_H

#include <SupportDefs.h>

#include <libheif/heif.h>

#include <cstdio>
#include <string>
#include <vector>

namespace imageio {

class HeifBoxReader {
public:
	HeifBoxReader(FILE* file, size_t limit);

	// The reader to hand to heif_context_read_from_reader with this object as its user data.
	static const heif_reader* Reader();

	// Throws the ImageError that ended the reading early (a read error, a box beyond the
	// limit), if any; call after each libheif call that read through this object.
	void CheckFailure(const std::string& what) const;

private:
	static int64_t Position(void* self);
	static int Read(void* data, size_t size, void* self);
	static int Seek(int64_t position, void* self);
	static heif_reader_grow_status WaitForSize(int64_t size, void* self);

	// Reads whole boxes until `size` bytes are held or the file has ended; whether they are.
	bool Extend(uint64 size);
	// Reads the next top-level box; false when the file ends before it (or at it).
	bool TakeBox();
	// Appends `count` bytes of the file; false when it ends first.
	bool Take(size_t count);
	// Drops what was taken from `size` on.
	void Truncate(size_t size);
	// The `count` bytes held from `offset` on into `target`.
	void CopyOut(uint64 offset, size_t count, uint8* target) const;

	FILE* fFile;
	size_t fLimit;
	// The file's boxes read so far, in blocks of a fixed size: growing never copies them, so
	// a file near the limit takes no more than its own size.
	std::vector<std::vector<uint8>> fBlocks;
	size_t fSize = 0;
	uint64 fPosition = 0;  // libheif's position within them
	bool fEnded = false;
	enum class Failure { kNone, kReadError, kBeyondLimit } fFailure = Failure::kNone;
};

}  // namespace imageio

#endif
