// The command with the images people have: PNG, JPEG, WebP and TIFF in and out, a pipe on
// standard input and output, damaged files of each format, a JPEG's markers and progressive
// coefficients held to their caps, and many inputs in one command.
#include "TestCommon.h"

#include <ImageFile.h>
#include <PngFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

using test::argb;

// A 40 x 30 picture of colour ramps, opaque.
std::unique_ptr<BBitmap> picture(int32 shift = 0)
{
	return test::make_bitmap(40, 30, [shift](int32 x, int32 y) {
		return argb(255, (x * 6 + shift) & 0xFF, y * 8, (x + y) * 3);
	});
}

void write_as(const std::string& path, const BBitmap& bitmap, imageio::EncodeOptions options = {})
{
	imageio::write_image(path, imageio::output_format(path, imageio::ImageFormat::kUnknown), bitmap,
		options);
}

// The one line of standard error, without its end.
std::string only_line(const std::string& err)
{
	EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
	return err.substr(0, err.find('\n'));
}

std::string quoted_for_shell(const std::string& text)
{
	std::string quoted = "'";
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

TEST(FormatsCommandTest, EachFormatIsReadByItsBytesAndWrittenByItsExtension)
{
	test::TempFolder folder;
	// Inputs whose names say nothing of their format.
	struct Row {
		const char* made;
		const char* input;
		const char* output;
		int32 tolerance;  // largest difference from the lossless result
	};
	const Row rows[] = {
		{"in.png", "png-input", "out.tif", 0},
		{"in.tif", "tiff-input", "out.webp", 0},
		{"in.webp", "webp-input", "out.png", 0},
		{"in.jpg", "jpeg-input", "out.png", 16},
		{"in.png", "png-input", "out.jpeg", 16},
	};
	std::unique_ptr<BBitmap> original = picture();
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.made) + " -> " + row.output);
		write_as(folder.File(row.made), *picture());
		std::rename(folder.File(row.made).c_str(), folder.File(row.input).c_str());
		test::ProcessResult run =
			test::run_addon_host_in(folder.Path(), {"run", "grayscale", row.input, row.output});
		ASSERT_EQ(run.status, 0) << run.err;
		imageio::DecodedImage result = imageio::read_image(folder.File(row.output));
		ASSERT_EQ(result.bitmap->Bounds(), original->Bounds());
		// Grayscale: every pixel gray.
		for (uint32 word : test::words_of(*result.bitmap)) {
			uint8 b = word & 0xFF, g = (word >> 8) & 0xFF, r = (word >> 16) & 0xFF;
			ASSERT_NEAR(r, g, row.tolerance);
			ASSERT_NEAR(g, b, row.tolerance);
		}
	}
}

TEST(FormatsCommandTest, AnUnknownOutputExtensionIsAUsageErrorListingTheKnownOnes)
{
	test::TempFolder folder;
	write_as(folder.File("in.png"), *picture());
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.png", "out.bmp"});
	EXPECT_EQ(run.status, 2);
	EXPECT_NE(only_line(run.err).find(".png, .jpg, .jpeg, .webp, .tif, .tiff"), std::string::npos);
	EXPECT_EQ(test::folder_entries(folder.Path()), std::vector<std::string>{"in.png"});
}

TEST(FormatsCommandTest, JpegOfTransparentPixelsSaysSoInOneLine)
{
	test::TempFolder folder;
	write_as(folder.File("in.png"), *test::make_bitmap(8, 8, argb(0, 200, 10, 10)));
	test::ProcessResult run =
		test::run_addon_host_in(folder.Path(), {"run", "grayscale", "in.png", "out.jpg"});
	EXPECT_EQ(run.status, 0);
	EXPECT_NE(only_line(run.err).find("composited over white"), std::string::npos);
	uint32 word = test::word_at(*imageio::read_image(folder.File("out.jpg")).bitmap, 4, 4);
	EXPECT_GE(word & 0xFF, 250u);
}

