// JPEG, WebP and TIFF in and out: files of every sample type made by the formats' own libraries
// are read into the expected pixels, and what the host writes reads back the same (exactly for
// the lossless formats, within a stated error for the lossy ones), with its orientation and its
// colour profile; and the extensions of every format written, from the codec table.
#include "TestCommon.h"

#include <ImageCodecs.h>
#include <ImageFile.h>
#include <Metadata.h>
#include <PngFile.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using test::argb;

// A file opened for reading or writing, closed at the end of its scope.
class OpenFile {
public:
	// A failed open is recorded and the object still gets built, because gtest's ASSERT macros
	// return from the function and cannot be used in a constructor. Get() is then null.
	OpenFile(const std::string& path, const char* mode) : fFile(std::fopen(path.c_str(), mode))
	{
		if (fFile == nullptr)
			ADD_FAILURE() << "cannot open " << path;
	}
	// Closing also flushes what stdio still buffers, so a file written through this class must
	// have left its scope before it is read back by path.
	~OpenFile() { Close(); }
	// A copy would hold the same FILE*, and the second destructor would close it again.
	OpenFile(const OpenFile&) = delete;
	OpenFile& operator=(const OpenFile&) = delete;
	FILE* Get() const { return fFile; }
	void Close()
	{
		if (fFile != nullptr)
			std::fclose(fFile);
		// Makes a second Close() do nothing, such as the destructor's after an explicit call.
		fFile = nullptr;
	}

private:
	FILE* fFile;
};

// A 13 x 9 image of smooth colour ramps (kind to lossy coders); some pixels transparent unless
// `opaque`, gray when `gray`.
std::unique_ptr<BBitmap> ramps(bool opaque, bool gray = false)
{
	// The factors keep every channel below 256 without wrapping: at the far corner (12, 8) the
	// colour is 228, 224, 220 and the gray level 216. Where x + y is a multiple of 5 alpha is x *
	// 19, so (5, 0) gets 95 and (0, 5) gets 0 over a colour that is not black. An exact round trip
	// therefore also has to keep the colour under fully transparent pixels.
	return test::make_bitmap(13, 9, [opaque, gray](int32 x, int32 y) {
		uint32 alpha = opaque || (x + y) % 5 != 0 ? 255 : (uint32)(x * 19);
		uint32 level = x * 10 + y * 12;
		return gray ? argb(alpha, level, level, level) : argb(alpha, x * 19, y * 28, (x + y) * 11);
	});
}

// The largest difference of one byte between two bitmaps of one size.
int32 largest_difference(const BBitmap& a, const BBitmap& b)
{
	const uint8* p = static_cast<const uint8*>(a.Bits());
	const uint8* q = static_cast<const uint8*>(b.Bits());
	int32 largest = 0;
	// The length of `a` bounds the walk through both buffers, so the caller must first make sure
	// that the sizes agree. Alpha bytes count like the colour bytes.
	for (int32 i = 0; i < a.BitsLength(); i++)
		largest = std::max(largest, std::abs((int32)p[i] - (int32)q[i]));
	return largest;
}

typedef std::function<imageio::DecodedImage(FILE*, const std::string&)> Reader;
// One shape for all writers, so that tables can hold them. The lambdas below supply the further
// arguments that each format's function takes.
typedef std::function<void(FILE*, const BBitmap&, const imageio::EncodeOptions&)> Writer;

// The path goes to the reader beside the open file because errors have to name it, which
// DamagedFilesAreRefusedNamingTheFile checks.
imageio::DecodedImage read_file(const std::string& path, const Reader& reader)
{
	OpenFile file(path, "rb");
	return reader(file.Get(), path);
}

// The file is closed on return, so the caller may read the path straight away. Without options the
// format is written with its defaults, which carry no colour profile.
void write_file(const std::string& path, const BBitmap& bitmap, const Writer& writer,
	const imageio::EncodeOptions& options = imageio::EncodeOptions())
{
	OpenFile file(path, "wb");
	writer(file.Get(), bitmap, options);
}

