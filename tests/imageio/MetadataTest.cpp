// Metadata through the command: a camera's EXIF, IPTC keywords and XMP set on a JPEG with exiv2's
// own API come out in every output format that holds them, upright (Orientation 1) with the
// result's size and no thumbnail, as exiftool reads them; --strip and --strip-profile take them
// and the profile away; PNG's text, gAMA, sRGB and pHYs chunks, made with libpng, survive.
#include "ProfileBytes.h"
#include "TestCommon.h"

#include <ImageFile.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <gtest/gtest.h>
#include <lcms2.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using test::argb;

// A 40 x 30 picture of ramps, stored turned: its EXIF says Orientation 6.
std::unique_ptr<BBitmap> picture()
{
	// No channel wraps: the largest values are 39 * 6 = 234, 29 * 8 = 232 and (39 + 29) * 3 = 204,
	// so the ramps have no jumps.
	return test::make_bitmap(40, 30,
		[](int32 x, int32 y) { return argb(255, (x * 6) & 0xFF, y * 8, (x + y) * 3); });
}

// An sRGB profile made by LittleCMS, once (it holds the time it was made).
std::vector<uint8> srgb_profile()
{
	// The tests compare an output's profile byte for byte with a later call's result. A profile
	// made anew at another second could differ in its time field, so every call has to return
	// these same bytes.
	static std::vector<uint8> made = [] {
		cmsHPROFILE profile = cmsCreate_sRGBProfile();
		// Version 2, which libpng takes without question.
		cmsSetProfileVersion(profile, 2.1);
		return test::profile_bytes(profile);
	}();
	return made;
}

// in.jpg as a camera writes it: EXIF with a thumbnail, IPTC keywords, XMP, 300 dpi, a profile.
void write_camera_jpeg(const std::string& path)
{
	// The profile goes in through the writer; the tags are added afterwards with exiv2, which
	// needs a file to open.
	imageio::EncodeOptions options;
	options.iccProfile = srgb_profile();
	imageio::write_image(path, imageio::ImageFormat::kJpeg, *picture(), options);
	Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
	image->readMetadata();
	Exiv2::ExifData& exif = image->exifData();
	exif["Exif.Image.Make"] = "Canon";
	exif["Exif.Image.Model"] = "EOS 5D";
	exif["Exif.Image.Artist"] = "Ann Artist";
	exif["Exif.Image.Copyright"] = "(c) Ann Artist";
	// The casts choose the EXIF type that is stored, SHORT for uint16_t and LONG for uint32_t.
	// Orientation 6 asks for a quarter turn clockwise to show the picture upright, so 40 x 30
	// stored pixels become 30 x 40.
	exif["Exif.Image.Orientation"] = uint16_t(6);
	exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
	exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
	exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
	exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
	exif["Exif.Photo.PixelXDimension"] = uint32_t(40);
	exif["Exif.Photo.PixelYDimension"] = uint32_t(30);
	exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
	// Degrees, minutes and seconds: 48 + 51 / 60 + 0 = 48.85, the number the test expects from
	// exiftool, positive because the reference is N.
	Exiv2::URationalValue latitude;
	latitude.read("48/1 51/1 0/1");
	exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
	// A thumbnail: a small JPEG of its own.
	std::string thumbnail = test::read_file(path);
	// The thumbnail is the file as it stands on disk, still without these tags, since nothing is
	// written before writeMetadata. It has to stay small, because a JPEG segment, and so the EXIF
	// block with it, cannot exceed 64 KB.
	Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
		(long)thumbnail.size());
	Exiv2::IptcData& iptc = image->iptcData();
	Exiv2::StringValue alpha("alpha"), beta("beta");
	// Keywords is a repeatable dataset: add() appends a second entry, where assigning through the
	// key twice would replace alpha with beta.
	iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &alpha);
	iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &beta);
	image->xmpData()["Xmp.dc.title"] = "lang=x-default A title";
	// A second copy of the orientation, outside the EXIF, which would contradict the upright
	// pixels if it were carried over as 6.
	image->xmpData()["Xmp.tiff.Orientation"] = "6";
	image->writeMetadata();
}

