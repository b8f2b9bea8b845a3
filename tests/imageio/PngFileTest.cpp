// Reading every PNG type into 32-bit pixels as libpng reads them, writing and reading back,
// refusing damaged files before anything is allocated, and reading with a warning the damage
// that leaves an image.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>
#include <zlib.h>
#include <png.h>

#include <cstring>
#include <set>

namespace {

// An empty folder is recorded as a failure here, because a caller's loop over no files would
// otherwise pass. The empty list is still returned and the caller goes on.
std::vector<std::string> pngsuite_files()
{
	std::vector<std::string> files;
	for (const std::string& entry : test::folder_entries(PNGSUITE_FOLDER)) {
		if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".png") == 0)
			files.push_back(entry);
	}
	if (files.empty())
		ADD_FAILURE() << "no PNG files in " << PNGSUITE_FOLDER;
	return files;
}

// Index 0 is the lowest byte, blue, and index 3 the highest, alpha: for 0xFF102030 they give 0x30
// and 0xFF.
uint8 byte_of(uint32 word, int32 index)
{
	return (word >> (8 * index)) & 0xFF;
}

// The gray samples of a 16-bit gray file as stored, read with libpng and no transformation.
std::vector<uint16> raw_gray16(const std::string& path)
{
	std::vector<uint16> samples;
	FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr) {
		ADD_FAILURE() << "cannot open " << path;
		return samples;
	}
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_read_info(png, info);
	// PNG stores 16-bit samples with the high byte first, so a little-endian host needs them
	// swapped.
	png_set_swap(png);  // host byte order
	png_uint_32 width = png_get_image_width(png, info);
	png_uint_32 height = png_get_image_height(png, info);
	// Holds one 16-bit sample a pixel, and the rows are read straight into it in a single pass.
	// The file must therefore be 16-bit gray without alpha or interlacing; wider pixels would run
	// past the end of a row.
	samples.resize((size_t)width * height);
	for (png_uint_32 y = 0; y < height; y++)
		png_read_row(png, reinterpret_cast<png_bytep>(&samples[(size_t)y * width]), nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(file);
	return samples;
}

// Goes by the suite's file names, not the file's contents. The marks are looked for anywhere in
// the name, so a prefix for the interlaced twin does not change the answer.
bool file_is_gray(const std::string& name)
{
	return name.find("n0g") != std::string::npos || name.find("n4a") != std::string::npos;
}

bool file_has_transparency(const std::string& name)
{
	return name.find("n4a") != std::string::npos || name.find("n6a") != std::string::npos
		|| name.find("tbb") != std::string::npos || name.find("tbg") != std::string::npos
		|| name.find("tbw") != std::string::npos || name.find("tbr") != std::string::npos
		|| name.find("tby") != std::string::npos || name.find("tp1") != std::string::npos;
}

}  // namespace

TEST(PngFileTest, EverySuiteImageReadsWithItsChannelRules)
{
	std::vector<std::string> files = pngsuite_files();
	ASSERT_GT(files.size(), 50u);
	for (const std::string& name : files) {
		SCOPED_TRACE(name);
		std::unique_ptr<BBitmap> image = imageio::read_png(test::pngsuite_path(name));
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(image->ColorSpace(), B_RGB32);
		EXPECT_EQ(test::width_of(*image), 32);
		EXPECT_EQ(test::height_of(*image), 32);
		// Collects the distinct alphas: a file with transparency must show at least two, any other
		// exactly one, 255.
		std::set<uint8> alphas;
		for (uint32 word : test::words_of(*image)) {
			alphas.insert(byte_of(word, 3));
			if (file_is_gray(name)) {
				EXPECT_EQ(byte_of(word, 0), byte_of(word, 1));
				EXPECT_EQ(byte_of(word, 1), byte_of(word, 2));
			}
		}
		if (file_has_transparency(name))
			EXPECT_GT(alphas.size(), 1u);
		else
			EXPECT_EQ(alphas, std::set<uint8>{255});
	}
}

