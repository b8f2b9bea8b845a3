// CMYK to sRGB and the choice of the profile written, through LittleCMS 2.
#include "ColorManagement.h"

#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace imageio {

namespace {

// LittleCMS reports damaged profiles through one global handler; a profile it cannot read is
// simply not used, so its messages are dropped.
void on_lcms_error(cmsContext, cmsUInt32Number, const char*) {}

void quiet_lcms()
{
	static std::once_flag once;
	std::call_once(once, [] { cmsSetLogErrorHandler(on_lcms_error); });
}

class Profile {
public:
	explicit Profile(const std::vector<uint8>& bytes)
	{
		quiet_lcms();
		if (!bytes.empty())
			fProfile = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
	}
	explicit Profile(cmsHPROFILE profile) : fProfile(profile) {}
	~Profile()
	{
		if (fProfile != nullptr)
			cmsCloseProfile(fProfile);
	}
	Profile(const Profile&) = delete;
	Profile& operator=(const Profile&) = delete;

	cmsHPROFILE Get() const { return fProfile; }

private:
	cmsHPROFILE fProfile = nullptr;
};

// Where an ICC header holds the profile's creation time (six big-endian 16-bit numbers: year,
// month, day, hours, minutes, seconds) and its optional MD5 identifier.
const size_t kHeaderDateOffset = 24;
const size_t kHeaderIdOffset = 84;
const size_t kHeaderIdSize = 16;
// The creation time of every profile made here, unless SOURCE_DATE_EPOCH gives one: a fixed
// time, so that the same input and options give the same bytes (2000-01-01 00:00:00 UTC).
const time_t kFixedProfileTime = 946684800;

// SOURCE_DATE_EPOCH when it is a plain count of seconds, else the fixed time.
time_t profile_time()
{
	const char* given = std::getenv("SOURCE_DATE_EPOCH");
	if (given == nullptr || *given == '\0')
		return kFixedProfileTime;
	char* end = nullptr;
	errno = 0;
	long long seconds = std::strtoll(given, &end, 10);
	if (errno != 0 || *end != '\0' || seconds < 0 || (long long)(time_t)seconds != seconds)
		return kFixedProfileTime;
	return (time_t)seconds;
}

void put_big_endian_16(uint8* target, int value)
{
	target[0] = (uint8)(value >> 8);
	target[1] = (uint8)value;
}

// The bytes of `profile` with its creation time set to profile_time() (LittleCMS stamps each
// profile with the clock) and no MD5 identifier, which would no longer match; empty when it
// cannot be saved.
std::vector<uint8> saved_profile(cmsHPROFILE profile)
{
	cmsUInt32Number size = 0;
	if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < kHeaderIdOffset + kHeaderIdSize)
		return {};
	std::vector<uint8> bytes(size);
	if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
		return {};
	bytes.resize(size);
	time_t when = profile_time();
	struct tm date = {};
	gmtime_r(&when, &date);
	const int fields[] = {date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, date.tm_hour,
		date.tm_min, date.tm_sec};
	for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
		put_big_endian_16(&bytes[kHeaderDateOffset + 2 * i], fields[i]);
	std::fill_n(bytes.begin() + kHeaderIdOffset, kHeaderIdSize, 0);
	return bytes;
}

// The white point a profile's media white point tag names, else D50.
cmsCIExyY white_point_of(cmsHPROFILE profile)
{
	cmsCIExyY white = *cmsD50_xyY();
	if (const cmsCIEXYZ* media =
			static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag)))
		cmsXYZ2xyY(&white, media);
	return white;
}

// A gray profile with the white point and green (else red) tone curve of RGB profile `rgb`;
// empty when it has no tone curve.
std::vector<uint8> gray_profile_of(cmsHPROFILE rgb)
{
	const cmsToneCurve* curve =
		static_cast<const cmsToneCurve*>(cmsReadTag(rgb, cmsSigGreenTRCTag));
	if (curve == nullptr)
		curve = static_cast<const cmsToneCurve*>(cmsReadTag(rgb, cmsSigRedTRCTag));
	if (curve == nullptr)
		return {};
	cmsCIExyY white = white_point_of(rgb);
	Profile gray(cmsCreateGrayProfile(&white, curve));
	if (gray.Get() == nullptr)
		return {};
	return saved_profile(gray.Get());
}

