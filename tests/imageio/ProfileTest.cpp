// The ICC profile that goes with an output: only one that describes the output's pixels, which
// LittleCMS must be able to turn into sRGB with the output's own pixel type.
#include "ProfileBytes.h"
#include "TestCommon.h"

#include <ImageFile.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>

namespace {

std::vector<uint8> srgb_profile()
{
	return test::profile_bytes(cmsCreate_sRGBProfile());
}

// Whether LittleCMS builds a transform from `profile` to sRGB for pixels gray or RGB.
bool transforms_to_srgb(const std::vector<uint8>& profile, bool gray)
{
	cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), (cmsUInt32Number)profile.size());
	if (in == nullptr)
		return false;
	cmsHPROFILE out = cmsCreate_sRGBProfile();
	cmsHTRANSFORM transform = cmsCreateTransform(in, gray ? TYPE_GRAY_8 : TYPE_RGB_8, out,
		TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
	bool made = transform != nullptr;
	if (made)
		cmsDeleteTransform(transform);
	cmsCloseProfile(in);
	cmsCloseProfile(out);
	return made;
}

// A colour picture with an sRGB profile, as a TIFF the host writes and reads back.
std::string colour_input_with_profile(const test::TempFolder& folder)
{
	auto bitmap = test::make_bitmap(9, 7,
		[](int32 x, int32 y) { return test::argb(255, x * 25, y * 30, (x + y) * 12); });
	imageio::EncodeOptions options;
	options.iccProfile = srgb_profile();
	std::string path = folder.File("colour.tif");
	imageio::write_image(path, imageio::ImageFormat::kTiff, *bitmap, options);
	return path;
}

TEST(ProfileTest, GrayOutputOfAnRgbInputCarriesAGrayProfileAndSaysSo)
{
	test::TempFolder folder;
	std::string input = colour_input_with_profile(folder);
	ASSERT_FALSE(imageio::read_image(input).iccProfile.empty());
	struct Case {
		const char* extension;
		bool grayPixels;  // how the format writes the add-on's gray result
	};
	const Case cases[] = {{".jpg", true}, {".tif", true}, {".png", true}, {".webp", false}};
	for (const Case& c : cases) {
		std::string output = folder.File(std::string("gray") + c.extension);
		test::ProcessResult result = test::run_addon_host({"run", "grayscale", input, output});
		ASSERT_EQ(result.status, 0) << result.err;
		std::vector<uint8> written = imageio::read_image(output).iccProfile;
		ASSERT_FALSE(written.empty()) << c.extension;
		EXPECT_TRUE(transforms_to_srgb(written, c.grayPixels)) << c.extension;
		if (c.grayPixels) {
			EXPECT_NE(result.err.find(output + ": gray output: written with a gray profile"),
				std::string::npos)
				<< result.err;
		} else {
			EXPECT_EQ(result.err, "") << c.extension;
		}
	}
}

TEST(ProfileTest, ColourOutputKeepsItsRgbProfileAndAGrayProfileIsNotPutOnRgbPixels)
{
	test::TempFolder folder;
	std::string input = colour_input_with_profile(folder);
	// The input's own profile, not a new one: LittleCMS stamps each profile it makes with the
	// time.
	std::vector<uint8> inputProfile = imageio::read_image(input).iccProfile;
	for (const char* extension : {".jpg", ".tif", ".png", ".webp"}) {
		std::string output = folder.File(std::string("stretched") + extension);
		test::ProcessResult result = test::run_addon_host({"run", "histostretcher", input, output});
		ASSERT_EQ(result.status, 0) << result.err;
		std::vector<uint8> written = imageio::read_image(output).iccProfile;
		EXPECT_EQ(written, inputProfile) << extension;
		EXPECT_TRUE(transforms_to_srgb(written, false)) << extension;
	}
	// A gray input with a gray profile, made colour: the gray profile is not put on RGB pixels.
	std::string grayOutput = folder.File("gray.tif");
	ASSERT_EQ(test::run_addon_host({"run", "grayscale", input, grayOutput}).status, 0);
	for (const char* extension : {".webp", ".png"}) {
		std::string output = folder.File(std::string("from-gray") + extension);
		test::ProcessResult result =
			test::run_addon_host({"run", "histostretcher", grayOutput, output});
		ASSERT_EQ(result.status, 0) << result.err;
		std::vector<uint8> written = imageio::read_image(output).iccProfile;
		// WebP stores RGB whatever the pixels: a gray profile's tones go on an RGB profile.
		bool gray = std::string(extension) == ".png"
			&& imageio::is_gray_bitmap(*imageio::read_image(output).bitmap, true);
		EXPECT_TRUE(written.empty() || transforms_to_srgb(written, gray)) << extension;
	}
}

