// One browser tab's work on the image: the add-on it chose, on a layer of its own in the same
// AddOnSession as the command line's (a one-shot add-on's result computed in the background
// first, as its preview), and the accepted result.
#ifndef HOST_BROWSER_SESSION_H
#define HOST_BROWSER_SESSION_H

#include <AddOnDescription.h>
#include <AddOnLoader.h>
#include <AddOnSession.h>
#include <ImageCodecs.h>
#include <InteractiveSession.h>
#include <PlatformThread.h>
#include <ViewControls.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// An error a browser request gets, with its HTTP status.
class RequestError : public std::runtime_error {
public:
	RequestError(int status, const std::string& message)
		: std::runtime_error(message),
		  fStatus(status)
	{
	}
	int Status() const { return fStatus; }

private:
	int fStatus;
};

// An add-on the server offers, loaded once.
struct OfferedAddOn {
	std::unique_ptr<AddOn> addOn;
	AddOnDescription description;  // its manipulator's name, kind, help and controls
};

// The image being worked on: its path and what was read from it, shared by every session.
struct WorkImage {
	std::string path;
	imageio::DecodedImage decoded;
};

// A part of the image, x, y, width and height in its pixels, shown at `scale` (0 to 1) of its
// size: each pixel shown is the mean of the image pixels it covers.
struct ViewRegion {
	int32 x = 0;
	int32 y = 0;
	int32 width = 0;
	int32 height = 0;
	double scale = 1;
};

// The region of `bitmap` as a new B_RGBA32 bitmap of width and height scaled by its scale,
// rounded, at least 1. The region must lie inside the bitmap.
std::unique_ptr<BBitmap> scaled_region(const BBitmap& bitmap, const ViewRegion& region);

// What a session shows the page.
struct SessionState {
	// Counts the changes the page asked for (choices, settings, clicks, cancels, acceptance):
	// a state with a lower count was read before a change the page has made.
	int64 changes = 0;
	const OfferedAddOn* chosen = nullptr;
	int64 choice = 0;  // names the choice of `chosen`: each choice a number of its own
	std::vector<ViewItem> items;
	bool previewing = false;
	int32 previews = 0;
	bool running = false;  // an accepted run is going on
	float progress = 0;    // its status bar, 0 to 1
	bool accepted = false;
	std::string error;  // why the accepted run gave no result
	std::string savedName;
};

class BrowserSession {
public:
	explicit BrowserSession(const WorkImage& image);
	~BrowserSession();
	BrowserSession(const BrowserSession&) = delete;
	BrowserSession& operator=(const BrowserSession&) = delete;

	// Starts afresh with `addOn` on a new copy of the image, an interactive one with its first
	// preview asked for as a change would ask, so that the picture is what Accept writes; the
	// add-on chosen before ends in the background. Throws RequestError (503) when the system
	// cannot start the add-on's window thread.
	void Choose(const OfferedAddOn& addOn);
	SessionState State();
	// --set and --click as the command line does them. Throw RequestError (409) with no
	// interactive add-on chosen, UsageError for what the add-on does not take.
	void Set(const std::string& label, const std::string& value);
	void Click(float x, float y, bool secondary);
	// Starts afresh with the chosen add-on: the image as it was and the add-on's first
	// settings, the ones in force from now on.
	void Cancel();
	// Starts the accepted run on a thread of its own; its result is written to `target` (in
	// the image's folder) as PNG, with the image's profile and metadata; a file that took the
	// name meanwhile is kept unless `overwrite`. A one-shot add-on's run writes its preview.
	// Throws RequestError: 409 while a run goes on, while a one-shot preview is being
	// computed, or with no add-on chosen; 503 when no thread can be started for the run.
	void Accept(const std::string& target, bool overwrite);
	// A region of the preview (the result once there is one; the image itself with
	// `original`) as PNG, scaled as `region` says. `shows` is set to "CHOICE/PREVIEWS/ACCEPTED",
	// from the state of what it shows.
	std::string ViewPng(const ViewRegion& region, bool original, std::string* shows);
	// The bytes of the written file; throws RequestError (404) before there is one.
	std::string ResultPng();

	// Marks the session used now; the time it was last used.
	void Touch();
	std::chrono::steady_clock::time_point LastUsed();

private:
	struct Work;
	std::shared_ptr<Work> _Work();
	std::shared_ptr<Work> _Interactive();

	// Bumped once a change is made, read before anything else a state holds.
	void _Changed();

	const WorkImage& fImage;
	std::mutex fMutex;
	std::shared_ptr<Work> fWork;
	int64 fChanges = 0;
	std::vector<PlatformThread> fRetiring;  // each ends an add-on chosen before
	std::chrono::steady_clock::time_point fLastUsed;
};

// The bitmap as an 8-bit RGBA PNG in memory, with `iccProfile`.
std::string encode_png(const BBitmap& bitmap, const std::vector<uint8>& iccProfile);

}  // namespace host

#endif