TEST(PngFileTest, InterlacedImagesEqualTheirPlainTwins)
{
	int32 pairs = 0;
	for (const std::string& name : pngsuite_files()) {
		std::string plain;
		// The longer prefix is tested first, since such a name starts with 'i' as well and would
		// otherwise lose just that letter and find no twin.
		if (name.rfind("interlaced-i", 0) == 0)
			plain = name.substr(std::strlen("interlaced-i"));
		else if (name[0] == 'i')
			plain = name.substr(1);
		else
			continue;
		if (!test::file_exists(test::pngsuite_path(plain)))
			continue;
		SCOPED_TRACE(name);
		EXPECT_EQ(test::words_of(*imageio::read_png(test::pngsuite_path(name))),
			test::words_of(*imageio::read_png(test::pngsuite_path(plain))));
		pairs++;
	}
	// Names without a twin are skipped silently, so this makes sure that enough pairs were really
	// compared.
	EXPECT_GT(pairs, 20);
}

TEST(PngFileTest, LowDepthGrayIsScaledToTheFullRange)
{
	// The step between neighbouring levels is 255 divided by the highest sample value: 255 / 1,
	// 255 / 3 = 85 and 255 / 15 = 17.
	struct Case {
		const char* name;
		int32 step;
	} cases[] = {{"basn0g01.png", 255}, {"basn0g02.png", 85}, {"basn0g04.png", 17}};
	for (const Case& c : cases) {
		std::set<uint8> levels;
		for (uint32 word : test::words_of(*imageio::read_png(test::pngsuite_path(c.name))))
			levels.insert(byte_of(word, 0));
		EXPECT_EQ(*levels.begin(), 0) << c.name;
		// The image need not use the very top level: at 4 bits the brightest may be 238, one step
		// below 255.
		EXPECT_GE(*levels.rbegin(), 255 - c.step) << c.name;
		for (uint8 level : levels)
			EXPECT_EQ(level % c.step, 0) << c.name << " level " << (int)level;
	}
}

TEST(PngFileTest, SixteenBitSamplesAreScaledWithRounding)
{
	std::string path = test::pngsuite_path("basn0g16.png");
	std::vector<uint16> raw = raw_gray16(path);
	std::vector<uint32> words = test::words_of(*imageio::read_png(path));
	ASSERT_EQ(raw.size(), words.size());
	int32 roundedUp = 0;
	for (size_t i = 0; i < raw.size(); i++) {
		// Adding half the divisor rounds to the nearest value: a sample of 200 gives (51,000 +
		// 32,767) / 65,535 = 1, where its high byte is 0. The largest sample gives 16,744,192
		// before the division, well within 32 bits.
		uint32 expected = (raw[i] * 255u + 32767u) / 65535u;
		ASSERT_EQ(byte_of(words[i], 0), expected) << "sample " << raw[i];
		// Counts the samples where rounding and the high byte disagree, in either direction:
		// 0xFF00 becomes 254, though its high byte is 255.
		roundedUp += expected != (uint32)(raw[i] >> 8);
	}
	EXPECT_GT(roundedUp, 0);  // stripping the low byte would give other values
}

TEST(PngFileTest, WrittenImageReadsBackExactly)
{
	test::TempFolder folder;
	// The alpha is 0 in the first column, so the colours under transparent pixels are tested too.
	auto image = test::make_bitmap(7, 3, [](int32 x, int32 y) {
		return test::argb(x * 36, y * 80, 255 - x * 30, (x * 7 + y * 13) & 0xFF);
	});
	std::string path = folder.File("round.png");
	imageio::write_png(path, *image);
	EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*image));
	// The folder must hold the result alone, with no temporary file left beside it.
	EXPECT_EQ(test::folder_entries(folder.Path()), std::vector<std::string>{"round.png"});
}