// A gray ramp with a linear gray profile (gamma 1, D50), as a gray TIFF the host writes.
std::string gray_input_with_linear_profile(const test::TempFolder& folder)
{
	auto bitmap = test::make_bitmap(16, 16, [](int32 x, int32 y) {
		uint32 v = (uint32)(y * 16 + x);
		return test::argb(255, v, v, v);
	});
	cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
	imageio::EncodeOptions options;
	options.iccProfile = test::profile_bytes(cmsCreateGrayProfile(cmsD50_xyY(), linear));
	cmsFreeToneCurve(linear);
	std::string path = folder.File("gray.tif");
	imageio::write_image(path, imageio::ImageFormat::kTiff, *bitmap, options);
	return path;
}

// The colour space of `profile` as LittleCMS reads it (0 for none).
cmsColorSpaceSignature colour_space(const std::vector<uint8>& profile)
{
	cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), (cmsUInt32Number)profile.size());
	if (opened == nullptr)
		return cmsColorSpaceSignature(0);
	cmsColorSpaceSignature space = cmsGetColorSpace(opened);
	cmsCloseProfile(opened);
	return space;
}

// The L*a*b* (D50) of each pixel of `words` through `profile`, its pixels read as gray (the
// green byte) or RGB.
std::vector<cmsCIELab> lab_of(const std::vector<uint32>& words, const std::vector<uint8>& profile,
	bool gray)
{
	cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), (cmsUInt32Number)profile.size());
	cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
	cmsHTRANSFORM transform = in == nullptr
		? nullptr
		: cmsCreateTransform(in, gray ? TYPE_GRAY_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
			INTENT_RELATIVE_COLORIMETRIC, 0);
	std::vector<cmsCIELab> result(words.size());
	for (size_t i = 0; transform != nullptr && i < words.size(); i++) {
		uint8 pixel[3] = {(uint8)(words[i] >> 16), (uint8)(words[i] >> 8), (uint8)words[i]};
		cmsDoTransform(transform, gray ? &pixel[1] : pixel, &result[i], 1);
	}
	EXPECT_NE(transform, nullptr);
	if (transform != nullptr)
		cmsDeleteTransform(transform);
	cmsCloseProfile(lab);
	if (in != nullptr)
		cmsCloseProfile(in);
	return result;
}

