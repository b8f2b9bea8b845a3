// The host's manipulator class family, from which every add-on's manipulator derives. This file
// is the contract between the host and an add-on: what each virtual does, who calls it, on which
// thread, and who owns what crosses it. The slot order of the virtual operations is part of the
// contract: do not reorder, insert or remove a virtual.
//
// Threads. The host makes a manipulator on its own thread with the add-on's instantiate_add_on.
// ManipulateBitmap, PreviewBitmap, MouseDown, Reset and SetPreviewBitmap run on a host thread
// that is never a window's thread: they may take as long as the work takes, and must reach a
// window (a status bar, the configuration view) only by posted messages or LockWithTimeout(0).
// A configuration view runs on its window's thread and calls ChangeSettings from there, with
// its window locked. The host serialises that call with PreviewBitmap, ManipulateBitmap and
// MouseDown (addon-host operates the view's controls while holding a lock of its own, the one
// it holds around those three, and does not hold the window's lock during a preview), so an
// add-on takes no lock of its own around its settings record.
//
// Ownership. The host owns the layer bitmap, the preview bitmap, the selection, the status
// bar, each manipulator (deleted through the virtual destructor), each settings record that
// ReturnSettings returns, and each bitmap that ManipulateBitmap returns when it is not the
// bitmap it was given. The manipulator owns its configuration view and its copies of the
// preview bitmap; strings it returns are static and stay the add-on's.
#ifndef FRAMEWORK_MANIPULATOR_H
#define FRAMEWORK_MANIPULATOR_H

#include <AddOnTypes.h>
#include <Bitmap.h>
#include <ManipulatorSettings.h>
#include <Messenger.h>
#include <Point.h>
#include <Region.h>
#include <Selection.h>
#include <SupportDefs.h>

class BMessage;
class BNode;
class BStatusBar;
class BView;

// Every add-on's manipulator; the one-shot add-ons derive from it directly.
class _EXPORT Manipulator {
public:
	Manipulator() : host_id(-1) {}
	// Slot 1. Called by the host once it is done with the manipulator, on the thread that made
	// it; frees everything the manipulator owns.
	virtual ~Manipulator() {}

	// Slot 2. The one-shot run, called once on a host thread: changes `bitmap` (the layer) in
	// place and returns it, or returns NULL for no result. `selection` is NULL without one
	// (an empty selection also counts as none); `status_bar` may be NULL, or not in a window,
	// and then no progress is reported. Progress deltas of one run add up to about 100.
	virtual BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) = 0;
	// Slot 3. The current settings as a new record that the caller owns, or NULL for an add-on
	// without settings.
	virtual ManipulatorSettings* ReturnSettings() { return NULL; }
	// Slot 4. The add-on's name, a static string.
	virtual const char* ReturnName() = 0;

	// Defined by the host. inset 0: a copy with the same bounds, colour space and pixels.
	// inset -1: a copy one pixel larger on every side, the frame filled by repeating the
	// nearest edge pixel. The caller owns the result.
	BBitmap* DuplicateBitmap(BBitmap* bitmap, int32 inset = 0, bool accept_views = false);

	int32 host_id;  // -1; the host's, never read by an add-on
};

// A manipulator with settings and a live preview; the interactive add-ons derive from
// WindowGUIManipulator below. The preview is drawn into the preview bitmap (the layer, first
// given to the add-on's constructor), which the manipulator may change but does not own.
class _EXPORT GUIManipulator : public Manipulator {
public:
	GUIManipulator() {}
	~GUIManipulator() override {}

	// The one-shot run does nothing here: `bitmap` is returned untouched.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection*, BStatusBar*) override { return bitmap; }
	// Must return a new record of the current settings, owned by the caller.
	ManipulatorSettings* ReturnSettings() override = 0;
	const char* ReturnName() override = 0;

	// Slot 5. A mouse press on the image at `point` (layer coordinates) with `buttons`
	// (B_PRIMARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON); `first_click` is true for the press
	// that starts a drag. Called on a host thread; the host answers it with a PreviewBitmap.
	// `image_view` is the host's view of the image, not owned.
	virtual void MouseDown(BPoint /*point*/, uint32 /*buttons*/, BView* /*image_view*/,
		bool /*first_click*/)
	{
	}
	// Slot 6. Draws the preview of the current settings into the preview bitmap, on a host
	// thread, after each settings-changed notice ('Mafi') and each MouseDown. Returns 1 when it
	// drew, with `*updated_region` set to the area that changed; 0 when the preview already
	// shows these settings (nothing drawn, region untouched); -1 when it declined to draw a
	// rough preview (`full_quality` false) of a large bitmap. `selection` is never NULL here:
	// the host passes an empty one when the user selected nothing.
	virtual int32 PreviewBitmap(Selection* selection, bool full_quality,
		BRegion* updated_region) = 0;
	// Slot 7. The final result, on a host thread, with a record from ReturnSettings (the host
	// keeps ownership of it). For the preview bitmap: returns it, redrawn unless it already
	// shows `settings`. For any other bitmap: leaves it alone and returns a new bitmap that the
	// caller owns. NULL for missing or foreign settings or a NULL bitmap.
	virtual BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap,
		Selection* selection, BStatusBar* status_bar) = 0;
	// Slot 8. Unused by the add-ons: an empty region.
	virtual BRegion Draw(BView*, float) { return BRegion(); }
	// Slot 9. Cancel: copies the untouched copy back over the preview bitmap, undoing every
	// preview. Called on a host thread.
	virtual void Reset(Selection* selection) = 0;
	// Slot 10. Makes `bitmap` the preview bitmap and keeps an untouched copy of it; nothing
	// when it already is; NULL drops both.
	virtual void SetPreviewBitmap(BBitmap* bitmap) = 0;
	// Slot 11. Unused by the add-ons: NULL.
	virtual const void* ManipulatorCursor() { return NULL; }
	// Slot 12. A line of help for the configuration window, a static string.
	virtual const char* ReturnHelpString() = 0;
	// Slot 13. Takes the fields of `settings` when it is the add-on's own type (tested with
	// dynamic_cast) and ignores anything else. Called by the configuration view on its
	// window's thread with the window locked; the caller keeps ownership of the record.
	virtual void ChangeSettings(ManipulatorSettings*) {}
	// Slots 14 to 17. Unused by the add-ons: B_OK, nothing read or written.
	virtual status_t ReadSettings(BNode*) { return B_OK; }
	virtual status_t WriteSettings(BNode*) { return B_OK; }
	virtual status_t Save(BMessage&) const { return B_OK; }
	virtual status_t Restore(const BMessage&) { return B_OK; }
};

// An interactive manipulator whose controls the host shows in a window of its own.
class _EXPORT WindowGUIManipulator : public GUIManipulator {
public:
	WindowGUIManipulator() {}
	~WindowGUIManipulator() override {}

	using GUIManipulator::ManipulateBitmap;

	// Slot 18. The configuration view, which the manipulator owns and deletes; the host adds it
	// to its window and removes it before the manipulator is deleted. After each change of a
	// control the view calls ChangeSettings and sends the bare message 'Mafi' to `target`.
	// Called on a host thread before the view is in a window.
	virtual BView* MakeConfigurationView(const BMessenger& target) = 0;
};

#endif
