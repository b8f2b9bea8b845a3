// The Dedotter's settings record: the edge length of the averaging square and the mode.
#ifndef DEDOTTER_MANIPULATOR_SETTINGS_H
#define DEDOTTER_MANIPULATOR_SETTINGS_H

#include <ManipulatorSettings.h>

class DedotterManipulatorSettings : public ManipulatorSettings {
public:
	DedotterManipulatorSettings() : block_size(4), reduce_resolution(false) {}
	~DedotterManipulatorSettings() override {}

	bool operator==(const DedotterManipulatorSettings& other) const
	{
		return block_size == other.block_size && reduce_resolution == other.reduce_resolution;
	}
	bool operator!=(const DedotterManipulatorSettings& other) const { return !(*this == other); }

	int32 block_size;        // edge length N of the square, in pixels; below 1 counts as 1
	bool reduce_resolution;  // true: tiles filled with their mean; false: sliding squares
};

#endif