// Where neither path is executable the bare name comes back. access() looks that up in the current
// directory and not in PATH, so has_exiftool() is then false unless a copy lies there, and the
// tests that need it skip.
std::string exiftool_path()
{
	for (const char* path : {"/usr/bin/exiftool", "/usr/local/bin/exiftool"}) {
		if (access(path, X_OK) == 0)
			return path;
	}
	return "exiftool";
}

// What exiftool reads of `path`, as numbers.
nlohmann::json exiftool(const std::string& path)
{
	// -j prints an array with one object for each file, and -n leaves values unconverted, so
	// Orientation is 1 and not a phrase.
	test::ProcessResult run = test::run_program(exiftool_path(), {"-j", "-n", "-a", path});
	EXPECT_EQ(run.status, 0) << run.err;
	// With exceptions off, output that is not JSON gives a discarded value, which is no array. The
	// empty object returned for it lets callers use value() and contains() without a throw; the
	// status check above is what reports a failed run.
	nlohmann::json all = nlohmann::json::parse(run.out, nullptr, false);
	if (!all.is_array() || all.empty())
		return nlohmann::json::object();
	return all[0];
}

bool has_exiftool()
{
	return access(exiftool_path().c_str(), X_OK) == 0;
}

// What each output format holds.
struct OutputCase {
	const char* name;
	// False means that the test doesn't look for the keywords in this format, not that it requires
	// them to be absent.
	bool iptc;
	bool resolution;
	const char* options;  // extra option, or ""
};

const OutputCase kOutputs[] = {
	{"out.jpg", true, true, ""},
	{"out.png", true, true, ""},
	{"out.webp", false, true, ""},
	{"out.tif", true, true, ""},
	{"out.avif", false, true, "--quality"},
	{"out.jxl", false, true, ""},
};

// Each output is made from the same in.jpg by its own run, and then checked twice: its tags
// through exiftool, its pixels and profile through the host's reader.
TEST(MetadataTest, ACamerasMetadataSurvivesInEveryOutputFormat)
{
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	test::TempFolder folder;
	write_camera_jpeg(folder.File("in.jpg"));
	for (const OutputCase& output : kOutputs) {
		SCOPED_TRACE(output.name);
		std::vector<std::string> arguments = {"run", "histostretcher", "in.jpg", output.name};
		// The table holds just the option's name and its value is supplied here. Any other text in
		// that field would be ignored, so a new option needs a branch of its own.
		if (std::string(output.options) == "--quality")
			arguments.insert(arguments.end(), {"--quality", "60"});
		test::ProcessResult run = test::run_addon_host_in(folder.Path(), arguments);
		ASSERT_EQ(run.status, 0) << run.err;
		// Nothing may be reported either: a warning about metadata left out would fail here even
		// if the run succeeds.
		EXPECT_EQ(run.err, "");
		nlohmann::json tags = exiftool(folder.File(output.name));
		EXPECT_EQ(tags.value("Make", ""), "Canon");
		EXPECT_EQ(tags.value("Model", ""), "EOS 5D");
		EXPECT_EQ(tags.value("Artist", ""), "Ann Artist");
		EXPECT_EQ(tags.value("Copyright", ""), "(c) Ann Artist");
		EXPECT_EQ(tags.value("DateTimeOriginal", ""), "2024:05:06 07:08:09");
		EXPECT_NEAR(tags.value("GPSLatitude", 0.0), 48.85, 1e-6);
		// Upright: the orientation tags say so and the size tags are the result's.
		EXPECT_EQ(tags.value("Orientation", 0), 1);
		// Width and height have changed places against the 40 and 30 the camera file states,
		// because the pixels were turned.
		EXPECT_EQ(tags.value("ExifImageWidth", 0), 30);
		EXPECT_EQ(tags.value("ExifImageHeight", 0), 40);
		EXPECT_FALSE(tags.contains("ThumbnailLength")) << tags.dump();
		EXPECT_FALSE(tags.contains("ThumbnailImage"));
		EXPECT_EQ(tags.value("Title", ""), "A title");
		if (output.iptc) {
			// The braces make a JSON array of two strings, so the order of the keywords counts as
			// well as their number.
			EXPECT_EQ(tags.value("Keywords", nlohmann::json()), nlohmann::json({"alpha", "beta"}));
		}
		if (output.resolution) {
			EXPECT_EQ(tags.value("XResolution", 0.0), 300.0);
		}
		// The pixels are upright too.
		imageio::DecodedImage result = imageio::read_image(folder.File(output.name));
		EXPECT_EQ(test::width_of(*result.bitmap), 30);
		EXPECT_EQ(test::height_of(*result.bitmap), 40);
		// Compared inside EXPECT_TRUE so that a failure prints the size and not every byte of two
		// profiles.
		EXPECT_TRUE(result.iccProfile == srgb_profile()) << result.iccProfile.size() << " bytes";
	}
}