// These constants must stay above kCodecs and kRoundTrips. Objects at namespace scope are
// constructed in the order of their definitions, and the tables would otherwise copy a
// std::function that is not yet constructed.
const Reader kReadJpeg = imageio::read_jpeg;
const Reader kReadWebp = imageio::read_webp;
const Reader kReadTiff = imageio::read_tiff;
const Writer kWriteJpeg = [](FILE* f, const BBitmap& b, const imageio::EncodeOptions& o) {
	// The null stands where JpegCompositesTransparentPixelsOverWhite passes a flag to learn
	// whether pixels were blended. The other tests do not ask.
	imageio::write_jpeg(f, b, o, "test.jpg", nullptr);
};
const Writer kWriteWebp = [](FILE* f, const BBitmap& b, const imageio::EncodeOptions& o) {
	imageio::write_webp(f, b, o, "test.webp");
};
const Writer kWriteTiff = [](FILE* f, const BBitmap& b, const imageio::EncodeOptions& o) {
	imageio::write_tiff(f, b, o, "test.tif");
};

// The three formats with their writer and reader, for the tests that go over all of them.
struct Codec {
	const char* what;
	Writer writer;
	Reader reader;
};

const Codec kCodecs[] = {
	{"JPEG", kWriteJpeg, kReadJpeg},
	{"WebP", kWriteWebp, kReadWebp},
	{"TIFF", kWriteTiff, kReadTiff},
};

TEST(ImageCodecsTest, FormatsAreKnownFromTheirFirstBytesAndOutputsFromTheirExtension)
{
	struct Case {
		const char* bytes;
		// Given by hand because several signatures contain NUL bytes, where strlen would stop
		// early: "II*\0\x08\0\0\0" is 8 bytes but measures 3.
		size_t count;
		imageio::ImageFormat format;
	};
	// Besides one signature per format, the rows hold near misses: a RIFF container of another
	// kind, and a JPEG start cut to two bytes, which is too short to decide. TIFF appears in both
	// byte orders.
	const Case signatures[] = {
		{"\x89PNG\r\n\x1a\n....", 12, imageio::ImageFormat::kPng},
		{"\xFF\xD8\xFF\xE0....", 8, imageio::ImageFormat::kJpeg},
		{"RIFF\x10\0\0\0WEBP", 12, imageio::ImageFormat::kWebp},
		{"RIFF\x10\0\0\0WAVE", 12, imageio::ImageFormat::kUnknown},
		{"II*\0\x08\0\0\0", 8, imageio::ImageFormat::kTiff},
		{"MM\0*\0\0\0\x08", 8, imageio::ImageFormat::kTiff},
		{"GIF89a", 6, imageio::ImageFormat::kGif},
		{"\xFF\xD8", 2, imageio::ImageFormat::kUnknown},
	};
	for (const Case& c : signatures) {
		EXPECT_EQ(imageio::format_of_signature(reinterpret_cast<const uint8*>(c.bytes), c.count),
			c.format)
			<< c.bytes;
	}
	EXPECT_EQ(imageio::format_of_extension("a/b.PNG"), imageio::ImageFormat::kPng);
	EXPECT_EQ(imageio::format_of_extension("photo.JPEG"), imageio::ImageFormat::kJpeg);
	EXPECT_EQ(imageio::format_of_extension("photo.jpg"), imageio::ImageFormat::kJpeg);
	EXPECT_EQ(imageio::format_of_extension("web.webp"), imageio::ImageFormat::kWebp);
	EXPECT_EQ(imageio::format_of_extension("scan.tif"), imageio::ImageFormat::kTiff);
	EXPECT_EQ(imageio::format_of_extension("scan.TIFF"), imageio::ImageFormat::kTiff);
	EXPECT_EQ(imageio::format_of_extension("image.gif"), imageio::ImageFormat::kGif);
	// A dot in a folder's name must not count as the extension of a file that has none.
	EXPECT_EQ(imageio::format_of_extension("folder.png/image"), imageio::ImageFormat::kUnknown);
}

struct RoundTrip {
	const char* what;
	Writer writer;
	Reader reader;
	// `opaque` and `gray` choose the picture that ramps() makes, while `lossy` is handed to the
	// encoder.
	bool opaque, gray, lossy;
	int32 tolerance;  // largest difference of a byte; 0 for exact
};

