// A paint program's run of an add-on: its inputs from text, the host's run on a thread while
// the program shows progress, and the one message of a failure.
#include <PaintRun.h>

#include <DialogSession.h>

#include <HostErrors.h>
#include <InMemoryRun.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <sstream>

namespace paint {

namespace {

// How often the program's progress bar is brought up to date.
const std::chrono::milliseconds kProgressInterval(40);

const char* const kMaskName = "the selection";

// Splits at newlines, drops the carriage return of a Windows line end, and skips lines of nothing
// but spaces and tabs. Other lines keep their spaces.
std::vector<std::string> lines_of(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line)) {
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.find_first_not_of(" \t") != std::string::npos)
			lines.push_back(line);
	}
	return lines;
}

// Runs `work` and tells `program` what went wrong, as one line naming the add-on. Returns
// false when it threw.
template <typename Work>
bool reporting(PaintProgram& program, const host::AddOn& addOn, Work work)
{
	try {
		work();
		return true;
	} catch (const std::exception& error) {
		program.ShowMessage(addOn.FileName() + ": " + error.what());
	} catch (...) {
		program.ShowMessage(addOn.FileName() + ": the add-on failed");
	}
	return false;
}

}  // namespace

// One bad line throws out of the whole call, so a caller gets every action or none.
host::SessionInputs parse_run_text(const std::string& settings, const std::string& clicks)
{
	host::SessionInputs inputs;
	for (const std::string& line : lines_of(settings))
		inputs.actions.push_back(host::parse_setting(line));
	for (const std::string& line : lines_of(clicks))
		inputs.actions.push_back(host::parse_click(line));
	return inputs;
}

// Splits one list into two texts, so the order between settings and clicks is lost: a click made
// before a setting comes back after it.
void run_text(const host::SessionInputs& inputs, std::string* settings, std::string* clicks)
{
	settings->clear();
	clicks->clear();
	for (const host::UserAction& action : inputs.actions) {
		std::string& text = action.kind == host::UserAction::kSet ? *settings : *clicks;
		text += action.text + "\n";
	}
}

// `work` runs on the new thread and writes `latest`; this thread wakes at each interval and passes
// on a changed value, so `show` can touch the program's interface.
void run_with_progress(const std::function<void(const host::ProgressObserver&)>& work,
	const std::function<void(float)>& show)
{
	std::atomic<float> latest(0);
	// Declared after `latest`, so if `show` throws, the future is destroyed first and waits for
	// the thread, which still writes to `latest`.
	std::future<void> done = std::async(std::launch::async,
		[&work, &latest] { work([&latest](float fraction) { latest = fraction; }); });
	// Below any real fraction, so that even a first value of 0 is shown.
	float shown = -1;
	while (done.wait_for(kProgressInterval) != std::future_status::ready) {
		float now = latest;
		if (now != shown)
			show(shown = now);
	}
	// Rethrows what the work threw, before the last fraction is shown.
	done.get();
	// The work may have told its observer more since the last look: with 0.8 shown and 1 told just
	// before the end, the 1 is shown here.
	if (latest != shown)
		show(latest);
}

// Layer and selection are read, and the result written, on the calling thread; only the add-on's
// work, with the making of its bitmap, runs on the other.
bool run_add_on(PaintProgram& program, const host::AddOn& addOn, const host::SessionInputs& inputs)
{
	LayerPixels written;
	bool ran = reporting(program, addOn, [&] {
		LayerPixels layer = program.ReadLayer();
		std::vector<uint8> selection = program.ReadSelection();
		// Outlives the run, which is handed a bare pointer to it; it stays null without a
		// selection.
		std::unique_ptr<BBitmap> mask;
		if (!selection.empty())
			mask = mask_bitmap(selection, layer.width, layer.height);
		host::LayerResult result;
		run_with_progress(
			[&](const host::ProgressObserver& observer) {
				host::LayerRun request;
				request.session = inputs;
				request.mask = mask.get();
				request.maskName = kMaskName;
				request.observer = observer;
				result = host::run_on_layer(addOn, bitmap_from_pixels(layer), request);
			},
			[&program](float fraction) { program.ShowProgress(fraction); });
		// Checked before the bitmap is used, and turned into an exception so that reporting shows
		// it as the one message.
		if (result.selectedNothing)
			throw host::RunError("the selection holds no pixel of the layer; nothing changed");
		written = pixels_from_bitmap(*result.bitmap, layer.x, layer.y);
	});
	// Writing is a step of its own, reached only when the run succeeded, so a failed run leaves
	// the layer untouched and a failed write is reported too.
	return ran && reporting(program, addOn, [&] { program.WriteResult(written); });
}

// Opens the session, replays `initial`, shows the dialog, and on acceptance runs Accept under the
// progress loop before writing. On cancel `done` is left as it was and nothing is written.
bool run_with_dialog(PaintProgram& program, const host::AddOn& addOn, DialogPlace& place,
	const host::SessionInputs& initial, host::SessionInputs* done)
{
	std::unique_ptr<DialogSession> session;
	bool accepted = false;
	LayerPixels written;
	bool ran = reporting(program, addOn, [&] {
		session =
			std::make_unique<DialogSession>(addOn, program.ReadLayer(), program.ReadSelection());
		for (const host::UserAction& action : initial.actions) {
			// Caught action by action, so one that no longer fits does not stop those after it.
			// Other exceptions end the run with a message.
			try {
				session->Do(action);
			} catch (const host::UsageError&) {
				// Last time's values may not suit this layer (a click off a smaller one).
			}
		}
		accepted = place.Show(*session);
		if (!accepted) {
			session->Cancel();
			return;
		}
		*done = session->Done();
		run_with_progress([&](const host::ProgressObserver&
								  observer) { written = session->Accept(observer); },
			[&program](float fraction) { program.ShowProgress(fraction); });
	});
	// `ran` is also true after a cancel, so `accepted` is asked as well.
	return ran && accepted && reporting(program, addOn, [&] { program.WriteResult(written); });
}

}  // namespace paint