TEST(MetadataTest, StripRemovesTheMetadataAndKeepsTheProfileUnlessItIsStrippedToo)
{
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	test::TempFolder folder;
	write_camera_jpeg(folder.File("in.jpg"));
	for (const OutputCase& output : kOutputs) {
		for (const char* option : {"--strip", "--strip-profile"}) {
			SCOPED_TRACE(std::string(output.name) + " " + option);
			test::ProcessResult run = test::run_addon_host_in(folder.Path(),
				{"run", "histostretcher", "in.jpg", output.name, option});
			ASSERT_EQ(run.status, 0) << run.err;
			nlohmann::json tags = exiftool(folder.File(output.name));
			// Checked for both options: --strip-profile takes away the metadata as --strip does,
			// and the profile besides.
			for (const char* tag : {"Make", "Artist", "DateTimeOriginal", "GPSLatitude", "Keywords",
					 "Title", "ExifImageWidth", "ThumbnailLength"})
				EXPECT_FALSE(tags.contains(tag)) << tag;
			std::vector<uint8> profile = imageio::read_image(folder.File(output.name)).iccProfile;
			if (std::string(option) == "--strip")
				EXPECT_TRUE(profile == srgb_profile()) << profile.size() << " bytes";
			else
				EXPECT_TRUE(profile.empty());
		}
	}
}

TEST(MetadataTest, TheExifOrientationOfPngAndWebpIsAppliedAndWrittenAsOne)
{
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	test::TempFolder folder;
	for (const char* input : {"in.png", "in.webp"}) {
		SCOPED_TRACE(input);
		// The file is written bare, in the format its name gives, so the orientation exiftool adds
		// next is the only one in it.
		imageio::write_image(folder.File(input),
			imageio::output_format(input, imageio::ImageFormat::kUnknown), *picture(), {});
		// The # makes exiftool take 6 as the raw number instead of looking it up as a description,
		// and -overwrite_original keeps it from leaving a backup copy in the folder.
		ASSERT_EQ(test::run_program(exiftool_path(),
					  {"-q", "-overwrite_original", "-Orientation#=6", folder.File(input)})
					  .status,
			0);
		ASSERT_EQ(test::run_addon_host_in(folder.Path(),
					  {"run", "histostretcher", input, "out.png"})
					  .status,
			0);
		imageio::DecodedImage result = imageio::read_image(folder.File("out.png"));
		EXPECT_EQ(test::width_of(*result.bitmap), 30);
		EXPECT_EQ(test::height_of(*result.bitmap), 40);
		EXPECT_EQ(exiftool(folder.File("out.png")).value("Orientation", 0), 1);
	}
}

