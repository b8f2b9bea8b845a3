// Every reading case of the image library on fixtures this test makes with the formats' own C
// APIs, each compared pixel by pixel with a decode by another path: TIFF samples as stored
// against every strip, tile, contiguous and planar layout and every orientation; CMYK against
// LittleCMS's own transform; JPEG against libjpeg's plain decode turned by the test itself.
#include "ProfileBytes.h"
#include "TestCommon.h"

#include <ImageFile.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The fixtures' size: not square, so that a turn shows in the size.
const uint32_t kWidth = 6;
const uint32_t kHeight = 4;

// A picture as the test expects it: width, height and words 0xAARRGGBB, row by row.
struct Picture {
	uint32_t width = 0, height = 0;
	std::vector<uint32_t> words;
	uint32_t At(uint32_t x, uint32_t y) const { return words[(size_t)y * width + x]; }
};

Picture picture_of(const BBitmap& bitmap)
{
	Picture picture;
	picture.width = (uint32_t)test::width_of(bitmap);
	picture.height = (uint32_t)test::height_of(bitmap);
	picture.words = test::words_of(bitmap);
	return picture;
}

// Turned a quarter clockwise, and mirrored left to right: the orientations are made of these.
Picture turned_clockwise(const Picture& p)
{
	Picture r;
	r.width = p.height, r.height = p.width;
	for (uint32_t y = 0; y < r.height; y++) {
		for (uint32_t x = 0; x < r.width; x++)
			r.words.push_back(p.At(y, p.height - 1 - x));
	}
	return r;
}

Picture mirrored(const Picture& p)
{
	Picture r = p;
	for (uint32_t y = 0; y < p.height; y++) {
		for (uint32_t x = 0; x < p.width; x++)
			r.words[(size_t)y * p.width + x] = p.At(p.width - 1 - x, y);
	}
	return r;
}

// The stored picture as a viewer shows a file of orientation `o` (the tag's meaning: 6 is to
// be turned a quarter clockwise, 8 a quarter counter-clockwise, 5 and 7 mirrored too).
Picture upright(const Picture& stored, int o)
{
	switch (o) {
		case 2:
			return mirrored(stored);
		case 3:
			return turned_clockwise(turned_clockwise(stored));
		case 4:
			return mirrored(turned_clockwise(turned_clockwise(stored)));
		case 5:
			return mirrored(turned_clockwise(stored));
		case 6:
			return turned_clockwise(stored);
		case 7:
			return mirrored(turned_clockwise(turned_clockwise(turned_clockwise(stored))));
		case 8:
			return turned_clockwise(turned_clockwise(turned_clockwise(stored)));
	}
	return stored;
}

void expect_same(const Picture& actual, const Picture& expected, const std::string& what)
{
	ASSERT_EQ(actual.width, expected.width) << what;
	ASSERT_EQ(actual.height, expected.height) << what;
	for (uint32_t y = 0; y < expected.height; y++) {
		for (uint32_t x = 0; x < expected.width; x++) {
			ASSERT_EQ(actual.At(x, y), expected.At(x, y))
				<< what << " at " << x << "," << y << std::hex << " got " << actual.At(x, y)
				<< " expected " << expected.At(x, y);
		}
	}
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
	return (a << 24) | (r << 16) | (g << 8) | b;
}

// ---------------------------------------------------------------------------------------------
// TIFF

// What a fixture stores: its colour kind, sample type and alpha.
struct TiffKind {
	const char* name;
	uint16_t photometric;
	uint16_t bits;
	uint16_t sampleFormat = SAMPLEFORMAT_UINT;
	uint16_t alpha = 0;    // 0, EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
	bool profile = false;  // CMYK: with the test's CMYK profile embedded
};

uint16_t color_samples(const TiffKind& kind)
{
	switch (kind.photometric) {
		case PHOTOMETRIC_RGB:
			return 3;
		case PHOTOMETRIC_SEPARATED:
			return 4;
	}
	return 1;
}

uint16_t samples_of(const TiffKind& kind)
{
	return (uint16_t)(color_samples(kind) + (kind.alpha != 0 ? 1 : 0));
}

