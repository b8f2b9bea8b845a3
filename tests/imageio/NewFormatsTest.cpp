// GIF, HEIF, AVIF and JPEG XL in, AVIF and JPEG XL out, and --page on files of many pages. The
// fixtures are made by the libraries' own APIs (giflib, libtiff, libwebp's animation encoder) or
// tools (heif-enc, cjxl), and the pixels are compared with what the test drew or with the
// library's own decoder (heif-convert, djxl).
#include "TestCommon.h"

#include <ImageFile.h>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <map>

namespace {

using test::argb;

// These are whole 32-bit words, compared bit for bit in the tests. kClear is zero in colour as
// well as alpha, so a reader that leaves colour under a fully transparent pixel fails the
// comparison.
const uint32 kRed = argb(255, 255, 0, 0), kGreen = argb(255, 0, 255, 0),
			 kBlue = argb(255, 0, 0, 255), kClear = 0;

// The path of `program` on PATH, or "" when it is not installed.
std::string program_path(const std::string& program)
{
	// An unset PATH falls back to the two usual folders instead of finding nothing.
	const char* path = std::getenv("PATH");
	std::string folders = path != nullptr ? path : "/usr/bin:/bin";
	// `start` may equal the length, so an empty last entry is tried too: "/bin:" gives "/bin" and
	// then "".
	for (size_t start = 0; start <= folders.size();) {
		size_t end = folders.find(':', start);
		// On the last entry `end` is npos, and the huge length that gives is clamped by substr to
		// the end of the string.
		std::string folder = folders.substr(start, end - start);
		// An empty entry in PATH means the current folder, as it does to a shell.
		std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return std::string();
}

// Asked before a test or a fixture needs an outside tool, so that a machine without it skips that
// part instead of failing.
bool has_program(const char* program)
{
	return !program_path(program).empty();
}

// The program is looked up on PATH here and handed on as a path. When it isn't installed that path
// is empty, so callers ask has_program first.
test::ProcessResult run_tool(const std::string& folder, const std::string& program,
	const std::vector<std::string>& arguments)
{
	return test::run_program_in(folder, program_path(program), arguments);
}

// A picture drawn in letters: R, G, B, and '.' for transparent.
std::vector<uint32> drawn(const std::vector<std::string>& rows)
{
	// A letter outside these four makes at() throw, so a mistyped drawing stops the test instead
	// of comparing as some colour.
	std::map<char, uint32> colours = {{'R', kRed}, {'G', kGreen}, {'B', kBlue}, {'.', kClear}};
	std::vector<uint32> words;
	for (const std::string& row : rows) {
		for (char c : row)
			words.push_back(colours.at(c));
	}
	// The rows are joined with nothing between them, which is the order words_of is compared in.
	// Their lengths aren't checked against each other.
	return words;
}

// One frame of a GIF: its rectangle, palette indices (0 black, 1 red, 2 green, 3 blue) row by
// row, how it is disposed of, its transparent index (-1 none) and whether it is interlaced.
struct GifFrame {
	// The rectangle is placed on the GIF's screen and may cover only part of it; what lies outside
	// keeps what earlier frames left there.
	int left, top, width, height;
	std::vector<std::string> rows;  // digits
	int disposal;
	int transparent;
	bool interlaced;
	int delay = 0;  // hundredths of a second
};

// The fixture writers return void because gtest's ASSERT macros need it. A failed ASSERT leaves
// only the writer, and the calling test goes on with whatever file there is.
void write_gif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames)
{
	int error = 0;
	// The false lets giflib overwrite a file that is already there.
	GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
	ASSERT_NE(gif, nullptr);
	const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
	// giflib wants a colour count that is a power of two; four colours match the digits 0 to 3 in
	// the frames' rows.
	ColorMapObject* map = GifMakeMapObject(4, colours);
	// Graphics control extensions belong to GIF89, and the version goes out with the screen
	// descriptor, so it must be set before that is written.
	EGifSetGifVersion(gif, true);
	ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 2, 0, map), GIF_OK);
	for (const GifFrame& frame : frames) {
		GraphicsControlBlock control = {};
		control.DisposalMode = frame.disposal;
		control.TransparentColor = frame.transparent;
		control.DelayTime = frame.delay;
		GifByteType extension[4];
		size_t length = EGifGCBToExtension(&control, extension);
		// A graphics control block applies to the image that follows it, so it has to be written
		// before that image's descriptor.
		ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension), GIF_OK);
		ASSERT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
					  frame.interlaced, nullptr),
			GIF_OK);
		// An interlaced frame's rows go in its four passes' order.
		std::vector<int> order;
		if (frame.interlaced) {
			for (int pass = 0; pass < 4; pass++) {
				// A frame 3 rows high gives 0 in the first pass, nothing in the second (it starts
				// at row 4), 2 in the third and 1 in the fourth: the order 0, 2, 1.
				static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
				for (int y = kStart[pass]; y < frame.height; y += kStep[pass])
					order.push_back(y);
			}
		} else {
			for (int y = 0; y < frame.height; y++)
				order.push_back(y);
		}
		// giflib writes lines in the order it is handed them and only marks the image as
		// interlaced, so the reordering has to be done here.
		for (int y : order) {
			std::vector<GifPixelType> line;
			for (char c : frame.rows[y])
				line.push_back((GifPixelType)(c - '0'));
			ASSERT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
		}
	}
	// The screen descriptor took its own copy of the map, so this one is still ours to free.
	GifFreeMapObject(map);
	// Closing writes the trailer that ends the GIF, so its result is checked like that of the
	// other writes.
	ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// Three frames on a 6 x 4 screen: red over all, kept; green with a hole, cleared after; blue,
