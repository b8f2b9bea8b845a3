// The common shape of the interactive manipulators, as two templates, so that an add-on writes
// only its drawing:
//
// InteractiveManipulator<Settings, View> holds what every interactive add-on keeps, in this
// order: the preview bitmap with its untouched copy, the settings, the previous settings and
// the configuration view; it fills in the slots whose body every add-on shares (ReturnSettings,
// MouseDown, Reset, SetPreviewBitmap, ChangeSettings). An add-on that departs overrides the
// slot it departs in.
//
// CopyDrawingManipulator<AddOn, Settings, View> adds the preview and final slots of the add-ons
// that draw every preview and result from the untouched copy, with the record of what the
// preview bitmap shows (DrawnPreview), and the configuration view made once, as
// View(the add-on, target). The add-on supplies
//   void draw(BBitmap* source, BBitmap* target, const Settings& used);
// which is called with two different 32-bit bitmaps (the copy and the preview bitmap, or a
// bitmap and a new one of its bounds), and may replace, by members
// of the same names:
//   kPreviewsUnchangedSettings  false: a preview of the settings last previewed draws nothing
//                               and answers 0 (the default true draws every time);
//   kAcceptTakesSettings        false: the final run leaves `settings` as they are (the
//                               default true takes the accepted record into them);
//   preview_starts(), preview_ends()  called around each drawn preview (nothing by default).
//
// The slots are declared in the order of the class family's slots (Manipulator.h).
#ifndef SUPPORT_INTERACTIVE_MANIPULATOR_H
#define SUPPORT_INTERACTIVE_MANIPULATOR_H

#include <DrawnPreview.h>
#include <InteractiveProtocol.h>
#include <Manipulator.h>
#include <Messenger.h>

#include <memory>

template <class Settings, class View>
class InteractiveManipulator : public WindowGUIManipulator {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it; both
	// settings records start with the defaults.
	explicit InteractiveManipulator(BBitmap* bitmap)
	{
		InteractiveManipulator::SetPreviewBitmap(bitmap);
	}
	// Deletes the copy and the configuration view.
	~InteractiveManipulator() override {}

	// A new copy of the current settings; the caller owns it.
	ManipulatorSettings* ReturnSettings() override { return new Settings(settings); }
	void MouseDown(BPoint, uint32, BView*, bool) override {}
	// Copies the untouched copy back over the preview bitmap; the selection is not used.
	void Reset(Selection*) override { preview.Restore(); }
	// Nothing for the preview bitmap itself; otherwise takes `bitmap` with a new copy, or
	// drops both for NULL.
	void SetPreviewBitmap(BBitmap* bitmap) override { preview.Set(*this, bitmap); }
	// Takes every field of a record of the add-on's type; ignores anything else.
	void ChangeSettings(ManipulatorSettings* s) override
	{
		if (Settings* given = dynamic_cast<Settings*>(s))
			settings = *given;
	}

protected:
	PreviewPair preview;  // preview_bitmap and preview_copy
	Settings settings;
	// The settings the preview bitmap shows, or, for an add-on that says so, those before the
	// last change.
	Settings previous_settings;
	std::unique_ptr<View> config_view;  // NULL until made
};

template <class AddOn, class Settings, class View>
class CopyDrawingManipulator : public InteractiveManipulator<Settings, View> {
	typedef InteractiveManipulator<Settings, View> Base;

public:
	explicit CopyDrawingManipulator(BBitmap* bitmap) : Base(bitmap), drawn(this->previous_settings)
	{
	}

	// Draws the preview bitmap from its copy with the current settings, read once at the
	// start; the region becomes the preview bitmap's bounds. Returns 1; 0 without a preview
	// bitmap, or for settings already previewed when the add-on draws only changes.
	int32 PreviewBitmap(Selection*, bool, BRegion* updated_region) override
	{
		BBitmap* target = this->preview.preview_bitmap;
		if (target == NULL
			|| (!AddOn::kPreviewsUnchangedSettings && drawn.Previewed(this->settings)))
			return 0;
		_Self().preview_starts();
		// A change arriving during the pass applies to the next preview.
		Settings used = this->settings;
		if (updated_region != NULL)
			updated_region->Set(target->Bounds());
		_Draw(this->preview.preview_copy, target, used);
		drawn.Drew(used);
		_Self().preview_ends();
		return 1;
	}
	// The final result. NULL for missing or foreign settings or a missing or not 32-bit
	// bitmap. The preview bitmap is returned as it is when it shows `s`, otherwise drawn
	// again from its copy; any other bitmap is left alone and a new one, owned by the caller,
	// is returned.
	BBitmap* ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap, Selection*,
		BStatusBar*) override
	{
		Settings* given = dynamic_cast<Settings*>(s);
		if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
			return NULL;
		if (bitmap == this->preview.preview_bitmap && drawn.Shows(*given))
			return bitmap;
		PassBitmaps pass = choose_pass_bitmaps(this->preview, bitmap);
		Settings used = *given;
		if (AddOn::kAcceptTakesSettings)
			this->settings = used;
		_Draw(pass.source, pass.target, used);
		if (pass.target == this->preview.preview_bitmap)
			drawn.Drew(used);
		return pass.target;
	}
	// Restores the preview bitmap. The pixels of the last preview no longer stand, but its
	// settings still count as previewed.
	void Reset(Selection* selection) override
	{
		Base::Reset(selection);
		drawn.Restored();
	}
	// A new preview bitmap shows nothing drawn yet.
	void SetPreviewBitmap(BBitmap* bitmap) override
	{
		if (bitmap != this->preview.preview_bitmap)
			drawn.Forget();
		Base::SetPreviewBitmap(bitmap);
	}
	// The view, made on the first call as View(the add-on, target) and given the settings;
	// later calls return the same view.
	BView* MakeConfigurationView(const BMessenger& target) override
	{
		if (this->config_view == NULL) {
			this->config_view.reset(new View(&_Self(), target));
			this->config_view->ChangeSettings(&this->settings);
		}
		return this->config_view.get();
	}

protected:
	// The defaults an add-on may replace (see the top of this file).
	static constexpr bool kPreviewsUnchangedSettings = true;
	static constexpr bool kAcceptTakesSettings = true;
	void preview_starts() {}
	void preview_ends() {}

	// Whether the preview bitmap shows previous_settings.
	DrawnPreview<Settings> drawn;

private:
	AddOn& _Self() { return static_cast<AddOn&>(*this); }
	// The add-on's drawing, for two 32-bit bitmaps; nothing for anything else.
	void _Draw(BBitmap* source, BBitmap* target, const Settings& used)
	{
		if (source != NULL && target != NULL && source != target && is_32_bit(source)
			&& is_32_bit(target))
			_Self().draw(source, target, used);
	}
};

#endif
