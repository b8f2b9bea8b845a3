// The Inksplitter's settings record: which plate of the four-ink separation is shown.
#ifndef INKSPLITTER_MANIPULATOR_SETTINGS_H
#define INKSPLITTER_MANIPULATOR_SETTINGS_H

#include <ManipulatorSettings.h>

// The plates by number; every other number shows the black plate too.
enum {
	CYAN_PLATE = 0,
	MAGENTA_PLATE = 1,
	YELLOW_PLATE = 2,
	BLACK_PLATE = 3,
};

class InksplitterManipulatorSettings : public ManipulatorSettings {
public:
	InksplitterManipulatorSettings() : plate(BLACK_PLATE) {}
	~InksplitterManipulatorSettings() override {}

	bool operator==(const InksplitterManipulatorSettings& other) const
	{
		return plate == other.plate;
	}
	bool operator!=(const InksplitterManipulatorSettings& other) const { return !(*this == other); }

	int32 plate;  // 0 cyan, 1 magenta, 2 yellow, any other value black
};

#endif
