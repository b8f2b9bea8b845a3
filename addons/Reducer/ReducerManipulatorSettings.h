// The Reducer's settings record: which mapper runs, how many colours, which palette.
#ifndef REDUCER_MANIPULATOR_SETTINGS_H
#define REDUCER_MANIPULATOR_SETTINGS_H

#include <ManipulatorSettings.h>

class ReducerManipulatorSettings : public ManipulatorSettings {
public:
	ReducerManipulatorSettings() : dither_mode(0), palette_size(256), palette_mode(0) {}
	~ReducerManipulatorSettings() override {}

	bool operator==(const ReducerManipulatorSettings& other) const
	{
		return dither_mode == other.dither_mode && palette_size == other.palette_size
			&& palette_mode == other.palette_mode;
	}
	bool operator!=(const ReducerManipulatorSettings& other) const { return !(*this == other); }

	int32 dither_mode;   // 0 nearest, 3 N-candidate, 4 preserve solids, other Floyd-Steinberg
	int32 palette_size;  // colours; a run takes it as 1 .. 256
	int32 palette_mode;  // 1 fitted to the image, anything else the screen's colour map
};

#endif
