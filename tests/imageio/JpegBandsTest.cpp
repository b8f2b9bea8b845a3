// The JPEG writer's bands: a picture of several bands is the very file that one libjpeg
// compressor writes with the restart interval the file declares, the same bytes at any number
// of processors, and djpeg reads it to the pixels libjpeg decodes; a picture of one band has no
// restart markers. Read back (in bands where that is safe), every file gives libjpeg's pixels,
// a damaged one too, with its warnings.
#include "TestCommon.h"

#include <ImageFile.h>
#include <JpegBandDecoding.h>
#include <Metadata.h>
#include <PlatformTesting.h>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <unistd.h>

namespace {

using test::argb;

const char* const kDjpeg = "/usr/bin/djpeg";

struct Case {
	const char* name;
	int32 width;
	int32 height;
	bool gray;
	bool transparent;
	bool banded;  // whether the picture is large enough for more than one band
};

void PrintTo(const Case& c, std::ostream* out)
{
	*out << c.name;
}

const Case kCases[] = {
	{"gray, of more bands than the markers have numbers", 131, 21000, true, false, true},
	{"colour photo of a few bands", 1021, 700, false, false, true},
	{"transparent colour, composited over white", 517, 1200, false, true, true},
	{"one band, no restart markers", 300, 200, false, false, false},
	{"colour 4:2:0 of several bands read back", 1021, 3000, false, false, true},
};

// Smooth ramps with a little texture, so that every band has data of its own.
std::unique_ptr<BBitmap> picture(const Case& c)
{
	return test::make_bitmap(c.width, c.height, [&c](int32 x, int32 y) {
		uint32 alpha = c.transparent && (x * y) % 7 == 0 ? (uint32)(x % 256) : 255;
		uint32 level = (x / 3 + y / 2 + (x * y) % 13) % 256;
		if (c.gray)
			return argb(alpha, level, level, level);
		return argb(alpha, level, (x + 2 * y) % 256, (x * 7 + y) % 256);
	});
}

std::string written_at(const BBitmap& bitmap, int32 processors, const std::string& path)
{
	platform_set_cpu_count(processors);
	imageio::write_image(path, imageio::ImageFormat::kJpeg, bitmap, imageio::EncodeOptions());
	platform_set_cpu_count(0);
	return test::read_file(path);
}

// The file's restart interval and its samples as libjpeg decodes them, with its warnings.
struct Decoded {
	unsigned int restartInterval = 0;
	int components = 0;
	long warnings = 0;
	std::vector<uint8> samples;
};

Decoded decode(const std::string& bytes)
{
	jpeg_decompress_struct info;
	jpeg_error_mgr errors;
	info.err = jpeg_std_error(&errors);
	jpeg_create_decompress(&info);
	jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
	jpeg_read_header(&info, TRUE);
	jpeg_start_decompress(&info);
	Decoded decoded;
	decoded.restartInterval = info.restart_interval;
	decoded.components = info.output_components;
	size_t rowBytes = (size_t)info.output_width * info.output_components;
	decoded.samples.resize(rowBytes * info.output_height);
	while (info.output_scanline < info.output_height) {
		JSAMPROW row = decoded.samples.data() + rowBytes * info.output_scanline;
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	decoded.warnings = errors.num_warnings;
	jpeg_destroy_decompress(&info);
	return decoded;
}

// Whether `path` reads through the host's reader to the samples libjpeg decodes, and with a
// warning exactly where libjpeg has one.
void expect_read_as_libjpeg(const std::string& path, const Decoded& decoded)
{
	imageio::DecodedImage image = imageio::read_image(path);
	EXPECT_EQ(!image.warnings.empty(), decoded.warnings > 0);
	std::vector<uint32> words = test::words_of(*image.bitmap);
	ASSERT_EQ(words.size() * decoded.components, decoded.samples.size());
	size_t differing = 0;
	for (size_t i = 0; i < words.size(); i++) {
		for (int c = 0; c < decoded.components; c++) {
			// libjpeg gives gray, or red, green, blue.
			uint32 sample = (words[i] >> (decoded.components == 1 ? 0 : 16 - 8 * c)) & 0xFF;
			differing += sample != decoded.samples[i * decoded.components + c];
		}
	}
	EXPECT_EQ(differing, 0u);
}

// One libjpeg compressor writing into memory: set up by the constructor for `width` x
// `height` gray or RGB rows at libjpeg's defaults, adjusted through `info` before Start.
class MemoryCompressor {
public:
	MemoryCompressor(int32 width, int32 height, bool gray)
	{
		info.err = jpeg_std_error(&errors);
		jpeg_create_compress(&info);
		jpeg_mem_dest(&info, &buffer, &size);
		info.image_width = width;
		info.image_height = height;
		info.input_components = gray ? 1 : 3;
		info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
		jpeg_set_defaults(&info);
	}
	~MemoryCompressor()
	{
		jpeg_destroy_compress(&info);
		std::free(buffer);
	}
	MemoryCompressor(const MemoryCompressor&) = delete;
	MemoryCompressor& operator=(const MemoryCompressor&) = delete;

	void Start() { jpeg_start_compress(&info, TRUE); }
	void WriteRow(std::vector<uint8>& row)
	{
		JSAMPROW rows[1] = {row.data()};
		jpeg_write_scanlines(&info, rows, 1);
	}
	// The file's bytes.
	std::string Finish()
	{
		jpeg_finish_compress(&info);
		return std::string(reinterpret_cast<char*>(buffer), size);
	}

	jpeg_compress_struct info;

private:
	jpeg_error_mgr errors;
	unsigned char* buffer = nullptr;
	unsigned long size = 0;
};

// The bitmap as one libjpeg compressor writes it at the writer's quality with
// `restartInterval`, from the rows the writer gives it: gray samples, or colour composited
// over white.
std::string plain_libjpeg(const BBitmap& bitmap, bool gray, unsigned int restartInterval)
{
	int32 width = test::width_of(bitmap), height = test::height_of(bitmap);
	MemoryCompressor jpeg(width, height, gray);
	jpeg_set_quality(&jpeg.info, imageio::EncodeOptions().quality, TRUE);
	jpeg.info.restart_interval = restartInterval;
	jpeg.Start();
	std::vector<uint8> row((size_t)width * 3);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			uint32 word = test::word_at(bitmap, x, y), alpha = word >> 24;
			for (int32 c = 0; c < 3; c++) {
				uint32 value = (word >> (16 - 8 * c)) & 0xFF;  // red, green, blue
				value = (value * alpha + 255 * (255 - alpha) + 127) / 255;
				row[gray ? x : 3 * x + c] = (uint8)value;
			}
		}
		jpeg.WriteRow(row);
	}
	return jpeg.Finish();
}