// gtest finds this overload by argument lookup when it prints a parameter. Without it, a failure
// would show the raw bytes of the struct.
void PrintTo(const RoundTrip& row, std::ostream* out)
{
	*out << row.what;
}

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, WhatIsWrittenReadsBack)
{
	const RoundTrip& row = GetParam();
	test::TempFolder folder;
	// The name needs no extension, since the row itself says which writer and reader to use.
	std::string path = folder.File("image");
	std::unique_ptr<BBitmap> image = ramps(row.opaque, row.gray);
	imageio::EncodeOptions options;
	options.quality = 95;
	options.lossy = row.lossy;
	write_file(path, *image, row.writer, options);
	imageio::DecodedImage read = read_file(path, row.reader);
	ASSERT_NE(read.bitmap, nullptr);
	// Has to be fatal: largest_difference() walks both buffers by the length of the first and
	// relies on equal sizes.
	ASSERT_EQ(read.bitmap->Bounds(), image->Bounds());
	if (row.tolerance == 0)
		EXPECT_EQ(test::words_of(*read.bitmap), test::words_of(*image));
	else
		EXPECT_LE(largest_difference(*read.bitmap, *image), row.tolerance);
}

// The JPEG rows are all opaque, because JPEG has no alpha to read back; its handling of
// transparent pixels has a test of its own. A tolerance of 0 switches the comparison from the
// largest difference to equality of whole words.
const RoundTrip kRoundTrips[] = {
	{"TIFF RGBA", kWriteTiff, kReadTiff, false, false, false, 0},
	{"TIFF RGB", kWriteTiff, kReadTiff, true, false, false, 0},
	{"TIFF gray", kWriteTiff, kReadTiff, true, true, false, 0},
	{"TIFF gray and alpha", kWriteTiff, kReadTiff, false, true, false, 0},
	{"WebP lossless RGBA", kWriteWebp, kReadWebp, false, false, false, 0},
	{"WebP lossless RGB", kWriteWebp, kReadWebp, true, false, false, 0},
	{"WebP lossy RGB", kWriteWebp, kReadWebp, true, false, true, 24},
	{"JPEG RGB", kWriteJpeg, kReadJpeg, true, false, true, 16},
	{"JPEG gray", kWriteJpeg, kReadJpeg, true, true, true, 4},
};

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, testing::ValuesIn(kRoundTrips),
	[](const testing::TestParamInfo<RoundTrip>& info) {
		std::string name = info.param.what;
		// Test names may not contain spaces, so "TIFF gray and alpha" becomes TIFF_gray_and_alpha.
		// Names must still differ after this replacement. The cast matters because isalnum is
		// undefined for negative char values.
		for (char& c : name)
			c = std::isalnum((unsigned char)c) ? c : '_';
		return name;
	});

// A TIFF file made by libtiff with the given layout, every pixel of it the same samples.
struct TiffKind {
	const char* what;
	uint16_t photometric, bitsPerSample, samplesPerPixel;
	uint16_t extraSample;   // EXTRASAMPLE_... for the last sample, or 0xFFFF for none
	uint32_t expectedWord;  // every pixel of the file reads as this word
};

// Only the first samplesPerPixel entries of `samples` are used. The function returns void because
// the ASSERT macros need that, and a failed one leaves only this function, not the calling test.
void write_flat_tiff(const std::string& path, const TiffKind& kind, const uint16_t samples[4])
{
	const uint32_t width = 16, height = 16;
	TIFF* tiff = TIFFOpen(path.c_str(), "w");
	ASSERT_NE(tiff, nullptr);
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
	// The sample layout comes before the tags that depend on it: libtiff takes the length of the
	// colour map from the bits per sample, and checks the count of extra samples against the
	// samples per pixel.
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bitsPerSample);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samplesPerPixel);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
	TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
	if (kind.extraSample != 0xFFFF)
		TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind.extraSample);
	if (kind.photometric == PHOTOMETRIC_SEPARATED)
		TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
	if (kind.photometric == PHOTOMETRIC_PALETTE) {
		std::vector<uint16_t> red(256), green(256), blue(256);
		// Multiplying by 257 repeats a byte in both halves of the 16-bit entry. Index 10 gets red
		// 0x0A0A, green 245 * 257 = 0xF5F5 and blue 0x8080, which reads as 0xFF0AF580.
		for (int i = 0; i < 256; i++)
			red[i] = (uint16_t)(i * 257), green[i] = (uint16_t)((255 - i) * 257), blue[i] = 0x8080;
		TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
	}
	size_t bytes = kind.bitsPerSample / 8;
	size_t pixelBytes = bytes * kind.samplesPerPixel;
	std::vector<uint8_t> pixel(pixelBytes);
	for (uint16_t s = 0; s < kind.samplesPerPixel; s++) {
		// 16-bit samples are stored in the machine's own byte order, which is what libtiff expects
		// in a scanline buffer.
		if (bytes == 2)
			reinterpret_cast<uint16_t*>(pixel.data())[s] = samples[s];
		else
			pixel[s] = (uint8_t)samples[s];
	}
	std::vector<uint8_t> row;
	for (uint32_t x = 0; x < width; x++)
		row.insert(row.end(), pixel.begin(), pixel.end());
	for (uint32_t y = 0; y < height; y++)
		ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
	TIFFClose(tiff);
}