// interlaced, restored after.
// Three frames of 6 x 4, each disposed of in its own way, each shown `delay` hundredths of a
// second.
std::vector<GifFrame> three_frames(int delay)
{
	// The second and third frames name index 0 as transparent, so a 0 in their rows lets the
	// screen show through. The hole in "202" falls on column 2, row 2 of the screen, because the
	// frame starts at 1, 1.
	return {{0, 0, 6, 4, {"111111", "111111", "111111", "111111"}, DISPOSE_DO_NOT, -1, false,
				delay},
		{1, 1, 3, 2, {"222", "202"}, DISPOSE_BACKGROUND, 0, false, delay},
		{2, 0, 2, 3, {"33", "33", "30"}, DISPOSE_PREVIOUS, 0, true, delay}};
}

// The plain signature lets this stand in the tables of fixtures. The delay is zero, which is
// enough where the GIF is read directly.
void write_three_frame_gif(const std::string& path)
{
	write_gif(path, 6, 4, three_frames(0));
}

TEST(NewFormatsTest, GifFramesAreShownAsTheAnimationDrawsAndDisposesThem)
{
	test::TempFolder folder;
	write_three_frame_gif(folder.File("in.gif"));
	// Page 2 has red in the green frame's hole. Disposal then clears that frame's whole rectangle,
	// columns 1 to 3 of rows 1 and 2, so page 3 shows '.' there wherever blue doesn't cover it,
	// including under the blue frame's own transparent corner.
	const std::vector<std::string> expected[] = {
		{"RRRRRR", "RRRRRR", "RRRRRR", "RRRRRR"},
		{"RRRRRR", "RGGGRR", "RGRGRR", "RRRRRR"},
		{"RRBBRR", "R.BBRR", "R.B.RR", "RRRRRR"},
	};
	// Pages count from 1. Asking for page 3 directly must still give the result of drawing and
	// disposing of the two before it.
	for (int page = 1; page <= 3; page++) {
		SCOPED_TRACE(page);
		imageio::DecodedImage image = imageio::read_image(folder.File("in.gif"), page);
		EXPECT_EQ(image.pageCount, 3);
		EXPECT_EQ(test::words_of(*image.bitmap), drawn(expected[page - 1]));
	}
	// With no page given, the first one is read.
	EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("in.gif")).bitmap),
		drawn(expected[0]));
}

// A TIFF of three pages of three sizes and colours, by libtiff.
void write_three_page_tiff(const std::string& path)
{
	TIFF* tiff = TIFFOpen(path.c_str(), "w");
	ASSERT_NE(tiff, nullptr);
	struct Page {
		uint32_t width, height;
		uint8_t red, green, blue;
	};
	// The sizes differ so that a test can tell from the output's width and height which page was
	// read.
	for (const Page& page : {Page{4, 3, 255, 0, 0}, Page{5, 2, 0, 255, 0}, Page{2, 6, 0, 0, 255}}) {
		TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
		TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
		TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
		TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
		TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
		TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
		// One strip holds the whole page.
		TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
		std::vector<uint8_t> row;
		for (uint32_t x = 0; x < page.width; x++)
			row.insert(row.end(), {page.red, page.green, page.blue});
		for (uint32_t y = 0; y < page.height; y++)
			TIFFWriteScanline(tiff, row.data(), y, 0);
		// This ends the page and starts an empty directory, so the tags have to be set again for
		// the next one.
		TIFFWriteDirectory(tiff);
	}
	TIFFClose(tiff);
}

// An animated WebP of three lossless frames of 5 x 4: red, green with a transparent corner,
// blue.
void write_animated_webp(const std::string& path)
{
	WebPAnimEncoderOptions options;
	ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
	WebPAnimEncoder* encoder = WebPAnimEncoderNew(5, 4, &options);
	ASSERT_NE(encoder, nullptr);
	WebPConfig config;
	ASSERT_TRUE(WebPConfigInit(&config));
	config.lossless = 1;
	// Without `exact` the encoder may change the colour under transparent pixels to compress
	// better, and the clear words could then come back different from kClear.
	config.exact = 1;
	int timestamp = 0;
	for (uint32 colour : {kRed, kGreen, kBlue}) {
		// The 2 x 2 corner at the top left is clear in each of the three frames, and the rest has
		// the frame's colour.
		std::unique_ptr<BBitmap> frame = test::make_bitmap(5, 4,
			[colour](int32 x, int32 y) { return x < 2 && y < 2 ? kClear : colour; });
		WebPPicture picture;
		ASSERT_TRUE(WebPPictureInit(&picture));
		// Lossless encoding works from ARGB pixels. This is set before the import, which fills
		// either the ARGB or the YUV planes according to it.
		picture.use_argb = 1;
		picture.width = 5;
		picture.height = 4;
		// The bitmap's words lie in memory as blue, green, red, alpha, hence the BGRA import. The
		// row length is passed on because rows may be padded.
		ASSERT_TRUE(WebPPictureImportBGRA(&picture, static_cast<const uint8_t*>(frame->Bits()),
			frame->BytesPerRow()));
		// The timestamp is when the frame starts, in milliseconds: 0, 100 and 200.
		ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
		WebPPictureFree(&picture);
		timestamp += 100;
	}
	// A null frame ends the animation. Its timestamp, 300, is what gives the last frame its 100
	// ms.
	ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
	WebPData data;
	WebPDataInit(&data);
	ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
	// The assembled bytes are copied to the file before WebPDataClear frees them.
	test::write_file(path, std::string(reinterpret_cast<const char*>(data.bytes), data.size));
	WebPDataClear(&data);
	WebPAnimEncoderDelete(encoder);
}