uint32_t max_of(uint16_t bits)
{
	return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The alpha of pixel (x, y) in fixtures with alpha: transparent, faint and opaque ones.
uint32_t alpha_at(uint32_t x, uint32_t y)
{
	static const uint32_t kAlphas[] = {0, 1, 3, 77, 128, 254, 255};
	return kAlphas[(x + 3 * y) % 7];
}

// An 8-bit colour of sample `s` at (x, y), varied enough to tell pixels apart.
uint32_t level_at(uint32_t x, uint32_t y, uint32_t s)
{
	return (x * 41 + y * 67 + s * 97 + x * y * 13) % 256;
}

// The palette's 16-bit entries: low bytes that a rounding reader would carry up.
uint16_t palette_entry(uint32_t index, uint32_t channel)
{
	return (uint16_t)((index * 4099 + channel * 8191 + 0xC0) & 0xFFFF);
}

// The sample as stored, as raw bits, and the 8-bit value the reader must make of it.
struct Sample {
	uint64_t raw;
	uint32_t expected;
};

// Floating-point fixture values: inside, at and beyond 0-1.
const double kFloats[] = {-0.5, 0.0, 0.125, 0.25, 0.5, 0.75, 1.0, 1.5};

uint16_t float_to_half(float value)
{
	// Exact for the values of kFloats, which need no rounding.
	uint32_t bits;
	std::memcpy(&bits, &value, 4);
	uint32_t sign = (bits >> 16) & 0x8000;
	int32_t exponent = (int32_t)((bits >> 23) & 0xFF) - 127 + 15;
	if ((bits & 0x7FFFFFFF) == 0)
		return (uint16_t)sign;
	return (uint16_t)(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
}

Sample sample_at(const TiffKind& kind, uint32_t x, uint32_t y, uint32_t s)
{
	uint32_t max = max_of(kind.bits);
	if (kind.sampleFormat == SAMPLEFORMAT_IEEEFP) {
		double value = kFloats[(x + 2 * y + s) % 8];
		uint32_t expected = value <= 0 ? 0 : value >= 1 ? 255 : (uint32_t)(value * 255 + 0.5);
		uint64_t raw;
		if (kind.bits == 16) {
			raw = float_to_half((float)value);
		} else if (kind.bits == 32) {
			float f = (float)value;
			uint32_t b;
			std::memcpy(&b, &f, 4);
			raw = b;
		} else {
			std::memcpy(&raw, &value, 8);
		}
		return {raw, expected};
	}
	// Values spread over the whole range of the depth.
	uint64_t value = ((uint64_t)level_at(x, y, s) * 0x01010101u + x * 7 + s) & max;
	if (kind.bits < 8)
		value = level_at(x, y, s) >> (8 - kind.bits);
	uint64_t shifted = value;
	if (kind.sampleFormat == SAMPLEFORMAT_INT)
		shifted = (value + (max / 2 + 1)) & max;  // the stored two's complement of value - half
	uint32_t expected = (uint32_t)((value * 255 + max / 2) / max);
	return {shifted, expected};
}

// The CMYK profile the tests embed, made with LittleCMS: CMYK to Lab by a table that is not
// the plain formula, so that a reader that ignores it is seen.
void cmyk_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
	double c = in[0] / 65535.0, m = in[1] / 65535.0, yl = in[2] / 65535.0, k = in[3] / 65535.0;
	cmsCIELab lab;
	lab.L = 100 * (1 - k) * (1 - 0.3 * c - 0.45 * m - 0.1 * yl);
	lab.a = 60 * m - 30 * c;
	lab.b = 70 * yl - 20 * c - 10 * m;
	cmsFloat2LabEncoded(out, &lab);
}

int sample_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
	cmyk_to_lab(in, out, cargo);
	return TRUE;
}

std::vector<uint8> cmyk_profile()
{
	cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
	cmsSetProfileVersion(profile, 4.3);
	cmsSetDeviceClass(profile, cmsSigOutputClass);
	cmsSetColorSpace(profile, cmsSigCmykData);
	cmsSetPCS(profile, cmsSigLabData);
	cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
	cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
	cmsStageSampleCLut16bit(table, sample_cmyk, nullptr, 0);
	cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
	cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
	cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
	cmsPipelineFree(pipeline);
	return test::profile_bytes(profile);
}