TEST(MetadataTest, ABatchKeepsAndStripsAsASingleRunDoes)
{
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	test::TempFolder folder;
	write_camera_jpeg(folder.File("in.jpg"));
	mkdir(folder.File("out").c_str(), 0755);
	// The first round merely repeats the --overwrite already in the arguments, so it is the plain
	// run that keeps metadata. The second round writes to the same out/in.webp, which is why both
	// need --overwrite.
	for (const char* option : {"--overwrite", "--strip"}) {
		SCOPED_TRACE(option);
		test::ProcessResult run = test::run_addon_host_in(folder.Path(),
			{"run", "histostretcher", "in.jpg", "--output-dir", "out", "--format", "webp",
				"--overwrite", option});
		ASSERT_EQ(run.status, 0) << run.err;
		nlohmann::json tags = exiftool(folder.File("out/in.webp"));
		EXPECT_EQ(tags.contains("Make"), std::string(option) != "--strip") << tags.dump();
		// The default of 1 lets the stripped file pass without the tag, while a tag that is there
		// must say upright.
		EXPECT_EQ(tags.value("Orientation", 1), 1);
	}
}

// A PNG made by libpng with text of each kind, gamma, sRGB and 200 dpi.
void write_png_with_chunks(const std::string& path)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	// A failed ASSERT leaves just this function, and needs it to return void; the test that called
	// it goes on.
	ASSERT_NE(file, nullptr);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_set_IHDR(png, info, 4, 3, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	// Zeroed, so the fields not set below, such as the translated keyword, are null. The
	// compression value selects the chunk type: tEXt, zTXt, then iTXt, whose text is UTF-8.
	png_text texts[3] = {};
	texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
	texts[0].key = const_cast<char*>("Title");
	texts[0].text = const_cast<char*>("Plain text");
	texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
	texts[1].key = const_cast<char*>("Comment");
	texts[1].text = const_cast<char*>("Compressed text, compressed text, compressed text");
	texts[2].compression = PNG_ITXT_COMPRESSION_NONE;
	texts[2].key = const_cast<char*>("Author");
	texts[2].text = const_cast<char*>("Zo\xC3\xAB");
	texts[2].lang = const_cast<char*>("en");
	png_set_text(png, info, texts, 3);
	// Gamma times 100000: 1 / 2.2 = 0.45455, the value that goes with the sRGB chunk set next.
	png_set_gAMA_fixed(png, info, 45455);
	png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
	// 7874 pixels a metre * 0.0254 = 199.9996 dpi.
	png_set_pHYs(png, info, 7874, 7874, PNG_RESOLUTION_METER);
	png_write_info(png, info);
	std::vector<png_byte> row(12);
	for (int y = 0; y < 3; y++) {
		for (int i = 0; i < 12; i++)
			row[i] = (png_byte)(y * 40 + i * 9);
		png_write_row(png, row.data());
	}
	// The texts already written by png_write_info are not written again here.
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	std::fclose(file);
}

// The text, gamma, sRGB intent and pixels a metre of a PNG, as libpng reads them.
struct PngChunks {
	std::vector<std::pair<std::string, std::string>> texts;
	png_fixed_point gamma = 0;
	// -1 stands for no sRGB chunk, since 0 is a real value, the perceptual intent.
	int intent = -1;
	png_uint_32 xPerMetre = 0;
};

PngChunks read_png_chunks(const std::string& path)
{
	PngChunks chunks;
	FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr)
		return chunks;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_infop end = png_create_info_struct(png);
	png_init_io(png, file);
	// Reads through to the end of the file, so text chunks placed after the pixels are found too.
	png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
	for (png_infop part : {info, end}) {
		png_textp texts = nullptr;
		int count = png_get_text(png, part, &texts, nullptr);
		for (int i = 0; i < count; i++)
			chunks.texts.push_back({texts[i].key, texts[i].text});
	}
	// These getters leave their variable alone when the chunk is absent, so the defaults in
	// PngChunks then remain and tell the caller so.
	png_get_gAMA_fixed(png, info, &chunks.gamma);
	png_get_sRGB(png, info, &chunks.intent);
	int unit = 0;
	png_uint_32 y = 0;
	png_get_pHYs(png, info, &chunks.xPerMetre, &y, &unit);
	png_destroy_read_struct(&png, &info, &end);
	std::fclose(file);
	return chunks;
}