TEST(ImageCodecsTest, TiffOfEverySampleTypeReadsAsItsColour)
{
	const uint16_t none = 0xFFFF;
	struct Row {
		TiffKind kind;
		uint16_t samples[4];
	};
	// Expected words follow from the samples. White is zero: 255 - 0x40 = 0xBF. 16 bits: 129 * 255
	// / 65535 is just over 0.5 and rounds up to 1, and 0x0100 gives 0.996, also 1. Associated
	// alpha is divided out: 0x10 * 255 / 0x80 = 31.9, so 0x20. Full cyan without other inks leaves
	// red 0 and green and blue 255.
	const Row rows[] = {
		{{"gray 8", PHOTOMETRIC_MINISBLACK, 8, 1, none, 0xFF404040}, {0x40}},
		{{"gray 8, white is zero", PHOTOMETRIC_MINISWHITE, 8, 1, none, 0xFFBFBFBF}, {0x40}},
		{{"gray 16", PHOTOMETRIC_MINISBLACK, 16, 1, none, 0xFF808080}, {0x8080}},
		{{"gray 16 rounding up", PHOTOMETRIC_MINISBLACK, 16, 1, none, 0xFF010101}, {129}},
		{{"gray and alpha 8", PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA, 0x80404040},
			{0x40, 0x80}},
		{{"RGB 8", PHOTOMETRIC_RGB, 8, 3, none, 0xFF102030}, {0x10, 0x20, 0x30}},
		{{"RGB 16", PHOTOMETRIC_RGB, 16, 3, none, 0xFF0102FF}, {0x0100, 0x0202, 0xFFFF}},
		{{"RGBA 8", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, 0x40102030},
			{0x10, 0x20, 0x30, 0x40}},
		{{"RGBA 8, associated alpha", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA, 0x80204060},
			{0x10, 0x20, 0x30, 0x80}},
		{{"RGBA 16", PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNASSALPHA, 0x80FF0000},
			{0xFFFF, 0, 0, 0x8080}},
		{{"palette 8", PHOTOMETRIC_PALETTE, 8, 1, none, 0xFF0AF580}, {10}},
		{{"CMYK 8", PHOTOMETRIC_SEPARATED, 8, 4, none, 0xFF00FFFF}, {255, 0, 0, 0}},
	};
	test::TempFolder folder;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.kind.what);
		std::string path = folder.File(std::string(row.kind.what) + ".tif");
		write_flat_tiff(path, row.kind, row.samples);
		imageio::DecodedImage image = read_file(path, kReadTiff);
		ASSERT_NE(image.bitmap, nullptr);
		EXPECT_EQ(test::width_of(*image.bitmap), 16);
		// A fatal check, so that a wrong conversion is reported once and not for all 256 equal
		// pixels.
		for (uint32 word : test::words_of(*image.bitmap))
			ASSERT_EQ(word, row.kind.expectedWord) << std::hex << word;
	}
}