// CMYK samples (four bytes a pixel, 0 no ink, or 255 no ink when `inverted`) as LittleCMS
// turns them into sRGB through `profile`, or by the plain formula without one; words ARGB.
std::vector<uint32_t> cmyk_reference(const std::vector<uint8>& cmyk,
	const std::vector<uint8>& profile, bool inverted)
{
	size_t count = cmyk.size() / 4;
	std::vector<uint32_t> words(count);
	if (profile.empty()) {
		for (size_t i = 0; i < count; i++) {
			uint32_t v[4];
			for (int c = 0; c < 4; c++)
				v[c] = inverted ? cmyk[4 * i + c] : 255 - cmyk[4 * i + c];
			words[i] = argb(255, (v[0] * v[3] + 127) / 255, (v[1] * v[3] + 127) / 255,
				(v[2] * v[3] + 127) / 255);
		}
		return words;
	}
	cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), (cmsUInt32Number)profile.size());
	cmsHPROFILE out = cmsCreate_sRGBProfile();
	cmsHTRANSFORM transform = cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out,
		TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
	EXPECT_NE(transform, nullptr);
	std::vector<uint8> rgb(count * 3);
	cmsDoTransform(transform, cmyk.data(), rgb.data(), (cmsUInt32Number)count);
	cmsDeleteTransform(transform);
	cmsCloseProfile(in);
	cmsCloseProfile(out);
	for (size_t i = 0; i < count; i++)
		words[i] = argb(255, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
	return words;
}

// The raw value of sample `s` of (x, y) as the fixture stores it (associated alpha multiplied
// in; 8-bit colours under it).
uint64_t stored_sample(const TiffKind& kind, uint32_t x, uint32_t y, uint32_t s)
{
	if (kind.alpha != 0 && s == color_samples(kind))
		return (uint64_t)alpha_at(x, y) * max_of(kind.bits) / 255;
	uint64_t raw = sample_at(kind, x, y, s).raw;
	if (kind.alpha == EXTRASAMPLE_ASSOCALPHA)
		raw = (raw * alpha_at(x, y) + 127) / 255;
	return raw;
}

// The stored picture a reader must make of a fixture of `kind`, computed from its samples.
Picture expected_tiff(const TiffKind& kind)
{
	Picture p;
	p.width = kWidth, p.height = kHeight;
	std::vector<uint8> cmyk;
	for (uint32_t y = 0; y < kHeight; y++) {
		for (uint32_t x = 0; x < kWidth; x++) {
			uint32_t a = kind.alpha != 0 ? alpha_at(x, y) : 255;
			uint32_t r, g, b;
			switch (kind.photometric) {
				case PHOTOMETRIC_PALETTE: {
					uint32_t index = (uint32_t)sample_at(kind, x, y, 0).raw;
					r = palette_entry(index, 0) >> 8, g = palette_entry(index, 1) >> 8,
					b = palette_entry(index, 2) >> 8;
					break;
				}
				case PHOTOMETRIC_RGB:
					r = sample_at(kind, x, y, 0).expected, g = sample_at(kind, x, y, 1).expected,
					b = sample_at(kind, x, y, 2).expected;
					break;
				case PHOTOMETRIC_SEPARATED:
					for (uint32_t c = 0; c < 4; c++)
						cmyk.push_back((uint8)sample_at(kind, x, y, c).expected);
					r = g = b = 0;
					break;
				default:
					r = g = b = sample_at(kind, x, y, 0).expected;
					if (kind.photometric == PHOTOMETRIC_MINISWHITE)
						r = g = b = 255 - r;
					break;
			}
			if (kind.alpha == EXTRASAMPLE_ASSOCALPHA) {
				// Stored multiplied by alpha (stored_sample); the reader scales the stored
				// sample to 8 bits and divides it by alpha, but for alpha 0 and 255.
				auto un = [&](uint32_t s) {
					uint64_t max = max_of(kind.bits);
					uint32_t stored =
						(uint32_t)((stored_sample(kind, x, y, s) * 255 + max / 2) / max);
					return a == 0 || a == 255 ? stored
											  : std::min<uint32_t>(255, (stored * 255 + a / 2) / a);
				};
				r = un(0), g = un(1), b = un(2);
			}
			p.words.push_back(argb(a, r, g, b));
		}
	}
	if (!cmyk.empty()) {
		std::vector<uint32_t> rgb =
			cmyk_reference(cmyk, kind.profile ? cmyk_profile() : std::vector<uint8>(), false);
		for (size_t i = 0; i < rgb.size(); i++)
			p.words[i] = (p.words[i] & 0xFF000000u) | (rgb[i] & 0x00FFFFFFu);
	}
	return p;
}

// Packs samples into a row of a block: high bit first below 8 bits, machine order above.
void put_sample(std::vector<uint8>* row, size_t index, uint16_t bits, uint64_t value)
{
	if (bits % 8 == 0) {
		for (uint16_t i = 0; i < bits / 8; i++)
			(*row)[index * bits / 8 + i] = (uint8)(value >> (8 * i));  // little-endian host
		return;
	}
	for (uint16_t i = 0; i < bits; i++) {
		size_t bit = index * bits + i;
		if ((value >> (bits - 1 - i)) & 1)
			(*row)[bit / 8] |= (uint8)(0x80 >> (bit % 8));
	}
}