// A well-formed RGB display profile as libpng checks it: a header, an empty tag table and
// bytes that no tag names (libpng refuses a profile that compresses to almost nothing).
std::vector<uint8> minimal_rgb_profile()
{
	std::vector<uint8> profile(512, 0);
	for (size_t i = 132; i < profile.size(); i++)
		profile[i] = (uint8)(i * 37);
	auto put = [&](size_t at, const char* text) {
		std::copy(text, text + 4, profile.begin() + at);
	};
	auto put_number = [&](size_t at, uint32 value) {
		for (int i = 0; i < 4; i++)
			profile[at + i] = (uint8)(value >> (24 - 8 * i));
	};
	put_number(0, (uint32)profile.size());
	put_number(8, 0x02100000);  // version 2.1
	put(12, "mntr");
	put(16, "RGB ");
	put(20, "XYZ ");
	put(36, "acsp");
	put_number(68, 0x0000F6D6);  // the D50 illuminant
	put_number(72, 0x00010000);
	put_number(76, 0x0000D32D);
	return profile;
}

TEST(FormatsCommandTest, TheColourProfileOfTheInputComesAlongToTheOutput)
{
	test::TempFolder folder;
	imageio::EncodeOptions options;
	options.iccProfile = minimal_rgb_profile();
	write_as(folder.File("in.jpg"), *picture(), options);
	// The Dedotter keeps the colours, so that an RGB profile fits every output.
	for (const char* output : {"out.jpg", "out.webp", "out.tif", "out.png"}) {
		SCOPED_TRACE(output);
		test::ProcessResult run =
			test::run_addon_host_in(folder.Path(), {"run", "dedotter", "in.jpg", output});
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(imageio::read_image(folder.File(output)).iccProfile, options.iccProfile);
	}
}

TEST(FormatsCommandTest, StandardInputAndOutputMakeAPipe)
{
	test::TempFolder folder;
	write_as(folder.File("in.png"), *picture());
	// The Reducer prints statistics: they must not end up in the image.
	std::string command = quoted_for_shell(ADDON_HOST_PROGRAM)
		+ " run reducer - - --format webp --set 'Palette Mode=GLA Palette' < "
		+ quoted_for_shell(folder.File("in.png")) + " > " + quoted_for_shell(folder.File("out"));
	test::ProcessResult piped = test::run_program("/bin/sh", {"-c", command});
	ASSERT_EQ(piped.status, 0) << piped.err;
	test::ProcessResult direct = test::run_addon_host_in(folder.Path(),
		{"run", "reducer", "in.png", "direct.png", "--set", "Palette Mode=GLA Palette"});
	ASSERT_EQ(direct.status, 0) << direct.err;
	imageio::DecodedImage fromPipe = imageio::read_image(folder.File("out"));
	EXPECT_EQ(test::words_of(*fromPipe.bitmap),
		test::words_of(*imageio::read_image(folder.File("direct.png")).bitmap));
}

// The ways a file of each format is damaged: cut short, or its middle overwritten.
TEST(FormatsCommandTest, DamagedJpegWebpAndTiffFilesAreRefusedWithOneLine)
{
	test::TempFolder folder;
	for (const char* name : {"good.jpg", "good.webp", "good.tif"}) {
		write_as(folder.File(name), *picture());
		std::string data = test::read_file(folder.File(name));
		struct Damage {
			const char* what;
			std::string data;
		};
		std::string scrambled = data;
		for (size_t i = scrambled.size() / 3; i < scrambled.size() * 2 / 3; i++)
			scrambled[i] = (char)(i * 31);
		const Damage damages[] = {
			{"cut to its signature", data.substr(0, 12)},
			{"cut in half", data.substr(0, data.size() / 2)},
			{"middle overwritten", scrambled},
		};
		for (const Damage& damage : damages) {
			SCOPED_TRACE(std::string(name) + ", " + damage.what);
			test::write_file(folder.File("bad"), damage.data);
			test::ProcessResult run =
				test::run_addon_host_in(folder.Path(), {"run", "grayscale", "bad", "out.png"});
			// A scrambled middle may still decode (to other pixels): then it is not an error.
			if (run.status == 0 && std::string(damage.what) == "middle overwritten") {
				std::remove(folder.File("out.png").c_str());
				continue;
			}
			EXPECT_EQ(run.status, 4);
			EXPECT_NE(only_line(run.err).find("bad"), std::string::npos);
			EXPECT_FALSE(test::file_exists(folder.File("out.png")));
		}
	}
}

// `jpeg` with `segment` put after its start marker `count` times.
std::string with_segments(const std::string& jpeg, const std::string& segment, int count)
{
	std::string result = jpeg.substr(0, 2);
	for (int i = 0; i < count; i++)
		result += segment;
	return result + jpeg.substr(2);
}

