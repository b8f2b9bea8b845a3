// The Dedotter: removes dither patterns by replacing colours with means over small squares,
// with a live preview and a configuration view.
#ifndef DEDOTTER_MANIPULATOR_H
#define DEDOTTER_MANIPULATOR_H

#include "DedotterManipulatorSettings.h"

#include <InteractiveManipulator.h>

class DedotterManipulatorView;

// The slots are InteractiveManipulator.h's: every preview and result drawn from the untouched
// copy, the accepted record taken into the settings.
class DedotterManipulator : public CopyDrawingManipulator<DedotterManipulator,
								DedotterManipulatorSettings, DedotterManipulatorView> {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit DedotterManipulator(BBitmap* bitmap);
	~DedotterManipulator() override;

	const char* ReturnName() override;
	const char* ReturnHelpString() override;

private:
	friend CopyDrawingManipulator;

	// Sets source_bitmap and target_bitmap and runs anti_dither with `used`.
	void draw(BBitmap* source, BBitmap* target, const DedotterManipulatorSettings& used);
	// One pass from source_bitmap into target_bitmap with `used`.
	void anti_dither(const DedotterManipulatorSettings& used);

	BBitmap* source_bitmap;
	BBitmap* target_bitmap;
};

#endif