TEST(NewFormatsTest, AnimatedWebpFramesAreReadAsTheyShow)
{
	test::TempFolder folder;
	write_animated_webp(folder.File("in.webp"));
	const uint32 colours[] = {kRed, kGreen, kBlue};
	for (int page = 1; page <= 3; page++) {
		SCOPED_TRACE(page);
		imageio::DecodedImage image = imageio::read_image(folder.File("in.webp"), page);
		EXPECT_EQ(image.pageCount, 3);
		uint32 colour = colours[page - 1];
		// The encoder may store only the part of a frame that changed, so the comparison is with
		// the whole canvas as shown and not with a stored rectangle.
		EXPECT_EQ(test::words_of(*image.bitmap),
			test::words_of(*test::make_bitmap(5, 4,
				[colour](int32 x, int32 y) { return x < 2 && y < 2 ? kClear : colour; })));
	}
}

// --page as the command takes it, on each kind of file of many pages.
struct PageCase {
	const char* input;
	void (*make)(const std::string& path);
	// The plural as the messages print it. The test drops the last letter for the singular, so it
	// has to be a noun that ends in a plain s.
	const char* kind;  // "pages", "frames", "images"
	int count;
	// The size of page 2. Pages of the TIFF and the HEIF differ in size, so there it also tells
	// page 2 from page 1.
	int32 secondWidth, secondHeight;
};

// The smallest plain input: one image of one page, 3 x 2 and opaque.
void write_png(const std::string& path)
{
	imageio::write_image(path, imageio::ImageFormat::kPng, *test::make_bitmap(3, 2, kRed), {});
}

void write_two_image_heif(const std::string& path)
{
	// The source pictures are put beside the result, so `path` must contain a folder, and a.png
	// and b.png stay there afterwards.
	std::string folder = path.substr(0, path.rfind('/'));
	imageio::write_image(folder + "/a.png", imageio::ImageFormat::kPng,
		*test::make_bitmap(8, 6, kRed), {});
	imageio::write_image(folder + "/b.png", imageio::ImageFormat::kPng,
		*test::make_bitmap(10, 4, kGreen), {});
	// The order of the arguments is the order of the images: b.png, 10 x 4, is the one kPages
	// expects as page 2.
	test::ProcessResult made = run_tool(folder, "heif-enc",
		{"-q", "90", folder + "/a.png", folder + "/b.png", "-o", path});
	ASSERT_EQ(made.status, 0) << made.err;
}

// The three frames, a tenth of a second each (cjxl joins frames shown for no time), as a
// lossless animated JPEG XL made by cjxl.
void write_animated_jxl(const std::string& path)
{
	std::string folder = path.substr(0, path.rfind('/'));
	// The GIF made on the way stays in the folder as anim.gif.
	write_gif(folder + "/anim.gif", 6, 4, three_frames(10));
	// A distance of 0 makes cjxl lossless.
	test::ProcessResult made =
		run_tool(folder, "cjxl", {folder + "/anim.gif", path, "-d", "0", "--quiet"});
	ASSERT_EQ(made.status, 0) << made.err;
}

// The size is that of page 2, and for the animations it is the whole canvas: the GIF's second
// frame covers only 3 x 2 but is read as 6 x 4.
const PageCase kPages[] = {
	{"in.tif", write_three_page_tiff, "pages", 3, 5, 2},
	{"in.gif", write_three_frame_gif, "frames", 3, 6, 4},
	{"in.webp", write_animated_webp, "frames", 3, 5, 4},
	{"in.heic", write_two_image_heif, "images", 2, 10, 4},
	{"in.jxl", write_animated_jxl, "frames", 3, 6, 4},
};

TEST(NewFormatsTest, PageChoosesAPageAndWithoutItOneLineSaysHowManyThereAre)
{
	for (const PageCase& c : kPages) {
		SCOPED_TRACE(c.input);
		// A missing tool leaves out only its own row; the remaining kinds are still tested.
		if ((std::string(c.input) == "in.heic" && !has_program("heif-enc"))
			|| (std::string(c.input) == "in.jxl" && !has_program("cjxl")))
			continue;
		test::TempFolder folder;
		c.make(folder.File(c.input));
		std::string kind = c.kind, one = kind.substr(0, kind.size() - 1);

		// Without --page the run succeeds but says on standard error what was chosen. For the TIFF
		// that is "addon-host: in.tif: 3 pages; reading page 1 (--page N picks another)".
		test::ProcessResult first =
			test::run_addon_host_in(folder.Path(), {"run", "grayscale", c.input, "first.png"});
		ASSERT_EQ(first.status, 0) << first.err;
		EXPECT_EQ(first.err,
			"addon-host: " + std::string(c.input) + ": " + std::to_string(c.count) + " " + kind
				+ "; reading " + one + " 1 (--page N picks another)\n");

		// Naming a page is a choice already made, so the line about the count must be gone.
		test::ProcessResult second = test::run_addon_host_in(folder.Path(),
			{"run", "grayscale", c.input, "second.png", "--page", "2"});
		ASSERT_EQ(second.status, 0) << second.err;
		EXPECT_EQ(second.err, "");
		imageio::DecodedImage result = imageio::read_image(folder.File("second.png"));
		EXPECT_EQ(test::width_of(*result.bitmap), c.secondWidth);
		EXPECT_EQ(test::height_of(*result.bitmap), c.secondHeight);

		// One more than the count is the nearest page that doesn't exist, which catches an error
		// of one in the range check.
		std::string beyond = std::to_string(c.count + 1);
		test::ProcessResult past = test::run_addon_host_in(folder.Path(),
			{"run", "grayscale", c.input, "past.png", "--page", beyond});
		EXPECT_EQ(past.status, 4);
		EXPECT_EQ(past.err,
			"addon-host: " + std::string(c.input) + ": --page " + beyond
				+ " asks for more than its " + std::to_string(c.count) + " " + kind + "\n");
		// The refusal must come before an output file is made.
		EXPECT_FALSE(test::file_exists(folder.File("past.png")));
	}
	// A file of one page has no page 2.
	test::TempFolder folder;
	// Here the message uses the singular, "1 page", unlike the plural in the table's cases.
	write_png(folder.File("in.png"));
	test::ProcessResult run = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "in.png", "out.png", "--page", "2"});
	EXPECT_EQ(run.status, 4);
	EXPECT_EQ(run.err, "addon-host: in.png: --page 2 asks for more than its 1 page\n");
}