TEST(MetadataTest, PngTextGammaAndResolutionSurviveAndResolutionReachesTheOtherFormats)
{
	test::TempFolder folder;
	write_png_with_chunks(folder.File("in.png"));
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "histostretcher", "in.png", "out.png"});
	ASSERT_EQ(run.status, 0) << run.err;
	PngChunks chunks = read_png_chunks(folder.File("out.png"));
	using Text = std::pair<std::string, std::string>;
	EXPECT_EQ(chunks.texts,
		(std::vector<Text>{{"Title", "Plain text"},
			{"Comment", "Compressed text, compressed text, compressed text"},
			{"Author", "Zo\xC3\xAB"}}));
	EXPECT_EQ(chunks.gamma, 45455);
	EXPECT_EQ(chunks.intent, PNG_sRGB_INTENT_PERCEPTUAL);
	EXPECT_EQ(chunks.xPerMetre, 7874u);
	// The checks above need libpng alone and run without exiftool. Skipping here also leaves out
	// the --strip check at the end.
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	// 7874 pixels a metre: 200 dpi in the formats that hold a resolution of their own.
	for (const char* output : {"out.jpg", "out.tif"}) {
		SCOPED_TRACE(output);
		ASSERT_EQ(test::run_addon_host_in(folder.Path(),
					  {"run", "histostretcher", "in.png", output})
					  .status,
			0);
		EXPECT_NEAR(exiftool(folder.File(output)).value("XResolution", 0.0), 200.0, 0.01);
	}
	// --strip leaves them out.
	ASSERT_EQ(test::run_addon_host_in(folder.Path(),
				  {"run", "histostretcher", "in.png", "out.png", "--strip"})
				  .status,
		0);
	chunks = read_png_chunks(folder.File("out.png"));
	EXPECT_TRUE(chunks.texts.empty());
	EXPECT_EQ(chunks.xPerMetre, 0u);
}

TEST(MetadataTest, MetadataThatCannotBeParsedIsDroppedWithOneLineAndTheImageIsWritten)
{
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *picture(), {});
	// An iTXt chunk that says it is XMP and is not.
	std::string png = test::read_file(folder.File("in.png"));
	// After the keyword come its terminator, compression flag 0, compression method 0, an empty
	// language and an empty translated keyword. The zeros are added one by one because a literal
	// would end at the first. In all 17 + 5 + 18 = 40 bytes.
	std::string data =
		std::string("XML:com.adobe.xmp") + '\0' + '\0' + '\0' + '\0' + '\0' + "<x:xmpmeta><broken";
	// The four leading zeros hold the place of the length, filled in below with the high byte
	// first: 0, 0, 0, 40.
	std::string chunk = std::string(4, '\0') + "iTXt" + data;
	uint32 length = (uint32)data.size();
	for (int i = 0; i < 4; i++)
		chunk[i] = (char)(length >> (24 - 8 * i));
	// A PNG checksum covers the type and the data but not the length, hence the offset of 4 and
	// the 44 bytes. It has to be right, so that the chunk is sound and its XMP is what fails to
	// parse.
	uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), (uInt)(4 + data.size()));
	for (int i = 0; i < 4; i++)
		chunk += (char)(crc >> (24 - 8 * i));
	// 33 is the first place after IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of
	// data and 4 of checksum.
	png.insert(33, chunk);
	test::write_file(folder.File("in.png"), png);
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.png", "out.jpg"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
	EXPECT_NE(run.err.find("XMP"), std::string::npos) << run.err;
	EXPECT_TRUE(test::file_exists(folder.File("out.jpg")));
}