TEST(PngFileTest, OversizedHeaderIsRefusedBeforeAllocation)
{
	std::string valid = test::read_file(test::pngsuite_path("basn2c08.png"));
	// At 32768 a side the pixels take 32768 * 32768 * 4 = 4,294,967,296 bytes, which is 0 in
	// 32-bit arithmetic, so a size check done in 32 bits would let it through.
	for (uint32 side : {100000u, 32768u}) {
		std::string data = valid;
		// IHDR's width and height follow the signature, the chunk length and its type.
		for (int32 i = 0; i < 4; i++) {
			// High byte first: 100000 is stored as 00 01 86 A0.
			data[16 + i] = (char)(side >> (24 - 8 * i));
			data[20 + i] = (char)(side >> (24 - 8 * i));
		}
		// The CRC covers the 4 bytes of the type and the 13 of the data, from offset 12, and is
		// stored right after them at 29. Left as it was, it would get the file refused for its
		// checksum before the size mattered.
		uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(data.data() + 12), 17);
		for (int32 i = 0; i < 4; i++)
			data[29 + i] = (char)(crc >> (24 - 8 * i));
		try {
			imageio::decode_png(reinterpret_cast<const uint8*>(data.data()), data.size(), "big");
			ADD_FAILURE() << side << " was accepted";
		} catch (const imageio::ImageError& error) {
			EXPECT_NE(std::string(error.what()).find("beyond the limit"), std::string::npos)
				<< error.what();
		}
	}
}

