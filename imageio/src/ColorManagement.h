// Colour through LittleCMS: CMYK pixels into sRGB through the file's profile (or by the plain
// formula without one), and the profile an output may carry so that it still describes the
// pixels written.
#ifndef IMAGEIO_COLOR_MANAGEMENT_H
#define IMAGEIO_COLOR_MANAGEMENT_H

#include <SupportDefs.h>

#include <cstddef>
#include <string>
#include <vector>

namespace imageio {

// Converts CMYK samples into blue, green, red, alpha bytes (alpha 255), through `profile` when
// it is a CMYK profile that LittleCMS reads (perceptual intent, to sRGB), else by the plain
// formula r = (255 - c) * (255 - k) / 255, ... Samples are 0 for no ink, 255 for full ink,
// unless `inverted` (Adobe's JPEGs store 255 for no ink).
class CmykConverter {
public:
	CmykConverter(const std::vector<uint8>& profile, bool inverted);
	~CmykConverter();
	CmykConverter(const CmykConverter&) = delete;
	CmykConverter& operator=(const CmykConverter&) = delete;

	// Whether the pixels go through the embedded profile.
	bool UsesProfile() const { return fTransform != nullptr; }
	// `count` pixels of four samples from `cmyk` into `bgra`; the two do not overlap.
	void Convert(const uint8* cmyk, uint8* bgra, size_t count) const;

private:
	void* fTransform = nullptr;
	bool fInverted;
};

// The colour space of an ICC profile as LittleCMS reads it.
enum class ProfileKind { kNone, kUnreadable, kGray, kRgb, kCmyk, kOther };
ProfileKind profile_kind(const std::vector<uint8>& profile);

// The profile to write with pixels that are gray (`gray`) or RGB, given the input's `profile`:
// the profile itself where its colour space is the output's; for gray pixels of an RGB input,
// a gray profile LittleCMS builds from the RGB profile's media white point and green tone
// curve, or none when it has no such curve; for RGB pixels of a gray input, an RGB profile with
// the gray profile's tone curve on all three channels and its white point, which shows gray
// pixels as the gray profile does; none in every other case. A profile made here carries a
// fixed creation time (SOURCE_DATE_EPOCH when set), so that the same input gives the same
// bytes. `note` gets one line for standard error when the profile is not written as it came,
// else is left empty.
std::vector<uint8> profile_for_output(const std::vector<uint8>& profile, bool gray,
	std::string* note);

}  // namespace imageio

#endif