TEST(NewFormatsTest, ATiffCutInsideItsLastPageWarnsThatItsPagesEndThere)
{
	test::TempFolder folder;
	write_three_page_tiff(folder.File("whole.tif"));
	// The file is read back whole so that the cut can be made from its end, leaving pages 1 and 2
	// untouched.
	std::string whole = test::read_file(folder.File("whole.tif"));
	// The last directory, written after the last page's data, is cut.
	test::write_file(folder.File("cut.tif"), whole.substr(0, whole.size() - 20));
	// Page 2 can still be read, so the damage behind it is a warning and the status stays 0.
	test::ProcessResult run = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "cut.tif", "out.png", "--page", "2"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err,
		"addon-host: cut.tif: the directory after page 2 cannot be read (the file is cut short "
		"or damaged there); 2 pages read\n");
	// The same warning becomes a failure with --fail-on-warning, and then no output may be left
	// behind.
	test::ProcessResult strict = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "cut.tif", "strict.png", "--fail-on-warning"});
	EXPECT_EQ(strict.status, 4) << strict.err;
	EXPECT_FALSE(test::file_exists(folder.File("strict.png")));
	// The whole file says nothing of the kind.
	test::ProcessResult good = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "whole.tif", "good.png", "--page", "3"});
	// Page 3 of the whole file is read without a word, so the warning above comes from the cut and
	// not from how the fixture is made.
	EXPECT_EQ(good.status, 0);
	EXPECT_EQ(good.err, "");
}

TEST(NewFormatsTest, GifIsReadButNotWritten)
{
	test::TempFolder folder;
	write_png(folder.File("in.png"));
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.png", "out.gif"});
	// Asking for a format that can't be written gives status 2, while the inputs that can't be
	// read in these tests give 4.
	EXPECT_EQ(run.status, 2);
	EXPECT_NE(run.err.find("GIF is read, not written"), std::string::npos) << run.err;
	// The folder holds nothing but the input: not even an empty out.gif was started.
	EXPECT_EQ(test::folder_entries(folder.Path()), std::vector<std::string>{"in.png"});
}

// A 24 x 16 picture of ramps with a soft transparent edge.
std::unique_ptr<BBitmap> ramps()
{
	// Alpha runs 0, 60, 120, 180 over the first four columns and is 255 from there on. Blue is x *
	// y cut to a byte, so at 23, 15 the 345 becomes 89. Column 0 is fully transparent yet has
	// green in it, so a lossless comparison also covers colour under transparency. The same
	// picture comes from each call, so tests call it again for the expected pixels.
	return test::make_bitmap(24, 16, [](int32 x, int32 y) {
		return argb(x < 4 ? 60 * x : 255, x * 10, y * 15, (x * y) & 0xFF);
	});
}

TEST(NewFormatsTest, HeifAndAvifAreReadAsLibheifsOwnDecoderReadsThem)
{
	if (!has_program("heif-enc") || !has_program("heif-convert"))
		GTEST_SKIP() << "libheif's tools are not installed";
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *ramps(), {});
	for (const char* file : {"in.heic", "in.avif"}) {
		SCOPED_TRACE(file);
		// The names are relative because the tools run inside the folder.
		std::vector<std::string> arguments = {"-q", "70", "in.png", "-o", file};
		// heif-enc writes HEVC unless -A asks for AV1.
		if (std::string(file) == "in.avif")
			arguments.insert(arguments.begin(), "-A");
		ASSERT_EQ(run_tool(folder.Path(), "heif-enc", arguments).status, 0);
		ASSERT_EQ(run_tool(folder.Path(), "heif-convert", {file, "reference.png"}).status, 0);
		imageio::DecodedImage ours = imageio::read_image(folder.File(file));
		imageio::DecodedImage reference = imageio::read_image(folder.File("reference.png"));
		// The encoding is lossy, but both sides decode the same file, so the loss is shared and
		// the words can be required to be equal.
		EXPECT_EQ(test::words_of(*ours.bitmap), test::words_of(*reference.bitmap));
	}
}

// A 16-bit RGB PNG of `width` x `height` whose samples run through every value's neighbourhood.
void write_deep_png(const std::string& path, int width, int height)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	// Three samples of two bytes make six bytes a pixel.
	std::vector<uint8> row((size_t)width * 6);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// At x = 1, y = 0 this gives 1031 * 16 = 16496, and the samples are 16496, 49488 and
			// 49039. The remainder keeps v within 16 bits, and so does the one taken of v * 3.
			uint32 v = (uint32)(x * 1031 + y * 67) * 16 % 65536;
			uint32 samples[3] = {v, v * 3 % 65536, 65535 - v};
			// PNG stores 16-bit samples with the high byte first.
			for (int c = 0; c < 3; c++)
				row[(size_t)x * 6 + c * 2] = (uint8)(samples[c] >> 8),
										row[(size_t)x * 6 + c * 2 + 1] = (uint8)samples[c];
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	std::fclose(file);
}

