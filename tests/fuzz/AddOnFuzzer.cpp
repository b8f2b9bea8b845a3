// Loads every add-on of the build through the loader and runs one, chosen by the input, on a
// small bitmap (1 to 64 pixels a side) with input pixels and an input selection.
#include "FuzzInput.h"

#include <AddOnLoader.h>
#include <StatusBar.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int32 kMaxSide = 64;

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
	if (dynamic_cast<GUIManipulator*>(manipulator.get()) == nullptr) {
		BBitmap* result = manipulator->ManipulateBitmap(layer.get(), selection.get(),
			input.Bool() ? &detachedBar : nullptr);
		if (result != layer.get())
			delete result;
	}
	return 0;
}