class JpegBandsTest : public testing::TestWithParam<Case> {};

TEST_P(JpegBandsTest, AreTheFileOfOneCompressorWithRestartsAtAnyProcessorCount)
{
	const Case& c = GetParam();
	test::TempFolder folder;
	std::unique_ptr<BBitmap> bitmap = picture(c);
	std::string one = written_at(*bitmap, 1, folder.File("one.jpg"));
	for (int32 processors : {2, 3, 15})
		EXPECT_EQ(written_at(*bitmap, processors, folder.File("many.jpg")), one) << processors;

	Decoded decoded = decode(one);
	EXPECT_EQ(decoded.warnings, 0);
	EXPECT_EQ(decoded.components, c.gray ? 1 : 3);
	expect_read_as_libjpeg(folder.File("one.jpg"), decoded);
	EXPECT_EQ(decoded.restartInterval != 0, c.banded);
	EXPECT_EQ(one, plain_libjpeg(*bitmap, c.gray, decoded.restartInterval));

	if (access(kDjpeg, X_OK) != 0)
		GTEST_SKIP() << "no " << kDjpeg << " (libjpeg-turbo-progs) to read the file";
	test::ProcessResult read = test::run_program(kDjpeg,
		{"-strict", "-outfile", folder.File("read.pnm"), folder.File("one.jpg")});
	ASSERT_EQ(read.status, 0) << read.err;
	std::string pnm = test::read_file(folder.File("read.pnm"));
	ASSERT_GE(pnm.size(), decoded.samples.size());
	EXPECT_TRUE(pnm.compare(pnm.size() - decoded.samples.size(), std::string::npos,
					std::string(decoded.samples.begin(), decoded.samples.end()))
		== 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegBandsTest, testing::ValuesIn(kCases));

// A file as libjpeg writes it with `sampling` (the luma's factors; chroma at 1 x 1) and a
// restart marker every `intervalRows` MCU rows, of a noisy picture whose colour changes from
// each row to the next, so that a band edge upsampled from the wrong neighbours shows.
struct Sampling {
	const char* name;
	int horizontal;
	int vertical;
	bool gray;
	unsigned int intervalRows;
	int32 width;
	int32 height;
};

void PrintTo(const Sampling& s, std::ostream* out)
{
	*out << s.name;
}

std::string sampled_file(const Sampling& s)
{
	MemoryCompressor jpeg(s.width, s.height, s.gray);
	jpeg_compress_struct& info = jpeg.info;
	jpeg_set_quality(&info, 90, TRUE);
	info.comp_info[0].h_samp_factor = s.horizontal;
	info.comp_info[0].v_samp_factor = s.vertical;
	for (int c = 1; c < info.num_components; c++)
		info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
	int32 mcuWidth = 8 * s.horizontal;
	info.restart_interval = s.intervalRows * ((s.width + mcuWidth - 1) / mcuWidth);
	jpeg.Start();
	std::vector<uint8> row((size_t)s.width * 3);
	uint32 noise = 12345;
	for (int32 y = 0; y < s.height; y++) {
		for (size_t i = 0; i < row.size(); i++) {
			noise = noise * 1103515245 + 12345;
			row[i] = (uint8)((i / 3 + 5 * y * (i % 3 + 1)) % 256 ^ (noise >> 27));
		}
		jpeg.WriteRow(row);
	}
	return jpeg.Finish();
}

// Decodes `bytes` whole as libjpeg does, or in bands; false where the bands decline it.
bool decoded_words(const std::string& bytes, bool inBands, std::vector<uint32>* words)
{
	jpeg_decompress_struct info;
	jpeg_error_mgr errors;
	info.err = jpeg_std_error(&errors);
	jpeg_create_decompress(&info);
	jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
	jpeg_read_header(&info, TRUE);
	BBitmap bitmap(BRect(0, 0, info.image_width - 1, info.image_height - 1), B_RGB32);
	bool decoded = true;
	if (inBands) {
		decoded = imageio::jpeg_bands_possible(info)
			&& imageio::decode_jpeg_bands(std::vector<uint8>(bytes.begin(), bytes.end()), info,
				&bitmap);
	} else {
		info.out_color_space = JCS_EXT_BGRA;
		jpeg_start_decompress(&info);
		while (info.output_scanline < info.output_height) {
			JSAMPROW row = static_cast<uint8*>(bitmap.Bits())
				+ (size_t)info.output_scanline * bitmap.BytesPerRow();
			jpeg_read_scanlines(&info, &row, 1);
		}
		jpeg_finish_decompress(&info);
	}
	jpeg_destroy_decompress(&info);
	*words = test::words_of(bitmap);
	return decoded;
}

class JpegBandDecodingTest : public testing::TestWithParam<Sampling> {};

// Each sampling with restart intervals of whole MCU rows is decoded in bands to the very pixels
// of one libjpeg decode, the band edges too; the last MCU row is cut short by the image's
// height, and the widths are not whole MCUs.
TEST_P(JpegBandDecodingTest, GivesLibjpegsPixelsToTheBit)
{
	const Sampling& s = GetParam();
	std::string bytes = sampled_file(s);
	std::vector<uint32> whole, banded;
	decoded_words(bytes, false, &whole);
	platform_set_cpu_count(4);
	bool decoded = decoded_words(bytes, true, &banded);
	platform_set_cpu_count(0);
	ASSERT_TRUE(decoded);
	ASSERT_EQ(banded.size(), whole.size());
	size_t differing = 0, firstDiffering = whole.size();
	for (size_t i = 0; i < whole.size(); i++) {
		if (banded[i] != whole[i] && differing++ == 0)
			firstDiffering = i;
	}
	EXPECT_EQ(differing, 0u) << "first at row " << firstDiffering / s.width;
}

const Sampling kSamplings[] = {
	{"4:2:0, an interval a row", 2, 2, false, 1, 517, 1203},
	{"4:2:0, three rows an interval", 2, 2, false, 3, 1000, 2011},
	{"4:2:2", 2, 1, false, 1, 611, 1501},
	{"4:4:0", 1, 2, false, 2, 333, 1601},
	{"4:4:4", 1, 1, false, 5, 640, 1500},
	{"gray", 1, 1, true, 4, 701, 1900},
};

INSTANTIATE_TEST_SUITE_P(Samplings, JpegBandDecodingTest, testing::ValuesIn(kSamplings));

// A file with restart markers that is not as the bands need it is read as a whole, as libjpeg
// reads it: a marker out of turn, a file cut short in its data, data after its end marker.
TEST(JpegBandsReadingTest, DamagedFilesReadAsLibjpegReadsThem)
{
	test::TempFolder folder;
	std::unique_ptr<BBitmap> bitmap = picture(kCases[0]);
	std::string whole = written_at(*bitmap, 0, folder.File("whole.jpg"));
	size_t third = whole.find("\xFF\xD2");
	ASSERT_NE(third, std::string::npos);
	struct Damage {
		const char* name;
		std::string bytes;
	};
	std::string outOfTurn = whole;
	outOfTurn[third + 1] = '\xD5';
	const Damage damages[] = {
		{"a marker out of turn", outOfTurn},
		{"cut short", whole.substr(0, whole.size() / 2)},
		{"data after the end", whole + std::string(100, '\x55')},
	};
	for (const Damage& damage : damages) {
		SCOPED_TRACE(damage.name);
		test::write_file(folder.File("damaged.jpg"), damage.bytes);
		expect_read_as_libjpeg(folder.File("damaged.jpg"), decode(damage.bytes));
	}
}

}  // namespace