// How a fixture is laid out in the file.
struct TiffLayout {
	const char* name;
	bool tiled;
	bool planar;
};

const TiffLayout kLayouts[] = {
	{"strips", false, false},
	{"planar strips", false, true},
	{"tiles", true, false},
	{"planar tiles", true, true},
};

// Writes the fixture of `kind` with libtiff: strips of 3 rows or 16 x 16 tiles, one plane or
// one a sample, with orientation tag `orientation`.
void write_tiff_fixture(const std::string& path, const TiffKind& kind, const TiffLayout& layout,
	int orientation, uint16_t compression = COMPRESSION_NONE)
{
	TIFF* tiff = TIFFOpen(path.c_str(), "w");
	ASSERT_NE(tiff, nullptr);
	uint16_t samples = samples_of(kind);
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
	TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, kind.sampleFormat);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
	TIFFSetField(tiff, TIFFTAG_ORIENTATION, (uint16_t)orientation);
	TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
	bool planar = layout.planar && samples > 1;
	TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
	if (kind.alpha != 0)
		TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind.alpha);
	if (kind.photometric == PHOTOMETRIC_SEPARATED)
		TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
	std::vector<uint8> profile = cmyk_profile();
	if (kind.profile)
		TIFFSetField(tiff, TIFFTAG_ICCPROFILE, (uint32_t)profile.size(), profile.data());
	std::vector<uint16_t> map[3];
	if (kind.photometric == PHOTOMETRIC_PALETTE) {
		for (uint32_t c = 0; c < 3; c++) {
			for (uint32_t i = 0; i < (1u << kind.bits); i++)
				map[c].push_back(palette_entry(i, c));
		}
		TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
	}
	uint32_t blockWidth = layout.tiled ? 16 : kWidth;
	uint32_t blockHeight = layout.tiled ? 16 : 3;
	if (layout.tiled) {
		TIFFSetField(tiff, TIFFTAG_TILEWIDTH, blockWidth);
		TIFFSetField(tiff, TIFFTAG_TILELENGTH, blockHeight);
	} else {
		TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, blockHeight);
	}
	uint32_t planes = planar ? samples : 1;
	uint32_t perPixel = planar ? 1 : samples;
	size_t rowBytes = ((size_t)blockWidth * perPixel * kind.bits + 7) / 8;
	uint32_t across = (kWidth + blockWidth - 1) / blockWidth;
	uint32_t down = (kHeight + blockHeight - 1) / blockHeight;
	for (uint32_t plane = 0; plane < planes; plane++) {
		for (uint32_t by = 0; by < down; by++) {
			for (uint32_t bx = 0; bx < across; bx++) {
				uint32_t rows =
					layout.tiled ? blockHeight : std::min(blockHeight, kHeight - by * blockHeight);
				std::vector<uint8> block;
				for (uint32_t r = 0; r < rows; r++) {
					std::vector<uint8> row(rowBytes, 0);
					uint32_t y = by * blockHeight + r;
					for (uint32_t c = 0; c < blockWidth && y < kHeight; c++) {
						uint32_t x = bx * blockWidth + c;
						if (x >= kWidth)
							break;
						for (uint32_t s = 0; s < perPixel; s++) {
							uint32_t sample = planar ? plane : s;
							put_sample(&row, (size_t)c * perPixel + s, kind.bits,
								stored_sample(kind, x, y, sample));
						}
					}
					block.insert(block.end(), row.begin(), row.end());
				}
				tmsize_t written = layout.tiled
					? TIFFWriteEncodedTile(tiff,
						TIFFComputeTile(tiff, bx * blockWidth, by * blockHeight, 0,
							(uint16_t)plane),
						block.data(), (tmsize_t)block.size())
					: TIFFWriteEncodedStrip(tiff,
						TIFFComputeStrip(tiff, by * blockHeight, (uint16_t)plane), block.data(),
						(tmsize_t)block.size());
				ASSERT_GE(written, 0) << path;
			}
		}
	}
	TIFFClose(tiff);
}

Picture read_picture(const std::string& path)
{
	imageio::DecodedImage image = imageio::read_image(path);
	EXPECT_TRUE(image.warnings.empty())
		<< path << ": " << (image.warnings.empty() ? "" : image.warnings[0]);
	return picture_of(*image.bitmap);
}

