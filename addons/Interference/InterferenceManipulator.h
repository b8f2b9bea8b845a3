// The Interference add-on: paints the gray interference pattern of two circular waves over
// the layer; the user places the wave centres with mouse presses on the image.
#ifndef INTERFERENCE_MANIPULATOR_H
#define INTERFERENCE_MANIPULATOR_H

#include "InterferenceManipulatorSettings.h"

#include <InteractiveManipulator.h>

#include <memory>
#include <vector>

class InterferenceManipulatorView;

// The slots are InteractiveManipulator.h's where the add-on keeps the common shape
// (ReturnSettings, Reset); the comments say how it departs in the others.
class InterferenceManipulator
	: public InteractiveManipulator<InterferenceManipulatorSettings, InterferenceManipulatorView> {
public:
	// Takes `bitmap` as the preview bitmap (not owned), keeps an untouched copy of it and
	// places the centres about its middle.
	explicit InterferenceManipulator(BBitmap* bitmap);
	// Deletes the copy, and every configuration view made, each first taken from its parent.
	~InterferenceManipulator() override;

	const char* ReturnName() override;
	// Moves the first centre to `point` with the primary button, else the second. The first
	// press of a drag keeps the settings before it as the previous ones.
	void MouseDown(BPoint point, uint32 buttons, BView* image_view, bool first_click) override;
	// Paints the pattern over the preview bitmap; the region becomes the selection's bounding
	// rectangle (the bitmap's bounds for a NULL selection). Returns 1; -1 without painting for
	// a rough preview of a layer of 200000 pixels or more; 0 without a preview bitmap.
	int32 PreviewBitmap(Selection* selection, bool full_quality, BRegion* updated_region) override;
	// Paints the pattern of `settings` into `bitmap` and returns it. NULL for missing or
	// foreign settings or a missing or not 32-bit bitmap.
	BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	// Takes a new preview bitmap; for any bitmap, also the same one again, a small layer
	// turns on rough previews and centres still at (0, 0) are placed about its middle.
	void SetPreviewBitmap(BBitmap* bitmap) override;
	const char* ReturnHelpString() override;
	// Keeps the current settings as the previous ones and takes an Interference record;
	// ignores anything else.
	void ChangeSettings(ManipulatorSettings* settings) override;
	// A new view on every call, owned by the manipulator until it is deleted.
	BView* MakeConfigurationView(const BMessenger& target) override;

	// Paints the pattern of `settings` into `bitmap` over the selection's bounding rectangle,
	// where the selection includes a pixel; a NULL selection is the whole bitmap. Prints the
	// time it took on standard output.
	void MakeInterference(BBitmap* bitmap, InterferenceManipulatorSettings* settings,
		Selection* selection);

private:
	// (previous_settings holds the settings before the last change, or those of the last
	// preview; config_view is the last view made.)
	// True once a layer below 200000 pixels was set: rough previews are drawn too.
	bool always_preview;
	// The views made before config_view: the host may still show any of them.
	std::vector<std::unique_ptr<InterferenceManipulatorView>> earlier_views;
};

#endif