namespace {

// Metadata for the header: resolution alone (set in the JFIF marker), and XMP with it (put in
// by the metadata library).
imageio::EncodeOptions with_metadata(bool xmp)
{
	imageio::EncodeOptions options;
	options.metadata.xDpi = options.metadata.yDpi = 300;
	if (xmp) {
		options.metadata.xmp =
			"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
			"xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
			"xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Ann"
			"</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
	}
	return options;
}

// The metadata is put into the header while the bands stream to the file: the file is the one
// the metadata embedder makes of the whole file written without it.
TEST(JpegBandsWritingTest, MetadataGoesIntoTheHeaderOfTheWholeFile)
{
	test::TempFolder folder;
	std::unique_ptr<BBitmap> bitmap = picture(kCases[1]);
	int32 width = test::width_of(*bitmap), height = test::height_of(*bitmap);
	imageio::write_image(folder.File("bare.jpg"), imageio::ImageFormat::kJpeg, *bitmap,
		imageio::EncodeOptions());
	std::string bare = test::read_file(folder.File("bare.jpg"));
	for (bool xmp : {false, true}) {
		SCOPED_TRACE(xmp ? "XMP" : "resolution");
		imageio::EncodeOptions options = with_metadata(xmp);
		imageio::write_image(folder.File("with.jpg"), imageio::ImageFormat::kJpeg, *bitmap,
			options);
		std::vector<std::string> notes;
		std::vector<uint8> whole = imageio::embed_metadata(imageio::ImageFormat::kJpeg,
			std::vector<uint8>(bare.begin(), bare.end()), options.metadata, width, height,
			"bare.jpg", &notes);
		EXPECT_EQ(test::read_file(folder.File("with.jpg")),
			std::string(whole.begin(), whole.end()));
		EXPECT_NE(std::string(whole.begin(), whole.end()), bare);
	}
}

// A write that fails midway (a full disk) fails the whole write with a message, and the bands
// still waiting give up instead of waiting for ever; with metadata for the header too.
TEST(JpegBandsWritingTest, AFullDiskFailsTheWrite)
{
	std::unique_ptr<BBitmap> bitmap = picture(kCases[0]);
	for (bool metadata : {false, true}) {
		SCOPED_TRACE(metadata ? "with metadata" : "without metadata");
		FILE* full = std::fopen("/dev/full", "wb");
		if (full == nullptr)
			GTEST_SKIP() << "no /dev/full";
		platform_set_cpu_count(4);
		EXPECT_THROW(imageio::write_image_stream(full, imageio::ImageFormat::kJpeg, *bitmap,
						 metadata ? with_metadata(true) : imageio::EncodeOptions(),
						 "the full disk"),
			imageio::ImageError);
		platform_set_cpu_count(0);
		std::fclose(full);
	}
}

}  // namespace
