// The Inksplitter: shows one plate of the layer's four-ink separation, with a live preview
// and a configuration view to pick the plate.
#ifndef INKSPLITTER_MANIPULATOR_H
#define INKSPLITTER_MANIPULATOR_H

#include "InksplitterManipulatorSettings.h"

#include <InteractiveManipulator.h>

class InksplitterManipulatorView;

// The slots are InteractiveManipulator.h's: every preview and result drawn from the untouched
// copy, of the whole bitmap (the selection and the quality are not consulted), the accepted
// record taken into the settings.
class InksplitterManipulator : public CopyDrawingManipulator<InksplitterManipulator,
								   InksplitterManipulatorSettings, InksplitterManipulatorView> {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit InksplitterManipulator(BBitmap* bitmap);
	~InksplitterManipulator() override;

	const char* ReturnName() override;
	const char* ReturnHelpString() override;

private:
	friend CopyDrawingManipulator;

	// Sets source_bitmap and target_bitmap and runs separate_colors with `used`.
	void draw(BBitmap* source, BBitmap* target, const InksplitterManipulatorSettings& used);
	// One pass from source_bitmap into target_bitmap with the plate of `used`.
	void separate_colors(const InksplitterManipulatorSettings& used);

	BBitmap* source_bitmap;
	BBitmap* target_bitmap;
};

#endif