// An RGB profile that describes gray pixels stored as RGB exactly as gray profile `gray`
// describes them: its tone curve on all three channels and its white point. The primaries
// (sRGB's) only matter for pixels that are not gray. Empty when it has no tone curve.
std::vector<uint8> rgb_profile_of_gray(cmsHPROFILE gray)
{
	const cmsToneCurve* curve =
		static_cast<const cmsToneCurve*>(cmsReadTag(gray, cmsSigGrayTRCTag));
	if (curve == nullptr)
		return {};
	cmsCIExyY white = white_point_of(gray);
	const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0},
		{0.1500, 0.0600, 1.0}};
	cmsToneCurve* curves[3] = {const_cast<cmsToneCurve*>(curve), const_cast<cmsToneCurve*>(curve),
		const_cast<cmsToneCurve*>(curve)};
	Profile rgb(cmsCreateRGBProfile(&white, &primaries, curves));
	if (rgb.Get() == nullptr)
		return {};
	return saved_profile(rgb.Get());
}

}  // namespace

CmykConverter::CmykConverter(const std::vector<uint8>& profile, bool inverted) : fInverted(inverted)
{
	Profile cmyk(profile);
	if (cmyk.Get() == nullptr || cmsGetColorSpace(cmyk.Get()) != cmsSigCmykData)
		return;
	Profile srgb(cmsCreate_sRGBProfile());
	if (srgb.Get() == nullptr)
		return;
	// The output's fourth byte is not touched by the transform: Convert sets it.
	fTransform = cmsCreateTransform(cmyk.Get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
		srgb.Get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
}

CmykConverter::~CmykConverter()
{
	if (fTransform != nullptr)
		cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
}

void CmykConverter::Convert(const uint8* cmyk, uint8* bgra, size_t count) const
{
	if (fTransform != nullptr) {
		for (size_t i = 0; i < count; i++)
			bgra[4 * i + 3] = 255;
		cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), cmyk, bgra, (cmsUInt32Number)count);
		return;
	}
	for (size_t i = 0; i < count; i++, cmyk += 4, bgra += 4) {
		uint32 c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
		if (!fInverted)
			c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
		bgra[0] = (uint8)((y * k + 127) / 255);
		bgra[1] = (uint8)((m * k + 127) / 255);
		bgra[2] = (uint8)((c * k + 127) / 255);
		bgra[3] = 255;
	}
}

ProfileKind profile_kind(const std::vector<uint8>& bytes)
{
	if (bytes.empty())
		return ProfileKind::kNone;
	Profile profile(bytes);
	if (profile.Get() == nullptr)
		return ProfileKind::kUnreadable;
	switch (cmsGetColorSpace(profile.Get())) {
		case cmsSigGrayData:
			return ProfileKind::kGray;
		case cmsSigRgbData:
			return ProfileKind::kRgb;
		case cmsSigCmykData:
			return ProfileKind::kCmyk;
		default:
			return ProfileKind::kOther;
	}
}

std::vector<uint8> profile_for_output(const std::vector<uint8>& bytes, bool gray, std::string* note)
{
	note->clear();
	if (bytes.empty())
		return {};
	Profile profile(bytes);
	if (profile.Get() == nullptr) {
		*note = "the input's ICC profile cannot be read; the output carries none";
		return {};
	}
	cmsColorSpaceSignature space = cmsGetColorSpace(profile.Get());
	if ((space == cmsSigGrayData && gray) || (space == cmsSigRgbData && !gray))
		return bytes;
	if (space == cmsSigRgbData) {
		std::vector<uint8> grayProfile = gray_profile_of(profile.Get());
		*note = grayProfile.empty()
			? "gray output: the RGB profile has no tone curve to make a gray one of; the "
			  "output carries no profile"
			: "gray output: written with a gray profile made from the RGB profile's white "
			  "point and tone curve";
		return grayProfile;
	}
	if (space == cmsSigGrayData) {
		std::vector<uint8> rgbProfile = rgb_profile_of_gray(profile.Get());
		*note = rgbProfile.empty()
			? "RGB output: the gray profile has no tone curve to make an RGB one of; the "
			  "output carries no profile"
			: "RGB output: written with an RGB profile made from the gray profile's white "
			  "point and tone curve";
		return rgbProfile;
	}
	*note = "the input's ICC profile does not describe the output's pixels; the output carries "
			"none";
	return {};
}

}  // namespace imageio