// The 16-bit samples of an RGB or RGBA PNG, row by row, as they are stored.
std::vector<uint16> deep_samples(const std::string& path, int* channels)
{
	FILE* file = std::fopen(path.c_str(), "rb");
	EXPECT_NE(file, nullptr);
	// A function that returns a value can't use ASSERT, so the failure is recorded above and an
	// empty list returned; the caller's check of the size then stops the test.
	if (file == nullptr)
		return {};
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	// The identity transform leaves samples as stored, two bytes each with the high one first. A
	// conversion to 8 bits would lose the bits the test is about.
	png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
	std::vector<uint16> samples;
	// The loop below takes two bytes for each sample, which holds only at this depth.
	EXPECT_EQ(png_get_bit_depth(png, info), 16);
	*channels = png_get_channels(png, info);
	// The rows belong to libpng and go with png_destroy_read_struct, so the samples are copied out
	// first.
	png_bytepp rows = png_get_rows(png, info);
	size_t count = (size_t)png_get_image_width(png, info) * *channels;
	for (png_uint_32 y = 0; y < png_get_image_height(png, info); y++) {
		// The bytes 0x12 and 0x34 become 0x1234.
		for (size_t i = 0; i < count; i++)
			samples.push_back((uint16)(rows[y][2 * i] << 8 | rows[y][2 * i + 1]));
	}
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(file);
	return samples;
}

TEST(NewFormatsTest, TenAndTwelveBitHeifSamplesAreRoundedAsSixteenBitOnesAre)
{
	if (!has_program("heif-enc") || !has_program("heif-convert"))
		GTEST_SKIP() << "libheif's tools are not installed";
	const int kWidth = 64, kHeight = 16;
	test::TempFolder folder;
	write_deep_png(folder.File("in.png"), kWidth, kHeight);
	for (int bits : {10, 12}) {
		SCOPED_TRACE(bits);
		std::string file = "in" + std::to_string(bits) + ".heic";
		ASSERT_EQ(run_tool(folder.Path(), "heif-enc",
					  {"-q", "90", "-b", std::to_string(bits), "in.png", "-o", file})
					  .status,
			0);
		// heif-convert writes each sample shifted to the top of a 16-bit word.
		ASSERT_EQ(run_tool(folder.Path(), "heif-convert", {file, "reference.png"}).status, 0);
		int channels = 0;
		std::vector<uint16> reference = deep_samples(folder.File("reference.png"), &channels);
		// This checks the size of the reference and that it was read at all, before the loop
		// indexes into it.
		ASSERT_EQ(reference.size(), (size_t)kWidth * kHeight * channels);
		// 1023 for 10 bits, 4095 for 12.
		uint32 maximum = (1u << bits) - 1;
		std::vector<uint32> expected;
		bool truncationDiffers = false;
		// The step is the number of channels, and only the first three are used, so a reference
		// with alpha works as well as one without.
		for (size_t i = 0; i < reference.size(); i += channels) {
			uint32 rgb[3];
			for (int c = 0; c < 3; c++) {
				// This undoes the shift and brings back the sample as the HEIF holds it, in 0 to
				// `maximum`.
				uint32 v = reference[i + c] >> (16 - bits);
				// The whole range is scaled to 0..255 and rounded: at 10 bits, 3 * 255 / 1023 is
				// 0.75 and gives 1.
				rgb[c] = (uint32)std::lround(v * 255.0 / maximum);
				// Dropping the low bits would turn that same 3 into 0. The flag records that the
				// picture has at least one such sample.
				truncationDiffers |= rgb[c] != v >> (bits - 8);
			}
			expected.push_back(argb(255, rgb[0], rgb[1], rgb[2]));
		}
		// If rounding and dropping bits agreed on the whole picture, the comparison below couldn't
		// tell a reader that does one from a reader that does the other.
		EXPECT_TRUE(truncationDiffers);
		EXPECT_EQ(test::words_of(*imageio::read_image(folder.File(file)).bitmap), expected);
	}
}

// `heif` with its mdat box made to run to the end of the file (size 0), as a stream that is
// still being written says.
std::string with_open_ended_mdat(std::string heif)
{
	// The top-level boxes are walked one by one. Each starts with a size of four bytes, high byte
	// first, that counts the header too, and then four letters of type; the condition keeps both
	// within the string.
	for (size_t at = 0; at + 8 <= heif.size();) {
		// Without the casts to uint8 a byte above 127 would be negative where char is signed and
		// would spoil the higher bits.
		uint32 size = (uint8)heif[at] << 24 | (uint8)heif[at + 1] << 16 | (uint8)heif[at + 2] << 8
			| (uint8)heif[at + 3];
		if (heif.compare(at + 4, 4, "mdat") == 0) {
			heif.replace(at, 4, std::string(4, '\0'));
			return heif;
		}
		// Sizes below 8 aren't plain lengths (0 runs to the end, 1 announces a 64-bit size), and a
		// 0 would keep the walk in place for good.
		if (size < 8)
			break;
		at += size;
	}
	// The failure is recorded here because the caller uses the result directly; the HEIF is
	// returned as it came.
	ADD_FAILURE() << "no mdat box";
	return heif;
}

