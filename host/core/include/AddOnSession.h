// An add-on at work on a layer, assembled once for every host (`run`, the layer sessions, the
// page, the paint programs): the layer, the selection its calls get, the manipulator made for the
// layer, for an interactive add-on its session, and the accepted run in a progress window with
// the pixels outside the mask put back.
#ifndef HOST_ADD_ON_SESSION_H
#define HOST_ADD_ON_SESSION_H

#include <AddOnLoader.h>
#include <InteractiveSession.h>
#include <ProgressWindow.h>
#include <TerminalStatusBar.h>

#include <Bitmap.h>
#include <Manipulator.h>
#include <Selection.h>

#include <cstdio>
#include <memory>
#include <string>

namespace host {

// What a run gives back.
struct LayerResult {
	std::unique_ptr<BBitmap> bitmap;
	// The mask selected no pixel: the bitmap holds the input unchanged.
	bool selectedNothing = false;
};

// Not for two threads at once, except that the interactive session serialises its own calls.
class AddOnSession {
public:
	// Makes the manipulator of `addOn` for `layer` and, for an interactive one, shows its
	// configuration view in a session whose previews are in full quality unless `fullQuality`
	// is false. `mask` (NULL for none; only read here) selects the pixels the add-on may change;
	// `maskName` names it in messages. Throws imageio::ImageError for a mask of another size,
	// RunError when the add-on makes no manipulator. `addOn` must outlive the session.
	AddOnSession(const AddOn& addOn, std::unique_ptr<BBitmap> layer, const BBitmap* mask,
		const std::string& maskName, bool fullQuality);
	// Ends the session, then the manipulator whose view it shows, then the layer.
	~AddOnSession();
	AddOnSession(const AddOnSession&) = delete;
	AddOnSession& operator=(const AddOnSession&) = delete;

	// The add-on's file name, which messages and progress name it by.
	const std::string& Label() const { return fLabel; }
	BRect Bounds() const { return fBounds; }
	// The interactive session; NULL for a one-shot add-on and once EndSession ran.
	InteractiveSession* Session() const { return fSession.get(); }
	// Takes the configuration view out of its window and quits it; the manipulator and the
	// layer stay until the session is destroyed or its result taken.
	void EndSession();

	// A copy of the layer as the previews left it, the pixels outside the mask put back; for
	// an interactive add-on whose session runs.
	std::unique_ptr<BBitmap> Preview();

	// The accepted run, its progress in `window`: an interactive add-on's ReturnSettings() and
	// ManipulateBitmap(settings, layer, selection, bar), a one-shot add-on's
	// ManipulateBitmap(layer, selection or NULL without a mask, bar). Returns the result, which
	// the session keeps (the layer itself or a new bitmap), with the pixels outside the mask put
	// back. Throws RunError when the add-on gives no result or one the pixels outside the mask
	// do not fit. May be called again after a failure; an interactive add-on's session must
	// still run.
	BBitmap& Accept(ProgressWindow& window);
	// As Accept(window), in a progress window of its own, drawn on `progress` unless it is NULL
	// and told to `observer` when it is set.
	BBitmap& Accept(FILE* progress, const ProgressObserver& observer);

	// Ends the session and the manipulator, then hands over the accepted result or, before
	// any Accept, the layer as the previews left it with the pixels outside the mask put back.
	// Nothing but the destructor may follow.
	LayerResult TakeResult();

private:
	// The selection the add-on's calls get: the mask's; without one, NULL for a one-shot call
	// and an empty selection for an interactive one.
	Selection* _Selection(bool interactive) const;
	void _KeepUnselected(BBitmap* bitmap) const;
	void _EndManipulator();

	const std::string fLabel;
	std::unique_ptr<BBitmap> fLayer;
	const BRect fBounds;
	std::unique_ptr<Selection> fMaskSelection;  // NULL without a mask
	std::unique_ptr<BBitmap> fInput;            // the layer as given, kept with a mask only
	std::unique_ptr<Selection> fEmptySelection;
	std::unique_ptr<Manipulator> fManipulator;
	WindowGUIManipulator* fInteractive = nullptr;  // fManipulator when it is interactive
	std::unique_ptr<InteractiveSession> fSession;
	BBitmap* fResult = nullptr;           // the accepted result: fLayer or fNewResult
	std::unique_ptr<BBitmap> fNewResult;  // a result the add-on made apart from the layer
};

// An add-on made for a layer, or RunError naming it when it makes none.
std::unique_ptr<Manipulator> instantiate(const AddOn& addOn, BBitmap* layer);

}  // namespace host

#endif
