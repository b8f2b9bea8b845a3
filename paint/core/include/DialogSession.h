// An interactive add-on's dialog as a paint program shows it: the view's items to lay out,
// each change made as --set or --click makes it, the preview, Reset, and the accepted result.
#ifndef PAINT_DIALOG_SESSION_H
#define PAINT_DIALOG_SESSION_H

#include <LayerPixels.h>

#include <AddOnLoader.h>
#include <LayerSession.h>
#include <SessionInputs.h>
#include <ViewControls.h>

#include <memory>
#include <string>
#include <vector>

namespace paint {

// Not for two threads at once.
class DialogSession {
public:
	// Starts `addOn` (which must outlive the session) on `layer` with the selection `mask`
	// (as PaintProgram::ReadSelection gives it). Throws host::UsageError for a one-shot add-on,
	// host::RunError when it makes no manipulator.
	DialogSession(const host::AddOn& addOn, const LayerPixels& layer, std::vector<uint8> mask);

	const host::AddOn& AddOn() const { return fAddOn; }
	// The view's controls and labels with what they show now.
	std::vector<host::ViewItem> Items();
	// As --set LABEL=VALUE and --click X,Y. Settings in a row are answered by one preview, made
	// before the next click or when Preview or Accept asks for it, as in a run nobody watches.
	// Throw host::UsageError for what the add-on does not take, host::RunError as the session
	// does.
	void Set(const std::string& label, const std::string& value);
	void Click(float x, float y, bool secondary);
	// Does `action`, a setting or a click.
	void Do(const host::UserAction& action);
	// The preview after the changes so far, the pixels outside the selection put back.
	LayerPixels Preview();
	// Starts afresh: the layer as it was given and the add-on's first settings. Throws
	// host::RunError when the add-on makes no manipulator again; the session is finished then.
	void Reset();
	// Accepts and runs the add-on on the layer; its progress told to `observer`. Throws
	// host::RunError when it gives no result.
	LayerPixels Accept(const host::ProgressObserver& observer);
	// The manipulator's Reset; the session is finished.
	void Cancel();
	// What the user did since the start or the last Reset, in order.
	const host::SessionInputs& Done() const { return fDone; }
	// The layer's size.
	int32 Width() const { return fLayer.width; }
	int32 Height() const { return fLayer.height; }

private:
	void _Start();
	host::LayerSession& _Open();

	const host::AddOn& fAddOn;
	const LayerPixels fLayer;
	const std::vector<uint8> fMask;
	std::unique_ptr<BBitmap> fMaskBitmap;
	std::unique_ptr<host::LayerSession> fSession;
	host::SessionInputs fDone;
};

}  // namespace paint

#endif
