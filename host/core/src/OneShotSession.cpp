/*
 * Runs a manipulator once on a layer and settles who owns the bitmap it returns.
 */
#include <OneShotSession.h>

#include <HostErrors.h>
#include <ProgressWindow.h>

namespace host {

std::unique_ptr<BBitmap> run_one_shot(Manipulator& manipulator, std::unique_ptr<BBitmap> layer,
	Selection* selection, const std::string& label, FILE* progress,
	const ProgressObserver& observer)
{
	BBitmap* result;
	{
		// The window lives in its own block, so the bar is finished before take_result can throw.
		ProgressWindow window(label, progress, observer);
		result = manipulator.ManipulateBitmap(layer.get(), selection, window.StatusBar());
		window.SetSucceeded(result != nullptr);
	}
	return take_result(result, std::move(layer), label);
}

std::unique_ptr<BBitmap> take_result(BBitmap* result, std::unique_ptr<BBitmap> layer,
	const std::string& label)
{
	if (result == nullptr)
		throw RunError(label + " gave no result");
	// The add-on may work in place; a second owner for the same bitmap would free it twice.
	if (result == layer.get())
		return layer;
	return std::unique_ptr<BBitmap>(result);
}

}  // namespace host