TEST(MetadataTest, AChunkThatClaimsMoreThanTheFileHoldsIsATruncationNotAnOverflow)
{
	test::TempFolder folder;
	imageio::write_image(folder.File("in.png"), imageio::ImageFormat::kPng, *picture(), {});
	// In place of IEND, a text chunk of 0x7fffffff bytes of which 5000 follow.
	std::string png = test::read_file(folder.File("in.png"));
	// IEND has no data, so it is 12 bytes: length, type and checksum.
	png.resize(png.size() - 12);
	// 0x7fffffff is the largest length PNG allows; adding even the 4 bytes of a checksum to it
	// goes past a signed 32-bit integer.
	png += std::string("\x7f\xff\xff\xff", 4) + "tEXt" + std::string(5000, 'x');
	test::write_file(folder.File("in.png"), png);
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.png", "out.png"});
	// The pixels stand complete before the bad chunk, so the run succeeds and the truncation is
	// reported as a single line.
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err, "addon-host: in.png: the file is truncated\n");
}

TEST(MetadataTest, TheResolutionOfEveryInputReachesEveryOutputFormat)
{
	if (!has_exiftool())
		GTEST_SKIP() << "exiftool is not installed";
	// 300 dpi as each input format holds it, set by exiftool on a file without metadata.
	struct Input {
		const char* name;
		imageio::ImageFormat format;
		std::vector<std::string> tags;
	};
	// For PNG, 300 dpi is 300 / 0.0254 = 11811 pixels a metre, rounded to a whole number.
	const Input inputs[] = {
		{"in.jpg", imageio::ImageFormat::kJpeg,
			{"-JFIF:XResolution=300", "-JFIF:YResolution=300", "-JFIF:ResolutionUnit=inches"}},
		{"in.png", imageio::ImageFormat::kPng,
			{"-PNG:PixelsPerUnitX=11811", "-PNG:PixelsPerUnitY=11811", "-PNG:PixelUnits=meters"}},
		{"in.tif", imageio::ImageFormat::kTiff,
			{"-IFD0:XResolution=300", "-IFD0:YResolution=300", "-IFD0:ResolutionUnit=inches"}},
	};
	test::TempFolder folder;
	for (const Input& input : inputs) {
		std::string path = folder.File(input.name);
		imageio::write_image(path, input.format, *picture(), {});
		std::vector<std::string> arguments = input.tags;
		arguments.insert(arguments.end(), {"-overwrite_original", path});
		ASSERT_EQ(test::run_program(exiftool_path(), arguments).status, 0);
		for (const char* output :
			{"out.jpg", "out.png", "out.tif", "out.webp", "out.avif", "out.heic", "out.jxl"}) {
			SCOPED_TRACE(std::string(input.name) + " to " + output);
			test::ProcessResult run = test::run_addon_host_in(folder.Path(),
				{"run", "histostretcher", input.name, output, "--quality", "90"});
			// An HEVC encoder is optional in the installation, so its absence passes over that
			// output; a run that fails for another reason still fails the test.
			if (run.status != 0 && run.err.find("no HEVC encoder") != std::string::npos)
				continue;
			ASSERT_EQ(run.status, 0) << run.err;
			nlohmann::json tags = exiftool(folder.File(output));
			// A PNG's own resolution is pHYs, in pixels a metre.
			bool png = std::string(output) == "out.png";
			// 11811 * 0.0254 = 299.9994. The tolerance of 0.05 leaves room for a count that is one
			// pixel a metre off, which is 0.0254 dpi, but not for two.
			double scale = png ? 0.0254 : 1.0;
			EXPECT_NEAR(tags.value(png ? "PixelsPerUnitX" : "XResolution", 0.0) * scale, 300.0,
				0.05);
			EXPECT_NEAR(tags.value(png ? "PixelsPerUnitY" : "YResolution", 0.0) * scale, 300.0,
				0.05);
		}
	}
}

}  // namespace