const TiffKind kTiffKinds[] = {
	{"1-bit gray", PHOTOMETRIC_MINISBLACK, 1},
	{"1-bit white is zero", PHOTOMETRIC_MINISWHITE, 1},
	{"2-bit gray", PHOTOMETRIC_MINISBLACK, 2},
	{"4-bit gray", PHOTOMETRIC_MINISBLACK, 4},
	{"8-bit gray", PHOTOMETRIC_MINISBLACK, 8},
	{"16-bit gray with unassociated alpha", PHOTOMETRIC_MINISBLACK, 16, SAMPLEFORMAT_UINT,
		EXTRASAMPLE_UNASSALPHA},
	{"8-bit RGB", PHOTOMETRIC_RGB, 8},
	{"16-bit RGB", PHOTOMETRIC_RGB, 16},
	{"8-bit RGB with associated alpha", PHOTOMETRIC_RGB, 8, SAMPLEFORMAT_UINT,
		EXTRASAMPLE_ASSOCALPHA},
	{"8-bit RGB with unassociated alpha", PHOTOMETRIC_RGB, 8, SAMPLEFORMAT_UINT,
		EXTRASAMPLE_UNASSALPHA},
	{"16-bit RGB with associated alpha", PHOTOMETRIC_RGB, 16, SAMPLEFORMAT_UINT,
		EXTRASAMPLE_ASSOCALPHA},
	{"signed 8-bit gray", PHOTOMETRIC_MINISBLACK, 8, SAMPLEFORMAT_INT},
	{"signed 16-bit RGB", PHOTOMETRIC_RGB, 16, SAMPLEFORMAT_INT},
	{"16-bit float gray", PHOTOMETRIC_MINISBLACK, 16, SAMPLEFORMAT_IEEEFP},
	{"32-bit float RGB", PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP},
	{"64-bit float gray", PHOTOMETRIC_MINISBLACK, 64, SAMPLEFORMAT_IEEEFP},
	{"1-bit palette", PHOTOMETRIC_PALETTE, 1},
	{"4-bit palette", PHOTOMETRIC_PALETTE, 4},
	{"8-bit palette", PHOTOMETRIC_PALETTE, 8},
	{"8-bit CMYK", PHOTOMETRIC_SEPARATED, 8},
	{"8-bit CMYK with its profile", PHOTOMETRIC_SEPARATED, 8, SAMPLEFORMAT_UINT, 0, true},
	{"16-bit CMYK with its profile and alpha", PHOTOMETRIC_SEPARATED, 16, SAMPLEFORMAT_UINT,
		EXTRASAMPLE_UNASSALPHA, true},
};

TEST(ReadingTest, EveryTiffKindInEveryLayoutAndOrientationReadsAsItsSamples)
{
	test::TempFolder folder;
	for (const TiffKind& kind : kTiffKinds) {
		Picture stored = expected_tiff(kind);
		for (const TiffLayout& layout : kLayouts) {
			for (int orientation = 1; orientation <= 8; orientation++) {
				std::string what = std::string(kind.name) + ", " + layout.name + ", orientation "
					+ std::to_string(orientation);
				std::string path = folder.File("fixture.tif");
				write_tiff_fixture(path, kind, layout, orientation);
				expect_same(read_picture(path), upright(stored, orientation), what);
				if (::testing::Test::HasFatalFailure())
					return;
			}
		}
	}
}

TEST(ReadingTest, CompressedTiffsReadAsTheirUncompressedSelves)
{
	test::TempFolder folder;
	const TiffKind rgb = {"8-bit RGB", PHOTOMETRIC_RGB, 8};
	const uint16_t kCompressions[] = {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
		COMPRESSION_PACKBITS};
	for (uint16_t compression : kCompressions) {
		for (const TiffLayout& layout : kLayouts) {
			write_tiff_fixture(folder.File("c.tif"), rgb, layout, 6, compression);
			expect_same(read_picture(folder.File("c.tif")), upright(expected_tiff(rgb), 6),
				std::string(layout.name) + ", compression " + std::to_string(compression));
		}
	}
	// 1-bit fax compression, tiled and in strips.
	const TiffKind fax = {"1-bit", PHOTOMETRIC_MINISWHITE, 1};
	for (int l : {0, 2}) {
		write_tiff_fixture(folder.File("g4.tif"), fax, kLayouts[l], 7, COMPRESSION_CCITTFAX4);
		expect_same(read_picture(folder.File("g4.tif")), upright(expected_tiff(fax), 7),
			std::string("group 4, ") + kLayouts[l].name);
	}
}

