// The interactive skeleton's settings record: which colour channel the result keeps.
#ifndef INTERACTIVE_SKELETON_MANIPULATOR_SETTINGS_H
#define INTERACTIVE_SKELETON_MANIPULATOR_SETTINGS_H

#include <ManipulatorSettings.h>

// The channels by number, in menu order; every other number keeps blue.
enum {
	RED_CHANNEL = 0,
	GREEN_CHANNEL = 1,
	BLUE_CHANNEL = 2,
};

class InteractiveSkeletonManipulatorSettings : public ManipulatorSettings {
public:
	InteractiveSkeletonManipulatorSettings() : channel(RED_CHANNEL) {}
	~InteractiveSkeletonManipulatorSettings() override {}

	bool operator==(const InteractiveSkeletonManipulatorSettings& other) const
	{
		return channel == other.channel;
	}
	bool operator!=(const InteractiveSkeletonManipulatorSettings& other) const
	{
		return !(*this == other);
	}

	int32 channel;
};

#endif