TEST(NewFormatsTest, AHeifIsReadAsFarAsItsBoxesGoAndAnEndlessStreamEndsWithOneLine)
{
	if (!has_program("heif-enc") || !has_program("prlimit"))
		GTEST_SKIP() << "heif-enc or prlimit is not installed";
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a memory limit cannot hold a sanitizer's shadow memory";
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *ramps(), {});
	ASSERT_EQ(run_tool(folder.Path(), "heif-enc", {"-q", "70", "in.png", "-o", "in.heic"}).status,
		0);
	// What the command makes of the plain file is the measure for the cases below, so they check
	// only that the extra bytes change nothing.
	ASSERT_EQ(test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.heic", "ref.png"})
				  .status,
		0);
	std::vector<uint32> expected =
		test::words_of(*imageio::read_image(folder.File("ref.png")).bitmap);
	// 300 MB of zeros after the image, without the disk space.
	test::write_file(folder.File("tail.heic"), test::read_file(folder.File("in.heic")));
	// Lengthening a file this way leaves a hole that reads as zeros.
	ASSERT_EQ(truncate(folder.File("tail.heic").c_str(), 300 << 20), 0);
	test::write_file(folder.File("open.heic"),
		with_open_ended_mdat(test::read_file(folder.File("in.heic"))));
	// Far less memory than the tail, far more than the image needs.
	const std::string kLimited =
		"prlimit --as=" + std::to_string(160 << 20) + " " + ADDON_HOST_PROGRAM + " run grayscale ";
	struct Case {
		const char* name;
		std::string command;
		int status;
	};
	// The host is last in each pipeline, so the shell's status is the host's. With an endless
	// input the first two piped cases can finish only if reading stops where the image's boxes
	// end. In the last one the data box has no end, so the limit on memory is reached instead.
	const Case cases[] = {
		{"a file with a tail", kLimited + "tail.heic out.png", 0},
		{"an endless stream of zeros after it", "cat in.heic /dev/zero | " + kLimited + "- out.png",
			0},
		{"an endless stream of text after it", "{ cat in.heic; yes; } | " + kLimited + "- out.png",
			0},
		{"an image data box that never ends", "cat open.heic /dev/zero | " + kLimited + "- out.png",
			4},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// An out.png left by the case before could otherwise pass for this one's result.
		unlink(folder.File("out.png").c_str());
		// The pipes and the braces in the commands need a shell.
		test::ProcessResult run = test::run_program_in(folder.Path(), "/bin/sh", {"-c", c.command});
		EXPECT_EQ(run.status, c.status) << run.err;
		if (c.status == 0) {
			EXPECT_EQ(run.err, "");
			EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("out.png")).bitmap),
				expected);
		} else {
			EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
			// rfind with position 0 matches only at the start of the text, so this asks whether
			// the line begins with the prefix.
			EXPECT_EQ(run.err.rfind("addon-host: standard input: ", 0), 0u) << run.err;
		}
	}
}

// The frames of an APNG whose every frame covers the whole canvas and replaces it (as djxl
// writes them), each as a PNG of its own.
std::vector<std::string> apng_frames(const std::string& apng)
{
	// Builds one PNG chunk: the length of the data, the type, the data and the checksum. The
	// lengths and checksums are made afresh because fdAT data changes type and loses four bytes.
	auto chunk = [](const std::string& type, const std::string& data) {
		std::string bytes;
		for (int i = 0; i < 4; i++)
			bytes += (char)(data.size() >> (24 - 8 * i));
		bytes += type + data;
		// The checksum covers the type and the data but not the length, hence the 4 bytes skipped
		// at the front.
		uLong crc =
			crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 4), (uInt)(bytes.size() - 4));
		for (int i = 0; i < 4; i++)
			bytes += (char)(crc >> (24 - 8 * i));
		return bytes;
	};
	std::string header;
	std::vector<std::string> frames;
	// The walk starts after the 8-byte signature. Twelve bytes are the length, type and checksum,
	// which even an empty chunk has.
	for (size_t at = 8; at + 12 <= apng.size();) {
		uint32 length = (uint8)apng[at] << 24 | (uint8)apng[at + 1] << 16 | (uint8)apng[at + 2] << 8
			| (uint8)apng[at + 3];
		// Each fcTL starts a new PNG from the signature and the saved IHDR, which fits because the
		// frames have the canvas's size. The first frame's pixels come as IDAT and later ones as
		// fdAT. IDAT before the first fcTL is a still image outside the animation and is passed
		// over, and so are chunks of other types.
		std::string type = apng.substr(at + 4, 4), data = apng.substr(at + 8, length);
		if (type == "IHDR")
			header = chunk(type, data);
		else if (type == "fcTL")
			frames.push_back(apng.substr(0, 8) + header);
		else if (type == "IDAT" && !frames.empty())
			frames.back() += chunk("IDAT", data);
		else if (type == "fdAT" && !frames.empty())
			frames.back() += chunk("IDAT", data.substr(4));  // after its sequence number
		at += 12 + length;
	}
	// The end chunk is added last, since a frame's data may be spread over several chunks.
	for (std::string& frame : frames)
		frame += chunk("IEND", "");
	return frames;
}

TEST(NewFormatsTest, EveryFrameOfAnAnimatedJpegXlIsReadAsDjxlShowsItAndDamageInTheLastIsFound)
{
	if (!has_program("cjxl") || !has_program("djxl"))
		GTEST_SKIP() << "libjxl's tools are not installed";
	test::TempFolder folder;
	write_animated_jxl(folder.File("anim.jxl"));
	// For an animation djxl writes the PNG as an APNG with all the frames in it.
	ASSERT_EQ(run_tool(folder.Path(), "djxl", {"anim.jxl", "frames.png", "--quiet"}).status, 0);
	std::vector<std::string> frames = apng_frames(test::read_file(folder.File("frames.png")));
	ASSERT_EQ(frames.size(), 3u);
	for (size_t i = 0; i < frames.size(); i++) {
		SCOPED_TRACE(i + 1);
		test::write_file(folder.File("frame.png"), frames[i]);
		// The index counts from 0 and pages from 1.
		imageio::DecodedImage ours = imageio::read_image(folder.File("anim.jxl"), (int)i + 1);
		EXPECT_EQ(ours.pageCount, 3);
		EXPECT_EQ(test::words_of(*ours.bitmap),
			test::words_of(*imageio::read_image(folder.File("frame.png")).bitmap));
	}
	// Cut inside its last frame: damage, whichever frame is asked for.
	std::string whole = test::read_file(folder.File("anim.jxl"));
	test::write_file(folder.File("cut.jxl"), whole.substr(0, whole.size() - 8));
	// No page is asked for, so page 1 is meant, and its own data is intact. The run must fail all
	// the same, and with one line: the line that counts the frames may not come as well.
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "cut.jxl", "out.png"});
	EXPECT_EQ(run.status, 4);
	EXPECT_EQ(run.err.rfind("addon-host: cut.jxl: damaged JPEG XL file (", 0), 0u) << run.err;
	EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
	EXPECT_FALSE(test::file_exists(folder.File("out.png")));
}

