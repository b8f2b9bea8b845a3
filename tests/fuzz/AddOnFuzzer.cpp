// Loads every add-on of the build through the loader and runs one, chosen by the input, on a
// small bitmap (1 to 64 pixels a side) with input pixels and an input selection. Interactive
// add-ons then get a sequence of protocol calls in input order: settings changes with input
// field values, previews, mouse presses, resets, acceptance on the preview bitmap or another.
#include "FuzzInput.h"
#include "SettingsMakers.h"

#include <AddOnLoader.h>
#include <StatusBar.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int32 kMaxSide = 64;
const int32 kMaxCalls = 24;

std::vector<std::unique_ptr<host::AddOn>>& add_ons()
{
	static std::vector<std::unique_ptr<host::AddOn>>* loaded = [] {
		auto* list = new std::vector<std::unique_ptr<host::AddOn>>;
		for (const std::string& file : host::list_add_on_files(ADDON_FOLDER)) {
			std::string error;
			if (std::unique_ptr<host::AddOn> addOn = host::load_add_on(file, &error))
				list->push_back(std::move(addOn));
			else
				std::fprintf(stderr, "%s\n", error.c_str());
		}
		if (list->empty())
			std::abort();
		return list;
	}();
	return *loaded;
}

std::unique_ptr<BBitmap> input_bitmap(FuzzInput& input, int32 width, int32 height)
{
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	uint32* bits = static_cast<uint32*>(bitmap->Bits());
	for (int32 i = 0; i < width * height; i++)
		bits[i] = input.Word();
	return bitmap;
}

// No selection, an empty one, or one from input bits.
std::unique_ptr<Selection> input_selection(FuzzInput& input, int32 width, int32 height)
{
	uint8 kind = input.Byte() % 3;
	if (kind == 0)
		return nullptr;
	auto selection = std::make_unique<Selection>(BRect(0, 0, width - 1, height - 1));
	if (kind == 2) {
		std::vector<uint8> mask((size_t)width * height);
		for (uint8& byte : mask)
			byte = input.Byte() & 1;
		selection->SelectMask(mask.data(), width);
	}
	return selection;
}

// A settings record for ChangeSettings or ManipulateBitmap: the add-on's own type with input
// values, its current settings, another add-on's record, or none.
std::unique_ptr<ManipulatorSettings> input_settings(FuzzInput& input, const host::AddOn& addOn,
	GUIManipulator& manipulator)
{
	struct ForeignSettings : ManipulatorSettings {};
	switch (input.Byte() % 4) {
		case 0: {
			auto maker = settings_makers().find(addOn.FileName());
			if (maker != settings_makers().end())
				return maker->second(input);
			return std::unique_ptr<ManipulatorSettings>(manipulator.ReturnSettings());
		}
		case 1:
			return std::unique_ptr<ManipulatorSettings>(manipulator.ReturnSettings());
		case 2:
			return std::make_unique<ForeignSettings>();
		default:
			return nullptr;
	}
}

// Plays input calls of the interactive protocol. Bitmaps handed to the manipulator stay alive
// until it is gone, as the host keeps its layers.
void play_protocol(FuzzInput& input, const host::AddOn& addOn, std::unique_ptr<Manipulator> owned,
	BBitmap* layer, int32 width, int32 height)
{
	auto* manipulator = static_cast<WindowGUIManipulator*>(owned.get());
	// Interactive calls always get a selection; an empty one without a mask.
	std::unique_ptr<Selection> selection = input_selection(input, width, height);
	if (selection == nullptr)
		selection = std::make_unique<Selection>(BRect(0, 0, width - 1, height - 1));
	std::vector<std::unique_ptr<BBitmap>> kept;
	BBitmap* preview = layer;

	for (int32 call = 0; call < kMaxCalls && !input.Empty(); call++) {
		switch (input.Byte() % 8) {
			case 0: {
				std::unique_ptr<ManipulatorSettings> settings =
					input_settings(input, addOn, *manipulator);
				manipulator->ChangeSettings(settings.get());
				break;
			}
			case 1: {
				BRegion region;
				manipulator->PreviewBitmap(selection.get(), input.Bool(), &region);
				break;
			}
			case 2: {
				BPoint point(input.Range(-8, width + 8) + input.Byte() / 256.0f,
					input.Range(-8, height + 8) + input.Byte() / 256.0f);
				manipulator->MouseDown(point,
					input.Bool() ? B_SECONDARY_MOUSE_BUTTON : B_PRIMARY_MOUSE_BUTTON, nullptr,
					true);
				break;
			}
			case 3:
				manipulator->Reset(selection.get());
				break;
			case 4:
			case 5: {
				std::unique_ptr<ManipulatorSettings> settings =
					input_settings(input, addOn, *manipulator);
				BBitmap* target = preview;
				if (input.Bool() || preview == nullptr) {
					kept.push_back(input_bitmap(input, width, height));
					target = kept.back().get();
				}
				BBitmap* result =
					manipulator->ManipulateBitmap(settings.get(), target, selection.get(), nullptr);
				if (result != nullptr && result != target && result != preview && result != layer)
					kept.emplace_back(result);  // a new bitmap, owned by the caller
				break;
			}
			case 6:
				manipulator->MakeConfigurationView(BMessenger());
				break;
			default: {
				// Same bitmap, a new one of the layer's size, or none.
				uint8 kind = input.Byte() % 3;
				if (kind == 1) {
					kept.push_back(input_bitmap(input, width, height));
					preview = kept.back().get();
				} else if (kind == 2) {
					preview = nullptr;
				}
				manipulator->SetPreviewBitmap(preview);
				break;
			}
		}
	}
	owned.reset();  // the manipulator goes before the bitmaps it may still point to
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzInput input(data, size);
	std::vector<std::unique_ptr<host::AddOn>>& list = add_ons();
	const host::AddOn& addOn = *list[input.Byte() % list.size()];
	int32 width = input.Range(1, kMaxSide);
	int32 height = input.Range(1, kMaxSide);
	std::unique_ptr<Selection> selection = input_selection(input, width, height);
	std::unique_ptr<BBitmap> layer = input_bitmap(input, width, height);
	BStatusBar detachedBar(BRect(0, 0, 100, 10), "bar");

	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(layer.get());
	if (dynamic_cast<WindowGUIManipulator*>(manipulator.get()) != nullptr) {
		play_protocol(input, addOn, std::move(manipulator), layer.get(), width, height);
		return 0;
	}
	BBitmap* result = manipulator->ManipulateBitmap(layer.get(), selection.get(),
		input.Bool() ? &detachedBar : nullptr);
	if (result != layer.get())
		delete result;
	return 0;
}