// An APP marker of the largest size, its data `signature` and then zeros.
std::string full_marker(char marker, const std::string& signature)
{
	std::string segment = std::string("\xff") + marker + "\xff\xff" + signature;
	return segment + std::string(0xFFFF - 2 - signature.size(), '\0');
}

TEST(FormatsCommandTest, JpegMarkersAndProgressiveCoefficientsAreHeldToTheirCaps)
{
	test::TempFolder folder;
	write_as(folder.File("in.jpg"), *picture());
	std::string jpeg = test::read_file(folder.File("in.jpg"));
	// 130 MB of EXIF, then of ICC chunks (all claiming to be chunk 1 of 1): refused at the
	// 64 MiB allowance for markers, within a memory limit well below twice that.
	const int kMarkers = 2000;
	test::write_file(folder.File("app1.jpg"),
		with_segments(jpeg, full_marker('\xe1', std::string("Exif\0\0", 6)), kMarkers));
	test::write_file(folder.File("app2.jpg"),
		with_segments(jpeg, full_marker('\xe2', std::string("ICC_PROFILE\0\1\1", 14)), kMarkers));
	for (const char* name : {"app1.jpg", "app2.jpg"}) {
		SCOPED_TRACE(name);
		// A sanitizer's shadow memory alone is beyond any such limit: there the run is unlimited.
		std::string limit =
			test::kSanitizerBuild ? "" : "prlimit --as=" + std::to_string(160 << 20) + " ";
		std::string command =
			limit + quoted_for_shell(ADDON_HOST_PROGRAM) + " run grayscale - out.png < " + name;
		test::ProcessResult run = test::run_program_in(folder.Path(), "/bin/sh", {"-c", command});
		EXPECT_EQ(run.status, 4);
		EXPECT_EQ(only_line(run.err),
			"addon-host: standard input: damaged JPEG file (more data than an image of its size "
			"holds)");
	}
	// A progressive 16384 x 16384 file cut after its first scan's header: its coefficients
	// would take 1.5 GiB, more than an image may; refused at once, not decoded.
	std::string ppm = "P6 40 30 255\n";
	for (uint32 word : test::words_of(*picture()))
		ppm += {(char)(word >> 16), (char)(word >> 8), (char)word};
	test::write_file(folder.File("small.ppm"), ppm);
	ASSERT_EQ(test::run_program_in(folder.Path(), "/usr/bin/cjpeg",
				  {"-progressive", "-sample", "1x1", "-outfile", "small.jpg", "small.ppm"})
				  .status,
		0);
	std::string progressive = test::read_file(folder.File("small.jpg"));
	for (size_t at = 2; at + 4 <= progressive.size();) {
		uint8 marker = (uint8)progressive[at + 1];
		size_t length = (uint8)progressive[at + 2] << 8 | (uint8)progressive[at + 3];
		if (marker == 0xC2)
			progressive.replace(at + 5, 4, std::string("\x40\x00\x40\x00", 4));  // height, width
		if (marker == 0xDA) {
			progressive.resize(at + 2 + length + 64);
			break;
		}
		at += 2 + length;
	}
	test::write_file(folder.File("huge.jpg"), progressive);
	std::string hugeLimit =
		test::kSanitizerBuild ? "" : "prlimit --as=" + std::to_string(1536 << 20) + " ";
	std::string command =
		hugeLimit + quoted_for_shell(ADDON_HOST_PROGRAM) + " run grayscale huge.jpg out.png";
	test::ProcessResult run = test::run_program_in(folder.Path(), "/bin/sh", {"-c", command});
	EXPECT_EQ(run.status, 4);
	EXPECT_EQ(only_line(run.err),
		"addon-host: huge.jpg: a progressive JPEG of 16384 x 16384 pixels needs more memory to "
		"decode than the host allows an image");
}

