// An interactive add-on to copy for a new one: a configuration view with one menu, a live
// preview drawn from an untouched copy of the preview bitmap, and the final pass. See
// CONTRIBUTING.md, "Adding an add-on".
#ifndef INTERACTIVE_SKELETON_MANIPULATOR_H
#define INTERACTIVE_SKELETON_MANIPULATOR_H

#include "InteractiveSkeletonManipulatorSettings.h"

#include <InteractiveProtocol.h>
#include <Manipulator.h>

#include <memory>

class InteractiveSkeletonManipulatorView;

class InteractiveSkeletonManipulator : public WindowGUIManipulator {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit InteractiveSkeletonManipulator(BBitmap* bitmap);
	~InteractiveSkeletonManipulator() override;

	ManipulatorSettings* ReturnSettings() override;
	const char* ReturnName() override;
	void MouseDown(BPoint point, uint32 buttons, BView* image_view, bool first_click) override;
	// Draws the preview bitmap from its copy with the current settings; the region becomes
	// the preview bitmap's bounds. Returns 1, or 0 without a preview bitmap.
	int32 PreviewBitmap(Selection* selection, bool full_quality, BRegion* updated_region) override;
	// The final result, of the whole bitmap: the preview bitmap drawn again from its copy, or,
	// for any other bitmap, a new one owned by the caller. NULL for missing or foreign
	// settings or a missing or not 32-bit bitmap.
	BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	void Reset(Selection* selection) override;
	void SetPreviewBitmap(BBitmap* bitmap) override;
	const char* ReturnHelpString() override;
	// Takes the channel of an InteractiveSkeleton record; ignores anything else.
	void ChangeSettings(ManipulatorSettings* settings) override;
	BView* MakeConfigurationView(const BMessenger& target) override;

private:
	// One pass from `source` into `target` with the channel of `used`.
	void keep(BBitmap* source, BBitmap* target, const InteractiveSkeletonManipulatorSettings& used);

	PreviewPair preview;
	InteractiveSkeletonManipulatorSettings settings;
	std::unique_ptr<InteractiveSkeletonManipulatorView> config_view;
};

#endif
