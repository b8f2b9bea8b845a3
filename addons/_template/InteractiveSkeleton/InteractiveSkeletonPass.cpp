#include "InteractiveSkeletonPass.h"

#include "InteractiveSkeletonManipulatorSettings.h"

namespace {

// The bits each channel takes in a B_RGB32 word (blue in the lowest byte).
uint32 channel_bits(int32 channel)
{
	switch (channel) {
		case RED_CHANNEL:
			return 0x00FF0000u;
		case GREEN_CHANNEL:
			return 0x0000FF00u;
		default:
			return 0x000000FFu;
	}
}

}  // namespace

void keep_channel(const uint32* source, uint32* target, size_t count, int32 channel)
{
	uint32 kept = 0xFF000000u | channel_bits(channel);
	for (size_t i = 0; i < count; i++)
		target[i] = source[i] & kept;
}
