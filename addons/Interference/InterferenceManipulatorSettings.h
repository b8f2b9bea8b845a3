// The Interference add-on's settings record: the two wave centres and their wavelengths.
#ifndef INTERFERENCE_MANIPULATOR_SETTINGS_H
#define INTERFERENCE_MANIPULATOR_SETTINGS_H

#include <ManipulatorSettings.h>
#include <Point.h>

class InterferenceManipulatorSettings : public ManipulatorSettings {
public:
	InterferenceManipulatorSettings()
		: center_1(0, 0),
		  center_2(0, 0),
		  wavelength_1(30.0f),
		  wavelength_2(30.0f)
	{
	}
	~InterferenceManipulatorSettings() override {}

	bool operator==(const InterferenceManipulatorSettings& other) const
	{
		return center_1 == other.center_1 && center_2 == other.center_2
			&& wavelength_1 == other.wavelength_1 && wavelength_2 == other.wavelength_2;
	}
	bool operator!=(const InterferenceManipulatorSettings& other) const
	{
		return !(*this == other);
	}

	BPoint center_1;  // in bitmap pixel coordinates
	BPoint center_2;
	float wavelength_1;  // in pixels
	float wavelength_2;
};

#endif