TEST(FormatsCommandTest, ABatchRunsEveryFileAloneAndReportsEachFailure)
{
	test::TempFolder folder;
	const char* const extensions[] = {".png", ".jpg", ".webp", ".tif"};
	std::vector<std::string> inputs;
	for (int i = 0; i < 18; i++) {
		std::string name = "in" + std::to_string(i) + extensions[i % 4];
		write_as(folder.File(name), *picture(i * 9));
		inputs.push_back(name);
	}
	test::write_file(folder.File("broken.jpg"), "\xFF\xD8\xFF\xE0 not a picture");
	test::write_file(folder.File("broken.png"), "hello");
	inputs.insert(inputs.begin() + 5, "broken.jpg");
	inputs.push_back("broken.png");
	mkdir(folder.File("out").c_str(), 0755);
	std::vector<std::string> arguments = {"run", "contourer"};
	arguments.insert(arguments.end(), inputs.begin(), inputs.end());
	arguments.insert(arguments.end(), {"--output-dir", "out", "--jobs", "4"});

	test::ProcessResult batch = test::run_addon_host_in(folder.Path(), arguments);
	EXPECT_EQ(batch.status, 4);
	// A line each failure, and the closing count.
	EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 3) << batch.err;
	EXPECT_NE(batch.err.find("addon-host: 18 of 20 written, 2 failed\n"), std::string::npos);
	EXPECT_NE(batch.err.find("broken.jpg"), std::string::npos);
	EXPECT_NE(batch.err.find("broken.png"), std::string::npos);
	std::vector<std::string> results = test::folder_entries(folder.File("out"));
	ASSERT_EQ(results.size(), 18u);
	for (int i = 0; i < 18; i++) {
		std::string name = "in" + std::to_string(i) + extensions[i % 4];
		SCOPED_TRACE(name);
		ASSERT_TRUE(test::file_exists(folder.File("out/" + name)));
		test::ProcessResult single = test::run_addon_host_in(folder.Path(),
			{"run", "contourer", name, "single" + std::string(extensions[i % 4])});
		ASSERT_EQ(single.status, 0) << single.err;
		EXPECT_EQ(test::read_file(folder.File("out/" + name)),
			test::read_file(folder.File("single" + std::string(extensions[i % 4]))));
	}

	// Again without --overwrite: nothing is replaced, each refusal one line.
	std::string before = test::read_file(folder.File("out/in0.png"));
	test::ProcessResult again = test::run_addon_host_in(folder.Path(), arguments);
	EXPECT_EQ(again.status, 4);
	EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 21) << again.err;
	EXPECT_NE(again.err.find("addon-host: 0 of 20 written, 20 failed\n"), std::string::npos);
	EXPECT_NE(again.err.find("--overwrite"), std::string::npos);
	EXPECT_EQ(test::read_file(folder.File("out/in0.png")), before);
	EXPECT_EQ(test::folder_entries(folder.File("out")).size(), 18u);
}

TEST(FormatsCommandTest, ABatchNamesResultsWithSuffixAndFormat)
{
	test::TempFolder folder;
	write_as(folder.File("a.jpg"), *picture());
	write_as(folder.File("b.tif"), *picture(3));
	mkdir(folder.File("out").c_str(), 0755);
	test::ProcessResult run = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "a.jpg", "b.tif", "--output-dir", "out", "--suffix", "-gray",
			"--format", "webp"});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(test::folder_entries(folder.File("out")),
		(std::vector<std::string>{"a-gray.webp", "b-gray.webp"}));
}

TEST(FormatsCommandTest, ASignalToABatchEndsItsFilesToo)
{
	test::TempFolder folder;
	std::vector<std::string> arguments = {"run", "contourer"};
	for (int i = 0; i < 6; i++) {
		// Noise, so that reading and writing each file takes a while.
		std::string name = folder.File("noise" + std::to_string(i) + ".png");
		imageio::write_png(name, *test::make_bitmap(2500, 2500, [i](int32 x, int32 y) {
			uint32 hash = (uint32)x * 73856093u ^ (uint32)y * 19349663u ^ (uint32)i * 83492791u;
			return hash * 2654435761u | 0xFF000000;
		}));
		arguments.push_back(name);
	}
	std::string out = folder.File("out");
	mkdir(out.c_str(), 0755);
	arguments.insert(arguments.end(), {"--output-dir", out, "--jobs", "2"});

	test::AddonHostProcess batch(arguments);
	auto waited = std::chrono::steady_clock::now();
	while (test::children_of(batch.Pid()).empty()
		&& std::chrono::steady_clock::now() - waited < std::chrono::seconds(30))
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	batch.Signal(SIGTERM);
	test::ProcessResult result = batch.Finish();
	EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;

	// Nothing is written after the batch ended, and what is there is whole.
	std::vector<std::string> atEnd = test::folder_entries(out);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(test::folder_entries(out), atEnd);
	EXPECT_LT(atEnd.size(), 6u);
	for (const std::string& name : atEnd) {
		EXPECT_NE(name[0], '.') << name;
		EXPECT_NO_THROW(imageio::read_image(out + "/" + name)) << name;
	}
}

}  // namespace
