// The ICC profile that goes with an output: only one that describes the output's pixels, which
// LittleCMS must be able to turn into sRGB with the output's own pixel type.
#include "TestCommon.h"

#include <ImageFile.h>

#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

std::vector<uint8> srgb_profile()
{
	cmsHPROFILE profile = cmsCreate_sRGBProfile();
	cmsUInt32Number size = 0;
	cmsSaveProfileToMem(profile, nullptr, &size);
	std::vector<uint8> bytes(size);
	cmsSaveProfileToMem(profile, bytes.data(), &size);
	cmsCloseProfile(profile);
	return bytes;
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
	// A gray input with a gray profile, made colour: the gray profile is dropped.
	std::string grayOutput = folder.File("gray.tif");
	ASSERT_EQ(test::run_addon_host({"run", "grayscale", input, grayOutput}).status, 0);
	for (const char* extension : {".webp", ".png"}) {
		std::string output = folder.File(std::string("from-gray") + extension);
		test::ProcessResult result =
			test::run_addon_host({"run", "histostretcher", grayOutput, output});
		ASSERT_EQ(result.status, 0) << result.err;
		std::vector<uint8> written = imageio::read_image(output).iccProfile;
		bool gray = imageio::is_gray_bitmap(*imageio::read_image(output).bitmap, true);
		EXPECT_TRUE(written.empty() || transforms_to_srgb(written, gray)) << extension;
	}
}

}  // namespace
