// Decoding a JPEG that carries restart markers in bands on several threads: each band of whole
// restart intervals is decoded by a decompressor of its own from the file's header and the
// band's entropy-coded data. Only where no decoded pixel depends on rows of another band:
// baseline, one interleaved scan, gray or colour without vertical subsampling.
#ifndef IMAGEIO_JPEG_BAND_DECODING_H
#define IMAGEIO_JPEG_BAND_DECODING_H

#include <Bitmap.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace imageio {

// Whether the file whose header `info` has read could be decoded in bands: a single-scan
// baseline gray or YCbCr image without vertical subsampling whose restart interval is whole MCU
// rows, of more than one band.
bool jpeg_bands_possible(const jpeg_decompress_struct& info);

// Decodes the whole file `file` (from its SOI marker on) into `bitmap`, B_RGB32 of the image's
// size, in bands on the process's processors. False, with `bitmap` in any state, when the file
// is not as jpeg_bands_possible expects (its markers, their numbers, damage, a warning of any
// decoder): the caller decodes it as a whole then.
bool decode_jpeg_bands(const std::vector<uint8>& file, const jpeg_decompress_struct& info,
	BBitmap* bitmap);

}  // namespace imageio

#endif