// The file as libtiff's RGBA reader decodes it, rows from the top and the orientation tag not
// applied.
Picture libtiff_rgba(const std::string& path)
{
	Picture stored;
	TIFF* tiff = TIFFOpen(path.c_str(), "r");
	EXPECT_NE(tiff, nullptr);
	if (tiff == nullptr)
		return stored;
	TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &stored.width);
	TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &stored.height);
	std::vector<uint32_t> raster((size_t)stored.width * stored.height);
	TIFFRGBAImage reader;
	char message[1024];
	EXPECT_TRUE(TIFFRGBAImageBegin(&reader, tiff, 0, message)) << message;
	reader.req_orientation = ORIENTATION_TOPLEFT;
	reader.orientation = ORIENTATION_TOPLEFT;
	EXPECT_TRUE(TIFFRGBAImageGet(&reader, raster.data(), stored.width, stored.height));
	TIFFRGBAImageEnd(&reader);
	TIFFClose(tiff);
	for (uint32_t pixel : raster) {
		stored.words.push_back(
			argb(TIFFGetA(pixel), TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel)));
	}
	return stored;
}

// An uncompressed YCbCr TIFF subsampled h x v: data units of h x v luma samples and a Cb and a
// Cr each. It reads as libtiff's RGBA reader reads it (each unit's chroma for all its pixels).
TEST(ReadingTest, SubsampledYcbcrTiffsReadAsLibtiffDecodesThem)
{
	test::TempFolder folder;
	const uint32_t width = 10, height = 8;
	const uint16_t kSubsampling[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}};
	for (const auto& sub : kSubsampling) {
		for (bool tiled : {false, true}) {
			uint16_t h = sub[0], v = sub[1];
			std::string path = folder.File("ycbcr.tif");
			TIFF* tiff = TIFFOpen(path.c_str(), "w");
			ASSERT_NE(tiff, nullptr);
			TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
			TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
			TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
			TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
			TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
			TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, h, v);
			TIFFSetField(tiff, TIFFTAG_ORIENTATION, (uint16_t)8);
			uint32_t blockWidth = tiled ? 16 : width, blockHeight = tiled ? 16 : 4;
			if (tiled) {
				TIFFSetField(tiff, TIFFTAG_TILEWIDTH, blockWidth);
				TIFFSetField(tiff, TIFFTAG_TILELENGTH, blockHeight);
			} else {
				TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, blockHeight);
			}
			uint32_t across = (blockWidth + h - 1) / h, down = (blockHeight + v - 1) / v;
			for (uint32_t by = 0; by < height; by += blockHeight) {
				for (uint32_t bx = 0; bx < width; bx += blockWidth) {
					std::vector<uint8> block;
					for (uint32_t uy = 0; uy < down; uy++) {
						for (uint32_t ux = 0; ux < across; ux++) {
							for (uint32_t j = 0; j < v; j++) {
								for (uint32_t i = 0; i < h; i++) {
									uint32_t x = bx + ux * h + i, y = by + uy * v + j;
									block.push_back((uint8)(16 + (x * 23 + y * 17) % 220));
								}
							}
							block.push_back((uint8)(40 + (ux * 37 + uy * 11) % 180));
							block.push_back((uint8)(200 - (ux * 13 + uy * 29) % 160));
						}
					}
					tmsize_t written = tiled
						? TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, bx, by, 0, 0),
							block.data(), (tmsize_t)block.size())
						: TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, by, 0), block.data(),
							(tmsize_t)block.size());
					ASSERT_GE(written, 0);
				}
			}
			TIFFClose(tiff);
			expect_same(read_picture(path), upright(libtiff_rgba(path), 8),
				std::to_string(h) + " x " + std::to_string(v) + (tiled ? ", tiles" : ", strips"));
		}
	}
}

