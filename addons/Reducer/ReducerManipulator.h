// The Reducer: reduces the layer to a palette of 2 to 256 colours, the screen's or one fitted
// to the image, with one of four colour mappers; a live preview and a configuration view.
#ifndef REDUCER_MANIPULATOR_H
#define REDUCER_MANIPULATOR_H

#include "ReducerManipulatorSettings.h"

#include <InteractiveManipulator.h>

class ReducerManipulatorView;

// The slots are InteractiveManipulator.h's, with the Reducer's departures: a preview of the
// settings last previewed draws nothing and answers 0, a drawn preview is framed by the notices
// 'Rest' and 'Refn' to the view, and accepting leaves the settings as they are.
class ReducerManipulator : public CopyDrawingManipulator<ReducerManipulator,
							   ReducerManipulatorSettings, ReducerManipulatorView> {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it; the
	// previous settings differ from the settings, so that the first preview draws.
	explicit ReducerManipulator(BBitmap* bitmap);
	~ReducerManipulator() override;

	const char* ReturnName() override;
	const char* ReturnHelpString() override;

	// Maps `source` to `palette` (entries 0 .. palette_size - 1, palette_size 1 .. 256) with
	// the mapper of `dither_mode` and writes the palette colours into `target`, each pixel
	// keeping the alpha of its source pixel. Both B_RGB32, of equal bounds, different.
	void do_dither(BBitmap* source, BBitmap* target, const rgb_color* palette, int palette_size,
		int32 dither_mode);

private:
	friend CopyDrawingManipulator;

	static constexpr bool kPreviewsUnchangedSettings = false;
	static constexpr bool kAcceptTakesSettings = false;
	// Post 'Rest' and 'Refn' to the view.
	void preview_starts();
	void preview_ends();
	// Chooses the palette of `used`, maps source into target with it, releases it.
	void draw(BBitmap* source, BBitmap* target, const ReducerManipulatorSettings& used);
	// Posts a bare message to the view's window, when there is a view in a window.
	void notify_view(uint32 what);
};

#endif