TEST(NewFormatsTest, JpegXlIsReadExactlyWhenLosslessAndAsDjxlReadsItWhenLossy)
{
	if (!has_program("cjxl") || !has_program("djxl"))
		GTEST_SKIP() << "libjxl's tools are not installed";
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *ramps(), {});
	ASSERT_EQ(run_tool(folder.Path(), "cjxl", {"in.png", "lossless.jxl", "-d", "0"}).status, 0);
	// Lossless is measured against the drawn picture itself, including the green under the
	// transparent first column.
	EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("lossless.jxl")).bitmap),
		test::words_of(*ramps()));
	ASSERT_EQ(run_tool(folder.Path(), "cjxl", {"in.png", "lossy.jxl", "-d", "1"}).status, 0);
	ASSERT_EQ(run_tool(folder.Path(), "djxl", {"lossy.jxl", "reference.png"}).status, 0);
	// A distance of 1 loses detail, so here the measure is what djxl makes of the same file.
	EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("lossy.jxl")).bitmap),
		test::words_of(*imageio::read_image(folder.File("reference.png")).bitmap));
}

TEST(NewFormatsTest, AvifAndJpegXlAreWrittenAsTheirOwnDecodersReadThem)
{
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *ramps(), {});
	ASSERT_EQ(test::run_addon_host_in(folder.Path(), {"run", "histostretcher", "in.png", "out.png"})
				  .status,
		0);
	// The PNG output keeps the filter's result unchanged, so it serves as the exact answer for
	// both formats below.
	std::vector<uint32> exact = test::words_of(*imageio::read_image(folder.File("out.png")).bitmap);
	// JPEG XL is lossless by default.
	ASSERT_EQ(test::run_addon_host_in(folder.Path(), {"run", "histostretcher", "in.png", "out.jxl"})
				  .status,
		0);
	EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("out.jxl")).bitmap), exact);
	// Reading the file back with our own reader could hide an error shared by reader and writer,
	// so djxl is asked too where it is installed.
	if (has_program("djxl")) {
		ASSERT_EQ(run_tool(folder.Path(), "djxl", {"out.jxl", "jxl.png"}).status, 0);
		EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("jxl.png")).bitmap), exact);
	}
	// AVIF is lossy: close to the result, and read as libheif's decoder reads it.
	ASSERT_EQ(test::run_addon_host_in(folder.Path(),
				  {"run", "histostretcher", "in.png", "out.avif", "--quality", "95"})
				  .status,
		0);
	imageio::DecodedImage avif = imageio::read_image(folder.File("out.avif"));
	std::vector<uint32> near = test::words_of(*avif.bitmap);
	// The loop indexes both lists by the length of one, so they have to be of equal length.
	ASSERT_EQ(near.size(), exact.size());
	double difference = 0;
	for (size_t i = 0; i < near.size(); i++) {
		// The shifts 0, 8, 16 and 24 take the four bytes of a word, alpha included. The casts to
		// int let a difference go below zero before abs: 197 against 200 adds 3.
		for (int shift = 0; shift < 32; shift += 8)
			difference +=
				std::abs((int)((near[i] >> shift) & 0xFF) - (int)((exact[i] >> shift) & 0xFF));
	}
	// The sum is divided by four channels a pixel, so the limit is a mean error of less than 8
	// steps out of 255.
	EXPECT_LT(difference / (4.0 * near.size()), 8.0);
	if (has_program("heif-convert")) {
		ASSERT_EQ(run_tool(folder.Path(), "heif-convert", {"out.avif", "avif.png"}).status, 0);
		// Here the words must be equal, since both sides decode the same lossy file.
		EXPECT_EQ(near, test::words_of(*imageio::read_image(folder.File("avif.png")).bitmap));
	}
}

TEST(NewFormatsTest, AGifBeyondTheSizeLimitIsRefusedBeforeItsPixelsAreMade)
{
	test::TempFolder folder;
	// A header of 65535 x 65535 and one frame of 1 x 1.
	const uint8 bytes[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0,
		0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
	// The length is given because the bytes contain zeros, at which a C string would end.
	std::string gif(reinterpret_cast<const char*>(bytes), sizeof(bytes));
	test::write_file(folder.File("huge.gif"), gif);
	// The file itself is a few dozen bytes long, so only the size it declares can give it away.
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "huge.gif", "out.png"});
	EXPECT_EQ(run.status, 4);
	EXPECT_NE(run.err.find("beyond the limit"), std::string::npos) << run.err;
}

TEST(NewFormatsTest, ATruncatedFileOfEachNewFormatIsOneLineAndStatusFour)
{
	test::TempFolder folder;
	write_three_frame_gif(folder.File("whole.gif"));
	// JPEG XL and AVIF are written by the library under test, so this test needs no outside tools.
	imageio::write_image(folder.File("whole.jxl"), imageio::ImageFormat::kJxl, *ramps(), {});
	imageio::write_image(folder.File("whole.avif"), imageio::ImageFormat::kAvif, *ramps(), {});
	for (const char* format : {"gif", "jxl", "avif"}) {
		SCOPED_TRACE(format);
		std::string whole = test::read_file(folder.File(std::string("whole.") + format));
		// One cut falls early in the file and the other takes only its last four bytes, where most
		// of the picture could still be decoded.
		for (size_t kept : {whole.size() / 3, whole.size() - 4}) {
			// The name has no extension that would tell the format.
			test::write_file(folder.File("cut"), whole.substr(0, kept));
			test::ProcessResult run =
				test::run_addon_host_in(folder.Path(), {"run", "grayscale", "cut", "out.png"});
			EXPECT_EQ(run.status, 4) << kept;
			EXPECT_EQ(run.err.rfind("addon-host: cut: damaged ", 0), 0u) << run.err;
			EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
			EXPECT_FALSE(test::file_exists(folder.File("out.png")));
		}
	}
}

