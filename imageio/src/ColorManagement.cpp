// CMYK to sRGB and the choice of the profile written, through LittleCMS 2.
#include <ColorManagement.h>

#include <lcms2.h>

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
	cmsCIExyY white = *cmsD50_xyY();
	if (const cmsCIEXYZ* media =
			static_cast<const cmsCIEXYZ*>(cmsReadTag(rgb, cmsSigMediaWhitePointTag)))
		cmsXYZ2xyY(&white, media);
	Profile gray(cmsCreateGrayProfile(&white, curve));
	if (gray.Get() == nullptr)
		return {};
	cmsUInt32Number size = 0;
	if (!cmsSaveProfileToMem(gray.Get(), nullptr, &size) || size == 0)
		return {};
	std::vector<uint8> bytes(size);
	if (!cmsSaveProfileToMem(gray.Get(), bytes.data(), &size))
		return {};
	bytes.resize(size);
	return bytes;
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
	*note = std::string(space == cmsSigGrayData ? "RGB output: the gray" : "the input's")
		+ " ICC profile does not describe the output's pixels; the output carries none";
	return {};
}

}  // namespace imageio
