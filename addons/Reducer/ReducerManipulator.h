// The Reducer: reduces the layer to a palette of 2 to 256 colours, the screen's or one fitted
// to the image, with one of four colour mappers; a live preview and a configuration view.
#ifndef REDUCER_MANIPULATOR_H
#define REDUCER_MANIPULATOR_H

#include "ReducerManipulatorSettings.h"

#include <DrawnPreview.h>
#include <InteractiveProtocol.h>
#include <Manipulator.h>

#include <memory>

class ReducerManipulatorView;

class ReducerManipulator : public WindowGUIManipulator {
public:
	// The slots follow the contract in Manipulator.h; the comments say what this add-on does in
	// them where that says more.
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit ReducerManipulator(BBitmap* bitmap);
	// Deletes the copy and the configuration view.
	~ReducerManipulator() override;

	ManipulatorSettings* ReturnSettings() override;
	const char* ReturnName() override;
	void MouseDown(BPoint point, uint32 buttons, BView* image_view, bool first_click) override;
	// Redraws the preview bitmap from its copy when the settings differ from the ones it
	// shows, posting 'Rest' before and 'Refn' after to the view; the region becomes the
	// preview bitmap's bounds. Returns 1 after a redraw, 0 when nothing was to be done.
	int32 PreviewBitmap(Selection* selection, bool full_quality, BRegion* updated_region) override;
	// The final result. NULL for missing or foreign settings or a missing or non-32-bit
	// bitmap. The preview bitmap is returned as it is when it shows `settings`, otherwise
	// redrawn from its copy; any other bitmap is left alone and a new one, owned by the
	// caller, is returned.
	BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	void Reset(Selection* selection) override;
	void SetPreviewBitmap(BBitmap* bitmap) override;
	const char* ReturnHelpString() override;
	// Takes the three fields of a Reducer settings record; ignores anything else.
	void ChangeSettings(ManipulatorSettings* settings) override;
	BView* MakeConfigurationView(const BMessenger& target) override;

	// Maps `source` to `palette` (entries 0 .. palette_size - 1, palette_size 1 .. 256) with
	// the mapper of `dither_mode` and writes the palette colours into `target`, each pixel
	// keeping the alpha of its source pixel. Both B_RGB32, of equal bounds, different.
	void do_dither(BBitmap* source, BBitmap* target, const rgb_color* palette, int palette_size,
		int32 dither_mode);

private:
	// Chooses the palette of `used`, maps source into target with it, releases it.
	void reduce(BBitmap* source, BBitmap* target, const ReducerManipulatorSettings& used);
	// Posts a bare message to the view's window, when there is a view in a window.
	void notify_view(uint32 what);

	PreviewPair preview;  // preview_bitmap and preview_copy
	ReducerManipulatorSettings settings;
	// The settings the last preview was drawn with.
	ReducerManipulatorSettings previous_settings;
	std::unique_ptr<ReducerManipulatorView> config_view;
	// Whether preview_bitmap shows previous_settings: not before the first preview nor on a new
	// preview bitmap. previous_settings alone cannot tell before the first preview: the value
	// the constructor gives it (dither mode 1) is one a user may pick.
	DrawnPreview<ReducerManipulatorSettings> drawn;
};

#endif
