// The Dedotter: removes dither patterns by replacing colours with means over small squares,
// with a live preview and a configuration view.
#ifndef DEDOTTER_MANIPULATOR_H
#define DEDOTTER_MANIPULATOR_H

#include "DedotterManipulatorSettings.h"

#include <DrawnPreview.h>
#include <InteractiveProtocol.h>
#include <Manipulator.h>

#include <memory>

class DedotterManipulatorView;

class DedotterManipulator : public WindowGUIManipulator {
public:
	// The slots follow the contract in Manipulator.h; the comments say what this add-on does in
	// them where that says more.
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit DedotterManipulator(BBitmap* bitmap);
	// Deletes the copy and the configuration view.
	~DedotterManipulator() override;

	ManipulatorSettings* ReturnSettings() override;
	const char* ReturnName() override;
	void MouseDown(BPoint point, uint32 buttons, BView* image_view, bool first_click) override;
	// Draws the preview bitmap from its copy with the current settings; the region becomes the
	// preview bitmap's bounds. Returns 1, or 0 without a preview bitmap.
	int32 PreviewBitmap(Selection* selection, bool full_quality, BRegion* updated_region) override;
	// The final result. NULL for missing or foreign settings or a missing bitmap. The preview
	// bitmap is returned as it is when its last preview used `settings`, otherwise redrawn
	// from its copy; any other bitmap is left alone and a new one, owned by the caller, is
	// returned.
	BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	void Reset(Selection* selection) override;
	void SetPreviewBitmap(BBitmap* bitmap) override;
	const char* ReturnHelpString() override;
	// Takes both fields of a Dedotter settings record; ignores anything else.
	void ChangeSettings(ManipulatorSettings* settings) override;
	BView* MakeConfigurationView(const BMessenger& target) override;

private:
	// One pass from source_bitmap into target_bitmap with `used`.
	void anti_dither(const DedotterManipulatorSettings& used);

	PreviewPair preview;
	DedotterManipulatorSettings settings;
	// The settings of the last pass drawn into preview_bitmap.
	DedotterManipulatorSettings previous_settings;
	// Whether preview_bitmap shows previous_settings: not before the first pass, after Reset
	// or on a new preview bitmap.
	DrawnPreview<DedotterManipulatorSettings> drawn;
	std::unique_ptr<DedotterManipulatorView> config_view;
	BBitmap* source_bitmap;
	BBitmap* target_bitmap;
};

#endif