// A JPEG-compressed YCbCr TIFF (libtiff's JPEG codec in YCbCr mode): libtiff's converter turns
// it to RGB, so it reads as libtiff's RGBA reader reads it, turned as its tag says.
TEST(ReadingTest, JpegCompressedTiffsReadAsLibtiffDecodesThem)
{
	test::TempFolder folder;
	for (bool tiled : {false, true}) {
		for (int orientation : {1, 5, 6, 8}) {
			std::string path = folder.File("jpeg.tif");
			TIFF* tiff = TIFFOpen(path.c_str(), "w");
			ASSERT_NE(tiff, nullptr);
			const uint32_t width = 40, height = 24;
			TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
			TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
			TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
			TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
			TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
			TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
			TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
			TIFFSetField(tiff, TIFFTAG_ORIENTATION, (uint16_t)orientation);
			if (tiled) {
				TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
				TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
			} else {
				TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
			}
			std::vector<uint8> rgb((size_t)width * height * 3);
			for (size_t i = 0; i < rgb.size(); i++)
				rgb[i] = (uint8)((i * 7 + (i / 120) * 31) % 256);
			if (tiled) {
				for (uint32_t ty = 0; ty < height; ty += 16) {
					for (uint32_t tx = 0; tx < width; tx += 16) {
						std::vector<uint8> tile(16 * 16 * 3, 0);
						for (uint32_t y = 0; y < 16 && ty + y < height; y++) {
							for (uint32_t x = 0; x < 16 && tx + x < width; x++)
								std::memcpy(&tile[(y * 16 + x) * 3],
									&rgb[((ty + y) * width + tx + x) * 3], 3);
						}
						ASSERT_GE(TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0), 0);
					}
				}
			} else {
				for (uint32_t y = 0; y < height; y++)
					ASSERT_GE(TIFFWriteScanline(tiff, &rgb[(size_t)y * width * 3], y, 0), 0);
			}
			TIFFClose(tiff);

			Picture stored = libtiff_rgba(path);
			expect_same(read_picture(path), upright(stored, orientation),
				std::string(tiled ? "tiles" : "strips") + ", orientation "
					+ std::to_string(orientation));
		}
	}
}

TEST(ReadingTest, TiffSampleKindsThatCannotBeReadAreRefusedByName)
{
	test::TempFolder folder;
	struct Case {
		TiffKind kind;
		const char* line;
	};
	const Case cases[] = {
		{{"24-bit", PHOTOMETRIC_MINISBLACK, 24}, "24-bit unsigned integer samples"},
		{{"Lab", PHOTOMETRIC_CIELAB, 8}, "photometric interpretation 8"},
		{{"8-bit float", PHOTOMETRIC_MINISBLACK, 8, SAMPLEFORMAT_IEEEFP},
			"8-bit floating-point samples"},
		{{"signed palette", PHOTOMETRIC_PALETTE, 8, SAMPLEFORMAT_INT},
			"8-bit signed integer samples"},
	};
	for (const Case& c : cases) {
		std::string path = folder.File("kind.tif");
		TIFF* tiff = TIFFOpen(path.c_str(), "w");
		ASSERT_NE(tiff, nullptr);
		TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
		TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
		TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.kind.bits);
		TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
		TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, c.kind.sampleFormat);
		TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.kind.photometric);
		std::vector<uint16_t> map(256, 0);
		if (c.kind.photometric == PHOTOMETRIC_PALETTE)
			TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
		std::vector<uint8> row(16, 0);
		TIFFWriteScanline(tiff, row.data(), 0, 0);
		TIFFWriteScanline(tiff, row.data(), 1, 0);
		TIFFClose(tiff);
		try {
			imageio::read_image(path);
			ADD_FAILURE() << c.kind.name << " was read";
		} catch (const imageio::ImageError& error) {
			EXPECT_NE(std::string(error.what()).find(c.line), std::string::npos) << error.what();
		}
	}
}

// ---------------------------------------------------------------------------------------------
// JPEG

// The APP1 block of EXIF data holding only an Orientation tag, big-endian.
std::vector<uint8> exif_with_orientation(int orientation)
{
	return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD0 at 8
		0, 1,                                                       // one entry
		0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, (uint8)orientation, 0, 0,  // Orientation, SHORT
		0, 0, 0, 0};                                                // no next IFD
}

