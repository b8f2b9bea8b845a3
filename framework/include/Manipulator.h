// The host's manipulator class family, from which every add-on's manipulator derives. The
// slot order of the virtual operations is part of the contract with the host.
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

class _EXPORT Manipulator {
public:
	Manipulator() : host_id(-1) {}
	virtual ~Manipulator() {}

	virtual BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) = 0;
	virtual ManipulatorSettings* ReturnSettings() { return NULL; }
	virtual const char* ReturnName() = 0;

	// Defined by the host. inset 0: a copy with the same bounds, colour space and pixels.
	// inset -1: a copy one pixel larger on every side, the frame filled by repeating the
	// nearest edge pixel. The caller owns the result.
	BBitmap* DuplicateBitmap(BBitmap* bitmap, int32 inset = 0, bool accept_views = false);

	int32 host_id;
};

class _EXPORT GUIManipulator : public Manipulator {
public:
	GUIManipulator() {}
	~GUIManipulator() override {}

	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection*, BStatusBar*) override { return bitmap; }
	ManipulatorSettings* ReturnSettings() override = 0;
	const char* ReturnName() override = 0;

	virtual void MouseDown(BPoint, uint32, BView*, bool) {}
	virtual int32 PreviewBitmap(Selection* selection, bool full_quality,
		BRegion* updated_region) = 0;
	virtual BBitmap* ManipulateBitmap(ManipulatorSettings* settings, BBitmap* bitmap,
		Selection* selection, BStatusBar* status_bar) = 0;
	virtual BRegion Draw(BView*, float) { return BRegion(); }
	virtual void Reset(Selection* selection) = 0;
	virtual void SetPreviewBitmap(BBitmap* bitmap) = 0;
	virtual const void* ManipulatorCursor() { return NULL; }
	virtual const char* ReturnHelpString() = 0;
	virtual void ChangeSettings(ManipulatorSettings*) {}
	virtual status_t ReadSettings(BNode*) { return B_OK; }
	virtual status_t WriteSettings(BNode*) { return B_OK; }
	virtual status_t Save(BMessage&) const { return B_OK; }
	virtual status_t Restore(const BMessage&) { return B_OK; }
};

class _EXPORT WindowGUIManipulator : public GUIManipulator {
public:
	WindowGUIManipulator() {}
	~WindowGUIManipulator() override {}

	using GUIManipulator::ManipulateBitmap;

	virtual BView* MakeConfigurationView(const BMessenger& target) = 0;
};

#endif