namespace {

// The file decoded by libpng itself into bytes blue, green, red, alpha: palettes and tRNS
// expanded, low-depth gray scaled, 16 bits scaled with rounding, gray copied into all three.
std::vector<uint32> libpng_words(const std::string& path)
{
	std::vector<uint32> words;
	FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr) {
		ADD_FAILURE() << "cannot open " << path;
		return words;
	}
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_read_info(png, info);
	png_byte colorType = png_get_color_type(png, info);
	if (colorType == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	// Needed ahead of the filler below, so that pixels with a colour key or palette alphas get
	// their real alpha and just images without any get 255.
	if (png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	if (png_get_bit_depth(png, info) == 16)
		png_set_scale_16(png);
	if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	png_set_bgr(png);
	png_set_interlace_handling(png);
	// Puts the transformations into effect, so all of them must be requested before it. From here
	// each pixel is four bytes, which is what lets the rows point straight into the words.
	png_read_update_info(png, info);
	png_uint_32 width = png_get_image_width(png, info);
	png_uint_32 height = png_get_image_height(png, info);
	words.resize((size_t)width * height);
	std::vector<png_bytep> rows;
	for (png_uint_32 y = 0; y < height; y++)
		rows.push_back(reinterpret_cast<png_bytep>(&words[(size_t)y * width]));
	png_read_image(png, rows.data());
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(file);
	return words;
}

// A PNG chunk: length, type, data and CRC.
std::string chunk(const std::string& type, const std::string& data)
{
	auto big_endian = [](uint32 value) {
		std::string bytes(4, '\0');
		for (int32 i = 0; i < 4; i++)
			bytes[i] = (char)(value >> (24 - 8 * i));
		return bytes;
	};
	// The CRC covers the type and the data but not the length, and the length counts the data
	// alone. A chunk without data, such as IEND, is therefore 12 bytes.
	std::string body = type + data;
	uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
	return big_endian((uint32)data.size()) + body + big_endian(crc);
}

// What one decoding gave. An empty error means that an image came back; otherwise words stays
// empty.
struct Decoded {
	std::vector<uint32> words;
	std::vector<std::string> warnings;
	std::string error;
};

Decoded decode(const std::string& data)
{
	Decoded decoded;
	// The stream reads from the string's own memory without copying it, so data has to outlive the
	// stream. The cast is harmless in a mode that only reads.
	FILE* file = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
	try {
		std::unique_ptr<BBitmap> image =
			imageio::read_png_stream(file, "file", nullptr, &decoded.warnings);
		decoded.words = test::words_of(*image);
	} catch (const imageio::ImageError& error) {
		decoded.error = error.what();
	}
	std::fclose(file);
	return decoded;
}

std::string zlib_stream(const std::string& raw)
{
	// compressBound gives the worst case and compress2 replaces it with the real length. Without
	// the final resize the zero bytes left over would count as data after the stream.
	uLongf size = compressBound(raw.size());
	std::string stream(size, '\0');
	compress2(reinterpret_cast<Bytef*>(&stream[0]), &size,
		reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
	stream.resize(size);
	return stream;
}

// The filtered rows of a PNG's image data, inflated.
std::string raw_image_data(const std::string& png)
{
	std::string stream;
	// Walks the chunks from behind the 8-byte signature, as long as a length and a type can still
	// be read. Each step skips 12 bytes besides the data: the header chunk at 8 holds 13, so the
	// next one starts at 33.
	for (size_t at = 8; at + 8 <= png.size();) {
		// The casts keep bytes of 0x80 and above from being sign-extended and spilling into the
		// higher bits.
		uint32 length = (uint8)png[at] << 24 | (uint8)png[at + 1] << 16 | (uint8)png[at + 2] << 8
			| (uint8)png[at + 3];
		if (png.compare(at + 4, 4, "IDAT") == 0)
			stream += png.substr(at + 8, length);
		at += 12 + length;
	}
	std::string raw;
	z_stream inflater = {};
	inflateInit(&inflater);
	inflater.next_in = reinterpret_cast<Bytef*>(&stream[0]);
	inflater.avail_in = (uInt)stream.size();
	// Runs until inflate reports the end of the stream or an error, so a damaged stream yields the
	// bytes inflated up to that point.
	for (int status = Z_OK; status == Z_OK;) {
		char piece[4096];
		inflater.next_out = reinterpret_cast<Bytef*>(piece);
		inflater.avail_out = sizeof(piece);
		status = inflate(&inflater, Z_NO_FLUSH);
		raw.append(piece, sizeof(piece) - inflater.avail_out);
	}
	inflateEnd(&inflater);
	return raw;
}

// `stream` as image data chunks of `size` bytes at most.
std::string data_chunks(const std::string& stream, size_t size)
{
	// 10 bytes at a size of 4 become chunks of 4, 4 and 2, and an empty stream gives no chunk. The
	// size must not be 0, or the loop would never advance.
	std::string chunks;
	for (size_t at = 0; at < stream.size(); at += size)
		chunks += chunk("IDAT", stream.substr(at, size));
	return chunks;
}

}  // namespace

TEST(PngFileTest, EverySuiteImageDecodesAsLibpngDecodesIt)
{
	for (const std::string& name : pngsuite_files()) {
		SCOPED_TRACE(name);
		std::string path = test::pngsuite_path(name);
		EXPECT_EQ(test::words_of(*imageio::read_png(path)), libpng_words(path));
		EXPECT_EQ(decode(test::read_file(path)).warnings, std::vector<std::string>{});
	}
}

// Damage that leaves an image is one warning and the image; any other is refused.
TEST(PngFileTest, DamageIsRefusedOrWarnedOf)
{
	const std::string valid = test::read_file(test::pngsuite_path("basn2c08.png"));
	const std::vector<uint32> whole = libpng_words(test::pngsuite_path("basn2c08.png"));
	// The signature and the header chunk, then the rest.
	const size_t kHead = 8 + 25;
	const std::string head = valid.substr(0, kHead);
	const std::string rest = valid.substr(kHead);
	// The length of 13 is given because the keyword ends in a zero byte, where a plain C string
	// would stop.
	const std::string text = chunk("tEXt", std::string("Comment\0hello", 13));
	std::string badText = text;
	badText[badText.size() - 1] ^= 1;
	std::string badHeader = valid;
	// Byte 30 lies in the header chunk's CRC, which takes up 29 to 32, so the header's fields
	// themselves stay right.
	badHeader[30] ^= 1;
	std::string badData = valid;
	badData[kHead + 8 + 20] ^= 0x55;  // within the compressed rows, CRC wrong
	// The image data re-made: its filtered rows, their stream, and the end chunk.
	const std::string raw = raw_image_data(valid);
	const std::string stream = zlib_stream(raw);
	const std::string end = chunk("IEND", "");
	std::string badChecksum = stream;
	// A zlib stream ends in the checksum of its data, so the rows still inflate correctly and just
	// the final check fails.
	badChecksum.back() ^= 1;
	std::string badStreamHeader = stream;
	// The two header bytes, read as one number, must be a multiple of 31; flipping a bit of the
	// second breaks that.
	badStreamHeader[1] ^= 1;
	struct Case {
		const char* name;
		std::string data;
		const char* error;    // empty: decoded
		const char* warning;  // the one warning, or empty for none
	} cases[] = {
		{"bad CRC in an ancillary chunk", head + badText + rest, "",
			"CRC error in the tEXt chunk, which was ignored"},
		{"no end chunk", valid.substr(0, valid.size() - 12), "", "the file is truncated"},
		{"image data chunk that claims two gibibytes",
			valid.substr(0, valid.size() - 12) + std::string("\x7f\xff\xff\xf0IDAT", 8)
				+ std::string(10, 'x'),
			"", "the file is truncated"},
		{"cut in the image data", valid.substr(0, valid.size() - 40), "", "the file is truncated"},
		{"bad CRC in the header", badHeader, "damaged PNG file (IHDR: CRC error)", ""},
		{"bad CRC in the image data", badData, "damaged PNG file (IDAT: CRC error)", ""},
		{"unknown critical chunk", head + chunk("ABCD", "x") + rest,
			"damaged PNG file (unknown critical chunk ABCD)", ""},
		{"chunk before the header", valid.substr(0, 8) + text + valid.substr(8),
			"damaged PNG file (missing IHDR)", ""},
		{"cut in the header", valid.substr(0, 20), "damaged PNG file (file is truncated)", ""},
		{"no image data", head + chunk("IEND", ""), "damaged PNG file (missing IDAT)", ""},
		{"image data that is not deflate",
			head + chunk("IDAT", "not a zlib stream") + chunk("IEND", ""), "damaged PNG file (",
			""},
		{"bad CRC in the palette of a true-colour image",
			head + chunk("PLTE", "abc").substr(0, 11) + "xxxx" + rest,
			"damaged PNG file (PLTE: CRC error)", ""},
		{"stream in one-byte chunks", head + data_chunks(stream, 1) + end, "", ""},
		// Its last match runs past the image: the image is still whole.
		{"stream that goes on past the image",
			head + data_chunks(zlib_stream(raw + raw.substr(0, 300)), 97) + end, "",
			"more image data than the image holds"},
		{"data after the stream", head + data_chunks(stream + "xyz", 97) + end, "",
			"data after the end of the compressed image"},
		{"stream without its checksum",
			head + data_chunks(stream.substr(0, stream.size() - 4), 97) + end, "",
			"the image data ends early"},
		{"wrong checksum", head + data_chunks(badChecksum, 97) + end,
			"damaged PNG file (incorrect data check)", ""},
		{"wrong zlib header", head + data_chunks(badStreamHeader, 97) + end,
			"damaged PNG file (incorrect header check)", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Decoded decoded = decode(c.data);
		if (*c.error != '\0') {
			// A part of the message is enough, so an entry may give just its beginning where the
			// detail comes from the inflater.
			EXPECT_NE(decoded.error.find(std::string("file: ") + c.error), std::string::npos)
				<< decoded.error;
			continue;
		}
		ASSERT_EQ(decoded.error, "");
		EXPECT_EQ(decoded.warnings,
			*c.warning == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
		ASSERT_EQ(decoded.words.size(), whole.size());
		// This case is picked out by its name, so renaming it in the table means changing it here
		// as well.
		if (std::string(c.name) != "cut in the image data") {
			EXPECT_EQ(decoded.words, whole);
			continue;
		}
		// The rows the cut file holds are the image's; the rest are black.
		size_t same = 0;
		while (same < whole.size() && decoded.words[same] == whole[same])
			same++;
		EXPECT_GT(same, whole.size() / 3);
		// Skips 32 pixels, one row, from the first difference, as the row where the data stops
		// need not be black throughout. From there on everything must be opaque black.
		for (size_t i = same + 32; i < whole.size(); i++)
			ASSERT_EQ(decoded.words[i], 0xFF000000u) << "pixel " << i;
	}
}

// Images of more than a mebibyte of rows are inflated and unfiltered by turns on two threads,
// through buffers of a few rows: every filter, interlaced or not, in chunks that end anywhere
// in a row, read as libpng reads them; a cut file keeps the rows it holds.
TEST(PngFileTest, LargeImagesDecodeAsLibpngDecodesThem)
{
	// Neither side is a multiple of 8, so interlace passes end in incomplete blocks at the right
	// and bottom edges.
	const uint32 kWidth = 701, kHeight = 523;
	const int kChannels = 4;  // RGBA, 8 bits
	struct Pass {
		uint32 x0, y0, dx, dy;
	};
	// The seven interlace passes in file order: first column and row, then the steps between
	// columns and rows.
	const Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4},
		{1, 0, 2, 2}, {0, 1, 1, 2}};
	test::TempFolder folder;
	for (bool interlaced : {false, true}) {
		SCOPED_TRACE(interlaced ? "interlaced" : "plain");
		// Filtered rows of any bytes are valid: each row takes the next filter.
		std::string raw;
		uint32 seed = 12345, rowIndex = 0;
		for (const Pass& pass : kPasses) {
			// A plain image is treated as a single pass over every pixel. The reference keeps the
			// temporary alive for the rest of the loop body.
			const Pass& whole = interlaced ? pass : Pass{0, 0, 1, 1};
			// Rounds up, so a last partial step still counts: the second pass has (701 - 4 + 7) /
			// 8 = 88 columns.
			uint32 width = (kWidth - whole.x0 + whole.dx - 1) / whole.dx;
			uint32 height = (kHeight - whole.y0 + whole.dy - 1) / whole.dy;
			for (uint32 y = 0; y < height; y++) {
				raw += (char)(rowIndex++ % 5);
				for (uint32 i = 0; i < width * kChannels; i++) {
					seed = seed * 1103515245 + 12345;
					// Mixes runs of 37 noisy bytes with ramps twice as long. The noise takes the
					// generator's top byte, as its low bits repeat after a few steps; the fixed
					// seed makes each run the same.
					raw += (char)((i / 37 + y) % 3 == 0 ? seed >> 24 : i + y);
				}
			}
			if (!interlaced)
				break;
		}
		// A plain image has 523 rows of 1 + 701 * 4 = 2805 bytes, 1,467,015 in all, which is above
		// the mebibyte this test needs.
		ASSERT_GT(raw.size(), size_t(1) << 20);
		std::string header(13, '\0');
		for (int i = 0; i < 4; i++) {
			header[i] = (char)(kWidth >> (24 - 8 * i));
			header[4 + i] = (char)(kHeight >> (24 - 8 * i));
		}
		header[8] = 8;
		// Colour type 6 is true colour with alpha. Bytes 10 and 11, compression and filter method,
		// stay 0, the one value PNG defines for them.
		header[9] = 6;
		header[12] = interlaced ? 1 : 0;
		std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
			+ data_chunks(zlib_stream(raw), 65521) + chunk("IEND", "");
		std::string path = folder.File("large.png");
		FILE* file = std::fopen(path.c_str(), "wb");
		std::fwrite(png.data(), 1, png.size(), file);
		std::fclose(file);
		const std::vector<uint32> expected = libpng_words(path);
		Decoded decoded = decode(png);
		ASSERT_EQ(decoded.error, "");
		EXPECT_EQ(decoded.warnings, std::vector<std::string>{});
		EXPECT_EQ(decoded.words, expected);
		// An interlaced file cut short loses pixels all over the image, so counting the leading
		// pixels that match would say nothing about it.
		if (interlaced)
			continue;
		// Cut two thirds of the way through its data.
		Decoded cut = decode(png.substr(0, png.size() / 3 * 2));
		EXPECT_EQ(cut.warnings, std::vector<std::string>{"the file is truncated"});
		ASSERT_EQ(cut.words.size(), expected.size());
		size_t same = 0;
		while (same < expected.size() && cut.words[same] == expected[same])
			same++;
		// Rows do not all compress equally, so two thirds of the file is not exactly two thirds of
		// the rows; the bounds leave room on both sides. The upper one also proves that the cut
		// did lose rows.
		EXPECT_GT(same, expected.size() / 2);
		EXPECT_LT(same, expected.size() * 3 / 4);
	}
}
