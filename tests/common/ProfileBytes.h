// The bytes of a colour profile that LittleCMS builds, for tests that embed one in a file or
// hand one to the colour code. Only tests that link LittleCMS include this.
#ifndef TESTS_PROFILE_BYTES_H
#define TESTS_PROFILE_BYTES_H

#include <SupportDefs.h>

#include <lcms2.h>

#include <vector>

namespace test {

// The saved bytes of `profile`, which this closes; empty when LittleCMS cannot save it.
inline std::vector<uint8> profile_bytes(cmsHPROFILE profile)
{
	cmsUInt32Number size = 0;
	std::vector<uint8> bytes;
	if (cmsSaveProfileToMem(profile, nullptr, &size)) {
		bytes.resize(size);
		if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
			bytes.clear();
	}
	cmsCloseProfile(profile);
	return bytes;
}

}  // namespace test

#endif