TEST(ProfileTest, AGrayProfileBecomesAnRgbOneThatShowsTheSameTonesOnFormatsThatHoldOnlyRgb)
{
	test::TempFolder folder;
	std::string input = gray_input_with_linear_profile(folder);
	imageio::DecodedImage gray = imageio::read_image(input);
	ASSERT_EQ(colour_space(gray.iccProfile), cmsSigGrayData);
	for (const char* extension : {".webp", ".avif", ".heic", ".jxl"}) {
		SCOPED_TRACE(extension);
		std::string output = folder.File(std::string("out") + extension);
		test::ProcessResult result = test::run_addon_host({"run", "grayscale", input, output});
		if (result.status != 0 && result.err.find("no HEVC encoder") != std::string::npos)
			continue;
		ASSERT_EQ(result.status, 0) << result.err;
		EXPECT_NE(result.err.find("written with an RGB profile made from the gray profile"),
			std::string::npos)
			<< result.err;
		imageio::DecodedImage written = imageio::read_image(output);
		ASSERT_EQ(colour_space(written.iccProfile), cmsSigRgbData);
		// The output's pixels as its RGB profile shows them, and as the input's gray profile
		// shows the same values: the profile is measured, not the codec's loss.
		std::vector<uint32> words = test::words_of(*written.bitmap);
		std::vector<cmsCIELab> shown = lab_of(words, written.iccProfile, false);
		std::vector<cmsCIELab> meant = lab_of(words, gray.iccProfile, true);
		double worst = 0;
		for (size_t i = 0; i < words.size(); i++)
			worst = std::max(worst, cmsDeltaE(&shown[i], &meant[i]));
		EXPECT_LT(worst, 1.0);
	}
}

// The creation time in an ICC profile's header.
std::vector<int> profile_date(const std::vector<uint8>& profile)
{
	std::vector<int> fields;
	for (size_t i = 0; i < 6 && profile.size() >= 36; i++)
		fields.push_back(profile[24 + 2 * i] << 8 | profile[25 + 2 * i]);
	return fields;
}

TEST(ProfileTest, TheSameInputGivesTheSameBytesInEveryFormatWithAndWithoutAProfile)
{
	test::TempFolder folder;
	std::string colour = colour_input_with_profile(folder);
	std::string gray = gray_input_with_linear_profile(folder);
	const std::vector<int> kFixedDate = {2000, 1, 1, 0, 0, 0};
	const std::vector<int> kGivenDate = {2023, 11, 14, 22, 13, 20};  // 1700000000
	struct Case {
		const char* input;
		const char* extension;
		bool stripProfile;
		bool madeProfile;  // the output carries a profile made by the host
	};
	std::vector<Case> cases;
	for (const char* extension : {".png", ".jpg", ".tif", ".webp", ".avif", ".heic", ".jxl"}) {
		// The formats that store gray pixels as RGB.
		std::string name = extension;
		bool rgbOnly = name != ".png" && name != ".jpg" && name != ".tif";
		cases.push_back({"colour", extension, false, !rgbOnly});  // a gray profile made
		cases.push_back({"gray", extension, false, rgbOnly});     // an RGB profile made
		cases.push_back({"colour", extension, true, false});
	}
	for (const Case& c : cases) {
		SCOPED_TRACE(
			std::string(c.input) + " to " + c.extension + (c.stripProfile ? " stripped" : ""));
		auto run = [&](const std::string& name, const std::string& epoch) {
			std::string output = folder.File(name + c.extension);
			std::vector<std::string> arguments = {"run", "grayscale",
				std::string(c.input) == "gray" ? gray : colour, output};
			if (c.stripProfile)
				arguments.push_back("--strip-profile");
			test::ProcessResult result =
				test::run_addon_host_limited(arguments, 0, 120, {"SOURCE_DATE_EPOCH=" + epoch});
			return result.status == 0 ? output : "error: " + result.err;
		};
		std::string first = run("first", "");
		if (first.find("no HEVC encoder") != std::string::npos)
			continue;
		ASSERT_NE(first.rfind("error:", 0), 0u) << first;
		std::string second = run("second", "");
		EXPECT_EQ(test::read_file(first), test::read_file(second));
		std::vector<uint8> profile = imageio::read_image(first).iccProfile;
		EXPECT_EQ(profile.empty(), c.stripProfile);
		if (!c.madeProfile)
			continue;
		EXPECT_EQ(profile_date(profile), kFixedDate);
		std::string dated = run("dated", "1700000000");
		EXPECT_EQ(profile_date(imageio::read_image(dated).iccProfile), kGivenDate);
	}
}

}  // namespace
