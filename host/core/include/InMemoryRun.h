// Running an add-on on a layer held in memory, as `run` does between reading its input and
// writing its output: the selection made from a mask, the one-shot call or the interactive
// protocol with its --set and --click actions, and the pixels outside the mask put back.
#ifndef HOST_IN_MEMORY_RUN_H
#define HOST_IN_MEMORY_RUN_H

#include <AddOnLoader.h>
#include <SessionInputs.h>
#include <TerminalStatusBar.h>

#include <Bitmap.h>
#include <Selection.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

// What a run asks besides the add-on and the layer.
struct LayerRun {
	// --set and --click in order, --preview and --rough; only interactive add-ons take them.
	SessionInputs session;
	// The mask image (--selection), of the layer's size, or NULL for no selection; not owned.
	const BBitmap* mask = nullptr;
	std::string maskName = "the selection";  // names the mask in messages
	FILE* progress = nullptr;                // where a progress bar is drawn; NULL for none
	ProgressObserver observer;
};

struct LayerResult {
	std::unique_ptr<BBitmap> bitmap;
	// The mask selected no pixel: the bitmap holds the input unchanged.
	bool selectedNothing = false;
};

// Runs `addOn` on `layer` as `request` asks. Throws UsageError for what the add-on does not
// take (an action, --preview or --rough for a one-shot add-on, an unknown label or value, a
// click off the layer), imageio::ImageError for a mask of another size, RunError when the add-on
// makes no manipulator, gives no result or brings no settings-changed notice.
LayerResult run_on_layer(const AddOn& addOn, std::unique_ptr<BBitmap> layer,
	const LayerRun& request);

// The selection that a mask makes on a layer, with an untouched copy of the layer that the
// pixels outside it come back from.
struct MaskedLayer {
	std::unique_ptr<Selection> selection;  // NULL without a mask
	std::unique_ptr<BBitmap> input;

	// Selects from `mask` (NULL: no selection) on `layer`; throws imageio::ImageError, naming
	// `maskName`, for a mask of another size.
	MaskedLayer(const BBitmap& layer, const BBitmap* mask, const std::string& maskName);
	// Puts the input's pixels back into `result` outside the selection; nothing without one.
	// Throws RunError, naming `label`, as keep_unselected does.
	void KeepUnselected(BBitmap* result, const std::string& label) const;
	// True when the mask selected no pixel.
	bool SelectsNothing() const;
};

// An add-on made for a layer, or RunError naming it when it makes none.
std::unique_ptr<Manipulator> instantiate(const AddOn& addOn, BBitmap* layer);

}  // namespace host

#endif
