// The Inksplitter: shows one plate of the layer's four-ink separation, with a live preview
// and a configuration view to pick the plate.
#ifndef INKSPLITTER_MANIPULATOR_H
#define INKSPLITTER_MANIPULATOR_H

#include "InksplitterManipulatorSettings.h"

#include <DrawnPreview.h>
#include <InteractiveProtocol.h>
#include <Manipulator.h>

#include <memory>

class InksplitterManipulatorView;

class InksplitterManipulator : public WindowGUIManipulator {
public:
	// The slots follow the contract in Manipulator.h; the comments say what this add-on does in
	// them where that says more.
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit InksplitterManipulator(BBitmap* bitmap);
	// Deletes the copy and the configuration view.
	~InksplitterManipulator() override;

	ManipulatorSettings* ReturnSettings() override;
	const char* ReturnName() override;
	void MouseDown(BPoint point, uint32 buttons, BView* image_view, bool first_click) override;
	// Draws the current plate into the preview bitmap from its copy; the region becomes the
	// preview bitmap's bounds. The selection and the quality are not consulted. Returns 1, or
	// 0 without a preview bitmap.
	int32 PreviewBitmap(Selection* selection, bool full_quality, BRegion* updated_region) override;
	// The final result, of the whole bitmap. NULL for missing or foreign settings or a missing
	// or not 32-bit bitmap. The preview bitmap is returned as it is when its last preview
	// showed the same plate, otherwise redrawn from its copy; any other bitmap is left alone
	// and a new one, owned by the caller, is returned.
	BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	void Reset(Selection* selection) override;
	void SetPreviewBitmap(BBitmap* bitmap) override;
	const char* ReturnHelpString() override;
	// Takes the plate of an Inksplitter record; ignores anything else.
	void ChangeSettings(ManipulatorSettings* settings) override;
	BView* MakeConfigurationView(const BMessenger& target) override;

private:
	// One pass from source_bitmap into target_bitmap with the plate of `used`.
	void separate_colors(const InksplitterManipulatorSettings& used);

	PreviewPair preview;
	InksplitterManipulatorSettings settings;
	// The settings of the last pass drawn into preview_bitmap.
	InksplitterManipulatorSettings previous_settings;
	// Whether preview_bitmap shows previous_settings' plate (the only field a pass reads): not
	// before the first pass, after Reset or on a new preview bitmap.
	DrawnPreview<InksplitterManipulatorSettings> drawn;
	std::unique_ptr<InksplitterManipulatorView> config_view;
	BBitmap* source_bitmap;
	BBitmap* target_bitmap;
};

#endif
