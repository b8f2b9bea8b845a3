// Decoding a JPEG that carries restart markers in bands on several threads: each band of whole
// restart intervals is decoded by a decompressor of its own from the file's header and the
// band's entropy-coded data. Baseline, one interleaved scan, gray or colour; where the colour is
// subsampled vertically, a band is decoded with an interval above and below it for the rows
// its edges are upsampled from, so that its pixels are those of one decode of the whole file.
#ifndef IMAGEIO_JPEG_BAND_DECODING_H
#define IMAGEIO_JPEG_BAND_DECODING_H

#include <Bitmap.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace imageio {

// Whether the file whose header `info` has read could be decoded in bands: a single-scan
// baseline gray or YCbCr image, each component sampled at the full vertical rate or half of it
// (4:4:4, 4:2:2, 4:2:0, 4:4:0), whose restart interval is whole MCU rows, of more than one band.
bool jpeg_bands_possible(const jpeg_decompress_struct& info);

// Decodes the whole file `file` (from its SOI marker on) into `bitmap`, B_RGB32 of the image's
// size, in bands on the process's processors. False, with `bitmap` in any state, when the file
// is not as jpeg_bands_possible expects (its markers, their numbers, damage, a warning of any
// decoder): the caller decodes it as a whole then.
bool decode_jpeg_bands(const std::vector<uint8>& file, const jpeg_decompress_struct& info,
	BBitmap* bitmap);

}  // namespace imageio

#endif
