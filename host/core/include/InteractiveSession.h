// Drives an interactive manipulator as the paint program does: its configuration view in a
// window whose thread runs, controls operated by label as a user would, each settings-changed
// notice answered with a preview, then acceptance.
//
// The session's lock serialises the manipulator's settings changes with its previews, clicks
// and acceptance. A control is operated on the window's thread while the thread that asked
// holds the lock, until the window has handled the control's message (in which the view calls
// ChangeSettings); previews run on a host thread under the lock alone, so the window's thread
// stays free to handle the view's own messages while the add-on computes.
#ifndef HOST_INTERACTIVE_SESSION_H
#define HOST_INTERACTIVE_SESSION_H

#include <LooperTasks.h>
#include <SessionInputs.h>
#include <TerminalStatusBar.h>
#include <ViewControls.h>

#include <Bitmap.h>
#include <Manipulator.h>
#include <OS.h>
#include <Window.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class NoticeLooper;

// How long a changed control may take to bring its settings-changed notice, in microseconds.
const bigtime_t kNoticeTimeout = 3000000;

class InteractiveSession {
public:
	// Makes the configuration view of `manipulator` and shows it in a window whose thread
	// runs. `layer` is the manipulator's preview bitmap and `selection` goes to every preview
	// and to the result; neither is owned, neither may be NULL. Previews are asked in full
	// quality unless `fullQuality` is false. `manipulator` must outlive the session.
	InteractiveSession(WindowGUIManipulator& manipulator, BBitmap* layer, Selection* selection,
		bool fullQuality, const std::string& title);
	// Ends the preview thread, takes the view out of the window (the manipulator owns it) and
	// quits the window.
	~InteractiveSession();

	InteractiveSession(const InteractiveSession&) = delete;
	InteractiveSession& operator=(const InteractiveSession&) = delete;

	// From now on previews run on a thread of the session's own: Set and Click return once the
	// change is made, and the latest settings are previewed once no change is waiting for the
	// lock, so changes that arrive during a preview are previewed together after it. When the
	// system cannot start the thread, previews stay on the caller's thread as before.
	void PreviewInBackground();
	// False when the system could not start the window's thread or the notices' one: then no
	// control can be operated.
	bool IsRunning() const;
	// Asks for a preview as a change would: in the background after PreviewInBackground, else
	// at once on this thread. A host that opens with the preview shown calls it first.
	void AskPreview();

	// The controls of the view, in the order of the view tree.
	std::vector<ControlDescription> DescribeControls();
	// Every control and string view of the view, with whether it is shown (see ViewControls.h).
	std::vector<ViewItem> DescribeView();

	// Operates the control whose label (or view name) is `label`: picks the menu item
	// labelled `value`, types the number `value`, or sets the check box "on" or "off". A
	// change is answered with one preview per notice; setting a number or a check box to what
	// it shows is no change. Throws UsageError for an unknown label or value and RunError
	// when a change brings no notice within kNoticeTimeout.
	void Set(const std::string& label, const std::string& value);
	// As Set, but the notice is left unanswered until AnswerPending: for a run nobody watches,
	// where settings in a row need one preview after the last, not one each.
	void SetUnseen(const std::string& label, const std::string& value);
	// Answers every notice left unanswered with one preview; nothing when none is. Previews
	// in the background answer notices themselves: nothing then either.
	void AnswerPending();
	// A mouse press at (x, y) of the layer with the primary or the secondary button, the first
	// of its drag, answered with a preview.
	void Click(float x, float y, bool secondary);
	// Accepts: ReturnSettings() and ManipulateBitmap(settings, layer, selection, statusBar).
	// Returns what the manipulator returned: the layer, a new bitmap owned by the caller, or
	// NULL.
	BBitmap* Accept(BStatusBar* statusBar);
	// The manipulator's Reset: the preview bitmap shows the layer as it was.
	void Reset();

	// A copy of the layer, taken between previews.
	std::unique_ptr<BBitmap> CopyLayer();

	// Previews asked so far.
	int32 CountPreviews();
	// True while a background preview runs or is wanted.
	bool IsPreviewing();
	// Waits until no background preview runs or is wanted.
	void WaitForPreviews();
	// Changes and clicks waiting for the session's lock.
	int32 CountWaitingChanges();

private:
	void _Operate(const std::string& label, const std::string& value, bool* changed);
	// Operates the control and waits for its notice; true when it changed.
	bool _SetAndWait(const std::string& label, const std::string& value);
	void _Preview();
	void _AnswerNotices();
	void _StopWaiting(bool changed);
	void _RunPreviews();

	WindowGUIManipulator& fManipulator;
	BBitmap* fLayer;
	Selection* fSelection;
	bool fFullQuality;
	NoticeLooper* fNotices;
	BWindow* fWindow;
	BView* fView;       // owned by the manipulator; in fWindow while the session lasts
	BView* fImageView;  // owned by fWindow's view tree; handed to MouseDown
	std::unique_ptr<LooperTasks> fTasks;
	int64 fAnswered = 0;

	// Held around every call that reads or writes the manipulator's settings.
	std::mutex fLock;
	// Guards what follows it; fStateChanged tells of every change to it.
	std::mutex fStateMutex;
	std::condition_variable fStateChanged;
	int32 fPreviews = 0;
	int32 fWaiting = 0;
	bool fWanted = false;
	bool fRunning = false;
	bool fStopping = false;
	bool fInBackground = false;  // set before the preview thread starts, never again
	thread_id fPreviewThread = -1;
};

// Checks that every --click lies on a pixel of a layer with `layerBounds` before anything runs;
// throws UsageError for the first that does not.
void check_clicks(const std::vector<UserAction>& actions, BRect layerBounds);

}  // namespace host

#endif