// Writes a JPEG with libjpeg: RGB from `rgb` or CMYK from `cmyk` (4 bytes a pixel), with
// Adobe's marker or not, an EXIF orientation (0 none) and an ICC profile (empty none).
void write_jpeg_fixture(const std::string& path, uint32_t width, uint32_t height,
	const std::vector<uint8>& samples, bool cmyk, bool adobe, int orientation,
	const std::vector<uint8>& profile)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	jpeg_compress_struct info;
	jpeg_error_mgr errors;
	info.err = jpeg_std_error(&errors);
	jpeg_create_compress(&info);
	jpeg_stdio_dest(&info, file);
	info.image_width = width;
	info.image_height = height;
	info.input_components = cmyk ? 4 : 3;
	info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, 95, TRUE);
	if (cmyk) {
		jpeg_set_colorspace(&info, JCS_CMYK);
		info.write_Adobe_marker = adobe ? TRUE : FALSE;
	}
	jpeg_start_compress(&info, TRUE);
	if (orientation != 0) {
		std::vector<uint8> exif = exif_with_orientation(orientation);
		jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), (unsigned)exif.size());
	}
	if (!profile.empty())
		jpeg_write_icc_profile(&info, profile.data(), (unsigned)profile.size());
	size_t stride = (size_t)width * info.input_components;
	while (info.next_scanline < height) {
		JSAMPROW row = const_cast<JSAMPROW>(&samples[info.next_scanline * stride]);
		jpeg_write_scanlines(&info, &row, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
	std::fclose(file);
}

// libjpeg's own decode of a file: the stored samples, unturned, as RGB or as CMYK bytes.
std::vector<uint8> libjpeg_samples(const std::string& path, bool cmyk)
{
	FILE* file = std::fopen(path.c_str(), "rb");
	EXPECT_NE(file, nullptr);
	jpeg_decompress_struct info;
	jpeg_error_mgr errors;
	info.err = jpeg_std_error(&errors);
	jpeg_create_decompress(&info);
	jpeg_stdio_src(&info, file);
	jpeg_read_header(&info, TRUE);
	info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
	jpeg_start_decompress(&info);
	size_t stride = (size_t)info.output_width * info.output_components;
	std::vector<uint8> samples(stride * info.output_height);
	while (info.output_scanline < info.output_height) {
		JSAMPROW row = &samples[info.output_scanline * stride];
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	jpeg_destroy_decompress(&info);
	std::fclose(file);
	return samples;
}

std::vector<uint8> jpeg_test_samples(uint32_t width, uint32_t height, int components)
{
	std::vector<uint8> samples;
	for (uint32_t y = 0; y < height; y++) {
		for (uint32_t x = 0; x < width; x++) {
			for (int c = 0; c < components; c++)
				samples.push_back((uint8)((x * 9 + y * 5 + c * 60) % 256));
		}
	}
	return samples;
}

TEST(ReadingTest, JpegExifOrientationsTurnThePictureAsLibjpegDecodesIt)
{
	test::TempFolder folder;
	const uint32_t width = 24, height = 16;
	std::vector<uint8> rgb = jpeg_test_samples(width, height, 3);
	for (int orientation = 1; orientation <= 8; orientation++) {
		std::string path = folder.File("exif.jpg");
		write_jpeg_fixture(path, width, height, rgb, false, false, orientation, {});
		std::vector<uint8> decoded = libjpeg_samples(path, false);
		Picture stored;
		stored.width = width, stored.height = height;
		for (size_t i = 0; i < decoded.size(); i += 3)
			stored.words.push_back(argb(255, decoded[i], decoded[i + 1], decoded[i + 2]));
		expect_same(read_picture(path), upright(stored, orientation),
			"orientation " + std::to_string(orientation));
	}
}

TEST(ReadingTest, CmykJpegsAreInvertedWithOrWithoutAdobesMarkerAndGoThroughTheirProfile)
{
	test::TempFolder folder;
	const uint32_t width = 16, height = 8;
	std::vector<uint8> cmyk = jpeg_test_samples(width, height, 4);
	for (bool adobe : {true, false}) {
		for (bool withProfile : {false, true}) {
			std::vector<uint8> profile = withProfile ? cmyk_profile() : std::vector<uint8>();
			std::string path = folder.File("cmyk.jpg");
			write_jpeg_fixture(path, width, height, cmyk, true, adobe, 6, profile);
			Picture stored;
			stored.width = width, stored.height = height;
			stored.words = cmyk_reference(libjpeg_samples(path, true), profile, true);
			std::string what = std::string(adobe ? "Adobe marker" : "no Adobe marker")
				+ (withProfile ? ", profile" : ", no profile");
			imageio::DecodedImage image = imageio::read_image(path);
			expect_same(picture_of(*image.bitmap), upright(stored, 6), what);
			// The pixels are sRGB now: the CMYK profile does not go with them.
			EXPECT_TRUE(image.iccProfile.empty()) << what;
		}
	}
}

TEST(ReadingTest, ExifOrientationIsReadFromRawExifBytesOfEveryForm)
{
	for (int orientation = 1; orientation <= 8; orientation++) {
		std::vector<uint8> app1 = exif_with_orientation(orientation);
		EXPECT_EQ(imageio::exif_orientation(app1.data(), app1.size()), orientation);
		// As PNG's eXIf and WebP's EXIF chunks hold it: the TIFF header first.
		EXPECT_EQ(imageio::exif_orientation(app1.data() + 6, app1.size() - 6), orientation);
	}
	std::vector<uint8> bad = exif_with_orientation(9);
	EXPECT_EQ(imageio::exif_orientation(bad.data(), bad.size()), 1);
	const uint8 junk[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
	EXPECT_EQ(imageio::exif_orientation(junk, sizeof(junk)), 1);
	EXPECT_EQ(imageio::exif_orientation(junk, 0), 1);
}

}  // namespace
