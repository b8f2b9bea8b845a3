// Running an add-on on a layer held in memory, as `run` does between reading its input and
// writing its output: the selection made from a mask, the one-shot call or the interactive
// protocol with its --set and --click actions, and the pixels outside the mask put back.
#ifndef HOST_IN_MEMORY_RUN_H
#define HOST_IN_MEMORY_RUN_H

#include <AddOnLoader.h>
#include <AddOnSession.h>
#include <SessionInputs.h>
#include <TerminalStatusBar.h>

#include <Bitmap.h>

#include <cstdio>
#include <memory>
#include <string>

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

// Runs `addOn` on `layer` as `request` asks. Throws UsageError for what the add-on does not
// take (an action, --preview or --rough for a one-shot add-on, an unknown label or value, a
// click off the layer), imageio::ImageError for a mask of another size, RunError when the add-on
// makes no manipulator, gives no result or brings no settings-changed notice.
LayerResult run_on_layer(const AddOn& addOn, std::unique_ptr<BBitmap> layer,
	const LayerRun& request);

// Runs the interactive add-on of `work` through `inputs.actions` in order, then accepts, or,
// with `inputs.preview`, leaves the preview after the last change unaccepted (TakeResult then
// gives it). Nobody watches the previews: settings in a row are answered by one preview after
// the last of them (before a click, and before the end), each click by its own; the result is
// the same as with a preview each. Progress is drawn on `progress` unless it is NULL, and told
// to `observer` when it is set, from the first action on. Throws UsageError for a click off
// the layer and as InteractiveSession::Set does, RunError as Set and Accept do.
void run_interactive(AddOnSession& work, const SessionInputs& inputs, FILE* progress,
	const ProgressObserver& observer = nullptr);

}  // namespace host

#endif
