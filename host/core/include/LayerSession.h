// An interactive add-on at work on a layer held in memory, one step at a time as a user works
// its dialog: each step does what the same --set or --click does in `run`, Preview gives what
// --preview writes after those steps, and Accept what `run` writes.
#ifndef HOST_LAYER_SESSION_H
#define HOST_LAYER_SESSION_H

#include <AddOnLoader.h>
#include <AddOnSession.h>
#include <InMemoryRun.h>
#include <InteractiveSession.h>
#include <ViewControls.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Not for two threads at once: the caller serialises its calls.
class LayerSession {
public:
	// Makes the manipulator for `layer` and shows its configuration view; `mask` and
	// `maskName` as in LayerRun (InMemoryRun.h), `rough` as --rough. Throws UsageError when the add-on works in
	// one shot, imageio::ImageError for a mask of another size, RunError when it makes no
	// manipulator. `addOn` must outlive the session.
	LayerSession(const AddOn& addOn, std::unique_ptr<BBitmap> layer, const BBitmap* mask,
		const std::string& maskName, bool rough);
	~LayerSession();
	LayerSession(const LayerSession&) = delete;
	LayerSession& operator=(const LayerSession&) = delete;

	// The controls of the configuration view as `describe` lists them, with what they show now.
	std::vector<ControlDescription> Controls();
	// Every control and string view of the configuration view, with what it shows now and
	// whether it is shown, as the page lays them out.
	std::vector<ViewItem> View();
	// As --set LABEL=VALUE: throws UsageError and RunError as InteractiveSession::Set does.
	void Set(const std::string& label, const std::string& value);
	// As Set, but the preview the change asks for waits for the next Click, Preview or Accept,
	// so that settings in a row are answered by one preview after the last, as in a run nobody
	// watches.
	void SetUnseen(const std::string& label, const std::string& value);
	// As --click; `click` holds its coordinates and its text for messages. Throws UsageError
	// for a click off the layer. Settings left unanswered are previewed before it.
	void Click(const UserAction& click);
	// A copy of the preview after every change so far, the pixels outside the mask put back.
	std::unique_ptr<BBitmap> Preview();
	// Accepts the settings and runs the add-on on the layer, its progress drawn on `progress`
	// unless it is NULL and told to `observer` when it is set. The session is finished then,
	// whatever happens. Throws RunError when the add-on gives no result.
	LayerResult Accept(FILE* progress, const ProgressObserver& observer);
	// The manipulator's Reset, which shows the layer as it was given; finishes the session.
	void Cancel();
	// True once Accept or Cancel was called: no other call may follow.
	bool Finished() const { return fSession == nullptr; }
	// The add-on's file name, which messages name it by.
	const std::string& Label() const { return fWork.Label(); }

private:
	AddOnSession fWork;
	InteractiveSession* fSession;  // fWork's; NULL once finished
};

}  // namespace host

#endif