// A JPEG made by libjpeg: `width` x `height` gray samples from `level(x, y)` at quality 100,
// with an EXIF orientation when `orientation` is not 0.
void write_gray_jpeg(const std::string& path, int32 width, int32 height,
	const std::function<uint8(int32, int32)>& level, int orientation)
{
	OpenFile file(path, "wb");
	jpeg_compress_struct info;
	jpeg_error_mgr errors;
	// The error handler must be in place before jpeg_create_compress, which may already report
	// through it, and `errors` must live as long as `info`, which keeps a pointer to it.
	info.err = jpeg_std_error(&errors);
	jpeg_create_compress(&info);
	jpeg_stdio_dest(&info, file.Get());
	info.image_width = width;
	info.image_height = height;
	info.input_components = 1;
	info.in_color_space = JCS_GRAYSCALE;
	// Picks its defaults from in_color_space, so the input format has to be set before this call,
	// and the quality after it.
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, 100, TRUE);
	jpeg_start_compress(&info, TRUE);
	// An extra marker may be written only between jpeg_start_compress and the first scanline, so
	// the EXIF block is built here.
	if (orientation != 0) {
		ExifData* exif = exif_data_new();
		exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
		ExifEntry* entry = exif_entry_new();
		// The entry must belong to a directory before it is initialised, because libexif finds the
		// byte order through the entry's parents.
		exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
		exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
		// Must use the byte order set on the EXIF data above. With the other order, orientation 6
		// would be read as 0x0600.
		exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, (ExifShort)orientation);
		// The directory holds its own reference to the entry, so this gives up only the one from
		// exif_entry_new.
		exif_entry_unref(entry);
		unsigned char* data = nullptr;
		unsigned int length = 0;
		// Allocates the block, which the caller must free. It already begins with the Exif header
		// that an APP1 marker needs.
		exif_data_save_data(exif, &data, &length);
		jpeg_write_marker(&info, JPEG_APP0 + 1, data, length);
		std::free(data);
		exif_data_unref(exif);
	}
	std::vector<uint8> row(width);
	// jpeg_write_scanlines advances next_scanline, which is what ends this loop.
	while (info.next_scanline < (JDIMENSION)height) {
		for (int32 x = 0; x < width; x++)
			row[x] = level(x, (int32)info.next_scanline);
		JSAMPROW rows[1] = {row.data()};
		jpeg_write_scanlines(&info, rows, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
}

TEST(ImageCodecsTest, JpegOrientationsStandThePictureUpright)
{
	// Stored 32 x 16, in quarters of 16 x 8 (whole blocks, so quality 100 keeps them flat):
	// top left 0, top right 80, bottom left 160, bottom right 240.
	auto quarters = [](int32 x, int32 y) {
		// The two offsets add up, so a pixel at (20, 10) is 80 + 160 = 240. Four different levels
		// let the corners alone tell all eight orientations apart.
		return (uint8)((x >= 16 ? 80 : 0) + (y >= 8 ? 160 : 0));
	};
	struct Row {
		int orientation;
		int32 width, height;
		uint8 topLeft, topRight, bottomLeft, bottomRight;
	};
	// Orientations 5 to 8 swap width and height. Orientation 6 needs a quarter turn clockwise: the
	// stored bottom left, 160, comes to the top left and the stored top left, 0, to the top right.
	const Row rows[] = {
		{1, 32, 16, 0, 80, 160, 240},
		{2, 32, 16, 80, 0, 240, 160},
		{3, 32, 16, 240, 160, 80, 0},
		{4, 32, 16, 160, 240, 0, 80},
		{5, 16, 32, 0, 160, 80, 240},
		{6, 16, 32, 160, 0, 240, 80},
		{7, 16, 32, 240, 80, 160, 0},
		{8, 16, 32, 80, 240, 0, 160},
	};
	test::TempFolder folder;
	for (const Row& row : rows) {
		SCOPED_TRACE("orientation " + std::to_string(row.orientation));
		std::string path = folder.File("turned.jpg");
		write_gray_jpeg(path, 32, 16, quarters, row.orientation);
		imageio::DecodedImage image = read_file(path, kReadJpeg);
		ASSERT_EQ(test::width_of(*image.bitmap), row.width);
		ASSERT_EQ(test::height_of(*image.bitmap), row.height);
		// The picture is gray, so the lowest byte of the word stands for all three channels.
		auto level = [&](int32 x, int32 y) {
			return (int32)(test::word_at(*image.bitmap, x, y) & 0xFF);
		};
		EXPECT_NEAR(level(0, 0), row.topLeft, 2);
		EXPECT_NEAR(level(row.width - 1, 0), row.topRight, 2);
		EXPECT_NEAR(level(0, row.height - 1), row.bottomLeft, 2);
		EXPECT_NEAR(level(row.width - 1, row.height - 1), row.bottomRight, 2);
	}
}

TEST(ImageCodecsTest, CmykJpegReadsAsItsColour)
{
	// Adobe's form, which libjpeg writes: the inks stored inverted, 255 for no ink.
	test::TempFolder folder;
	std::string path = folder.File("cmyk.jpg");
	{
		// The inner scope closes the file before it is read back below.
		OpenFile file(path, "wb");
		jpeg_compress_struct info;
		jpeg_error_mgr errors;
		info.err = jpeg_std_error(&errors);
		jpeg_create_compress(&info);
		jpeg_stdio_dest(&info, file.Get());
		info.image_width = 16;
		info.image_height = 16;
		info.input_components = 4;
		info.in_color_space = JCS_CMYK;
		jpeg_set_defaults(&info);
		jpeg_set_quality(&info, 100, TRUE);
		jpeg_start_compress(&info, TRUE);
		std::vector<uint8> row;
		for (int x = 0; x < 16; x++)
			row.insert(row.end(), {0, 255, 255, 255});  // full cyan
		while (info.next_scanline < 16) {
			JSAMPROW rows[1] = {row.data()};
			jpeg_write_scanlines(&info, rows, 1);
		}
		jpeg_finish_compress(&info);
		jpeg_destroy_compress(&info);
	}
	imageio::DecodedImage image = read_file(path, kReadJpeg);
	uint32 word = test::word_at(*image.bitmap, 5, 5);
	// Full cyan takes away all red and leaves green and blue untouched. Inks read without undoing
	// the inversion would give a different colour.
	EXPECT_NEAR((int)((word >> 16) & 0xFF), 0, 2);
	EXPECT_NEAR((int)((word >> 8) & 0xFF), 255, 2);
	EXPECT_NEAR((int)(word & 0xFF), 255, 2);
}

TEST(ImageCodecsTest, TheColourProfileComesAlong)
{
	std::vector<uint8> profile(700);
	// The values wrap at 256 and, as 7 is odd, run through every byte value, NUL included. This is
	// no valid ICC profile, so the test holds only if the bytes are carried along unexamined.
	for (size_t i = 0; i < profile.size(); i++)
		profile[i] = (uint8)(i * 7);
	imageio::EncodeOptions options;
	options.iccProfile = profile;
	test::TempFolder folder;
	for (const Codec& row : kCodecs) {
		SCOPED_TRACE(row.what);
		std::string path = folder.File("profiled");
		write_file(path, *ramps(true), row.writer, options);
		EXPECT_EQ(read_file(path, row.reader).iccProfile, profile);
		// Writes over the same file without options: an image that was given no profile must come
		// back with an empty one.
		write_file(path, *ramps(true), row.writer);
		EXPECT_TRUE(read_file(path, row.reader).iccProfile.empty());
	}
}

TEST(ImageCodecsTest, JpegCompositesTransparentPixelsOverWhite)
{
	test::TempFolder folder;
	std::string path = folder.File("flat.jpg");
	// Fully transparent red, so that a writer that merely drops alpha shows up: it would leave
	// blue at 0, where white has 255.
	auto clear = test::make_bitmap(8, 8, argb(0, 255, 0, 0));
	bool composited = false;
	{
		OpenFile file(path, "wb");
		imageio::write_jpeg(file.Get(), *clear, imageio::EncodeOptions(), path, &composited);
	}
	EXPECT_TRUE(composited);
	uint32 word = test::word_at(*read_file(path, kReadJpeg).bitmap, 3, 3);
	EXPECT_GE(word & 0xFF, 250u);
	EXPECT_GE((word >> 16) & 0xFF, 250u);
	{
		OpenFile file(path, "wb");
		imageio::write_jpeg(file.Get(), *ramps(true), imageio::EncodeOptions(), path, &composited);
	}
	// The flag was still true from the first write, so this shows that the writer also clears it
	// for an opaque image.
	EXPECT_FALSE(composited);
}

TEST(ImageCodecsTest, DamagedFilesAreRefusedNamingTheFile)
{
	test::TempFolder folder;
	for (const Codec& row : kCodecs) {
		SCOPED_TRACE(row.what);
		std::string path = folder.File("whole");
		write_file(path, *ramps(false), row.writer);
		std::string data = test::read_file(path);
		std::string cut = folder.File("cut");
		// Half the file breaks off within or before the pixel data. Twelve bytes leave little more
		// than the signature; for WebP they are just the RIFF header.
		for (size_t length : {data.size() / 2, (size_t)12}) {
			test::write_file(cut, data.substr(0, length));
			try {
				read_file(cut, row.reader);
				// Reached only when the reader returned normally. An exception of another type
				// than ImageError would pass the handler and fail the test as well.
				ADD_FAILURE() << "a file cut to " << length << " bytes was read";
			} catch (const imageio::ImageError& error) {
				EXPECT_NE(std::string(error.what()).find(cut), std::string::npos) << error.what();
			}
		}
	}
}

TEST(ImageCodecsTest, ATiffThatAsksForGigabytesOfStripIsRefused)
{
	// Found by the fuzzer: a damaged header whose strip would take 7.8 GB.
	std::string path = std::string(TEST_DATA_FOLDER) + "/hostile/tiff-huge-strip.tif";
	// The type matters: running out of memory would throw std::bad_alloc and fail here, so the
	// reader has to turn the size down itself.
	EXPECT_THROW(read_file(path, kReadTiff), imageio::ImageError);
}

TEST(ImageCodecsTest, SixteenBitSamplesScaleAsThePngReaderScalesThem)
{
	// Every 16-bit value once, in a 256 x 256 gray PNG made by libpng, read by the host.
	test::TempFolder folder;
	std::string path = folder.File("ramp16.png");
	{
		OpenFile file(path, "wb");
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		png_init_io(png, file.Get());
		png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
			PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		// 256 samples of two bytes each.
		std::vector<uint8> row(512);
		for (int y = 0; y < 256; y++) {
			for (int x = 0; x < 256; x++)
				row[2 * x] = (uint8)y, row[2 * x + 1] = (uint8)x;  // big-endian y * 256 + x
			png_write_row(png, row.data());
		}
		png_write_end(png, nullptr);
		png_destroy_write_struct(&png, &info);
	}
	std::unique_ptr<BBitmap> read = imageio::read_png(path);
	// Undoes the layout of the file: the value 0x1234 lies in row 0x12, column 0x34. Since
	// scale_16_to_8 is compared with the PNG reader for every input, the two cannot drift apart in
	// rounding.
	for (uint32 v = 0; v < 65536; v++)
		ASSERT_EQ(test::word_at(*read, v % 256, v / 256) & 0xFF, imageio::scale_16_to_8(v)) << v;
}

TEST(ImageCodecsTest, TheWrittenExtensionsComeFromTheCodecTable)
{
	const std::vector<std::string> expected = {".png", ".jpg", ".jpeg", ".webp", ".tif", ".tiff",
		".heic", ".heif", ".avif", ".jxl"};
	// Compares the order too, so moving an entry of the codec table can fail this test.
	EXPECT_EQ(imageio::written_extensions(), expected);
	for (const std::string& extension : expected) {
		imageio::ImageFormat format = imageio::format_of_extension("out" + extension);
		EXPECT_TRUE(imageio::can_write(format)) << extension;
		// Two ways to ask whether metadata is added after encoding, the table's field and the
		// function, must agree for each written format.
		EXPECT_EQ(imageio::codec_of(format)->metadata == imageio::MetadataEmbedding::kAfterEncoding,
			imageio::embeds_after_encoding(format))
			<< extension;
	}
	// One extension per format and without the dot, where the list above has the dot and the
	// alternative spellings: .jpeg, .tiff and .heif are left out.
	EXPECT_EQ(imageio::usual_written_extensions(),
		(std::vector<std::string>{"png", "jpg", "webp", "tif", "heic", "avif", "jxl"}));
	// GIF is read, not written.
	EXPECT_EQ(imageio::format_of_extension("in.gif"), imageio::ImageFormat::kGif);
	EXPECT_FALSE(imageio::can_write(imageio::ImageFormat::kGif));
}

}  // namespace