// Files the fuzzers found, each refused at once within a memory limit.
struct HostileCase {
	const char* file;
	const char* message;
};

const HostileCase kHostile[] = {
	// 450 bytes: an animation whose canvas asks for 15 GB.
	{"webp-animation-huge-canvas.webp", "beyond the limit"},
	// 798 bytes: a 32 x 32 image whose grid of tiles is 16486 x 8192 (3.6 s and 1 GB).
	{"heif-grid-beyond-its-size.heic", "exceeds the maximum image size"},
	// 143 bytes: a stream that ends inside what the inflater had read ahead, which it hands
	// back past the start of the piece it was last given (a pointer overflow, before).
	{"png-stream-ends-inside-read-ahead.png", "damaged PNG file"},
};

TEST(NewFormatsTest, HostileFilesAreRefusedBeforeTheirPixelsAreMade)
{
	for (const HostileCase& c : kHostile) {
		SCOPED_TRACE(c.file);
		std::string path = std::string(TEST_DATA_FOLDER) + "/hostile/" + c.file;
		// The limit is 256 MB, so making the pixels of a huge canvas would fail for lack of memory
		// and not with the message expected here. Sanitizer builds pass 0 because they reserve far
		// more address space than that.
		test::ProcessResult run = test::run_addon_host_limited({"run", "grayscale", path, "-"},
			test::kSanitizerBuild ? 0 : size_t(256) << 20);
		EXPECT_EQ(run.status, 4);
		EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
		EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
	}
}

// A file the JPEG fuzzer found: an APP1 marker after the first scan, read by the marker
// processor once the header's store was gone (a use after free that the address sanitizer
// build ends by a signal). It reads with libjpeg's warning.
TEST(NewFormatsTest, AJpegWithMarkersAfterItsHeaderReadsWithAWarning)
{
	test::TempFolder folder;
	std::string path = std::string(TEST_DATA_FOLDER) + "/hostile/marker-after-header.jpg";
	test::ProcessResult run =
		test::run_addon_host({"run", "grayscale", path, folder.File("out.png"), "--strip"});
	// The picture is still produced, so the status is 0 and the damage shows only in the warning.
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("damaged JPEG data"), std::string::npos) << run.err;
}

TEST(NewFormatsTest, EveryInputFormatCutShortOrOverwrittenSaysAtMostOneLine)
{
	test::TempFolder folder;
	// Makes a writer for one format. The inner function keeps `format` by value because it is
	// called after the outer one has returned.
	auto written = [](imageio::ImageFormat format) {
		return
			[format](const std::string& path) { imageio::write_image(path, format, *ramps(), {}); };
	};
	struct Input {
		const char* name;
		// A std::function, because the table mixes functions that hold a format with plain ones.
		std::function<void(const std::string&)> make;
		const char* tool;  // needed to make it, or null
	};
	const Input inputs[] = {
		{"in.png", written(imageio::ImageFormat::kPng), nullptr},
		{"in.jpg", written(imageio::ImageFormat::kJpeg), nullptr},
		{"in.webp", written(imageio::ImageFormat::kWebp), nullptr},
		{"animated.webp", write_animated_webp, nullptr},
		{"in.tif", written(imageio::ImageFormat::kTiff), nullptr},
		{"pages.tif", write_three_page_tiff, nullptr},
		{"animated.gif", write_three_frame_gif, nullptr},
		{"in.heic", written(imageio::ImageFormat::kHeif), nullptr},
		{"in.avif", written(imageio::ImageFormat::kAvif), nullptr},
		{"in.jxl", written(imageio::ImageFormat::kJxl), nullptr},
		{"animated.jxl", write_animated_jxl, "cjxl"},
	};
	const int kPlaces = 8;
	for (const Input& input : inputs) {
		if (input.tool != nullptr && !has_program(input.tool))
			continue;
		try {
			input.make(folder.File(input.name));
		} catch (const imageio::ImageError&) {
			continue;  // no HEVC encoder on this system
		}
		std::string whole = test::read_file(folder.File(input.name));
		// Seven places, from one eighth to seven eighths of the file; for 1000 bytes they are 125,
		// 250 and so on to 875.
		for (int place = 1; place < kPlaces; place++) {
			size_t at = whole.size() * place / kPlaces;
			std::string overwritten = whole;
			// Up to eight bytes are changed and the length stays the same. XOR with a value other
			// than zero changes every byte it touches.
			for (size_t i = at; i < std::min(whole.size(), at + 8); i++)
				overwritten[i] = (char)(overwritten[i] ^ 0x5A);
			for (const std::string& damaged : {whole.substr(0, at), overwritten}) {
				// The length tells the two kinds of damage apart, since overwriting keeps it.
				SCOPED_TRACE(std::string(input.name)
					+ (damaged.size() < whole.size() ? " cut at " : " overwritten at ")
					+ std::to_string(at));
				test::write_file(folder.File("damaged"), damaged);
				// --page 1: no line that counts the pages.
				test::ProcessResult run = test::run_addon_host_in(folder.Path(),
					{"run", "grayscale", "damaged", "out.png", "--page", "1"});
				// Damage to pixel data can go unnoticed or be only a warning, so success is
				// allowed. Any other status, such as that of a crash, is a failure.
				EXPECT_TRUE(run.status == 0 || run.status == 4) << run.status << run.err;
				EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
				// Both sides are true or both false: either nothing was printed, or what was
				// printed names the file.
				EXPECT_EQ(run.err.find("damaged:") == std::string::npos, run.err.empty())
					<< run.err;
				// The output is removed so that the next run starts without one; after a failed
				// run there may be none, and the result is ignored.
				unlink(folder.File("out.png").c_str());
			}
		}
	}
}

}  // namespace
