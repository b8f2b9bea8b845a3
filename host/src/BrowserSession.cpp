/*
 * Keeps one browser user's work on one image: the add-on chosen last, its live previews, and the
 * run that writes the accepted result. Choose() puts a fresh Work in place of the old one.
 * Requests take a shared pointer to it through _Work() or _Interactive(), so a Work stays alive
 * while a request uses it. Accept() starts Work::Run() on a thread of its own, which leaves its
 * outcome in fields that State(), PreviewPng() and ResultPng() read. Two locks are in play: fMutex
 * guards which Work is current and the time of last use, while Work::mutex guards the run's
 * outcome.
 */
#include <BrowserSession.h>

#include <HostErrors.h>
#include <ImageFile.h>
#include <OneShotSession.h>
#include <PngFile.h>
#include <ProgressWindow.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace host {

// HTTP statuses carried by RequestError: 409 when the session's present state does not allow the
// action, 404 when there is no result to fetch.
const int kConflict = 409;
const int kNotFound = 404;

// The chosen add-on's manipulator on a layer of its own, and its accepted run.
struct BrowserSession::Work {
	explicit Work(const OfferedAddOn& chosen, const BBitmap& image)
		: offered(chosen),
		  layer(std::make_unique<BBitmap>(&image)),
		  selection(std::make_unique<Selection>(layer->Bounds()))
	{
		// An add-on that is not a WindowGUIManipulator leaves `session` null; the other methods
		// take a null session to mean a one-shot add-on.
		manipulator = offered.addOn->Instantiate(layer.get());
		if (manipulator == nullptr)
			throw RunError(offered.addOn->FileName() + " made no manipulator");
		if (auto* interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get())) {
			session = std::make_unique<InteractiveSession>(*interactive, layer.get(),
				selection.get(), true, interactive->ReturnName());
			session->PreviewInBackground();
		}
	}
	~Work()
	{
		// The run uses the session, the manipulator and the layer, so it must end first;
		// destroying a joinable std::thread would also end the program. The session goes before
		// the manipulator it works on.
		if (run.joinable())
			run.join();
		session.reset();
		manipulator.reset();
	}

	void Run(const std::string& target, const std::vector<uint8>& iccProfile,
		const imageio::ImageMetadata& metadata);

	// A reference, so the offered add-on must outlive this Work.
	const OfferedAddOn& offered;
	std::unique_ptr<BBitmap> layer;
	std::unique_ptr<Selection> selection;
	std::unique_ptr<Manipulator> manipulator;
	std::unique_ptr<InteractiveSession> session;

	// Guards what follows.
	std::mutex mutex;
	std::thread run;
	ProgressWindow* window = nullptr;  // while the accepted run goes on
	bool running = false;
	bool accepted = false;
	float progress = 0;
	std::string error;
	std::string savedName;
	std::string resultPng;
};

// Runs on the thread that Accept() starts. A std::exception becomes the text in `error` instead of
// leaving the thread, which would end the program.
void BrowserSession::Work::Run(const std::string& target, const std::vector<uint8>& iccProfile,
	const imageio::ImageMetadata& metadata)
{
	const std::string& label = offered.addOn->FileName();
	std::string failure;
	std::string png;
	try {
		BBitmap* given;
		float reached;
		{
			ProgressWindow shown(label, nullptr);
			{
				std::lock_guard<std::mutex> guard(mutex);
				window = &shown;
			}
			if (session != nullptr)
				given = session->Accept(shown.StatusBar());
			else
				given =
					manipulator->ManipulateBitmap(layer.get(), selection.get(), shown.StatusBar());
			shown.SetSucceeded(given != nullptr);
			shown.Flush();
			// The fraction is copied out because `shown` ends with this block; State() reads
			// `progress` once `window` is null.
			reached = shown.Fraction();
			std::lock_guard<std::mutex> guard(mutex);
			window = nullptr;
			progress = reached;
		}
		std::unique_ptr<BBitmap> owned;
		// The manipulator may hand back the layer itself, which `layer` owns already; taking it
		// here too would free it twice.
		if (given != nullptr && given != layer.get())
			owned.reset(given);
		if (given == nullptr)
			throw RunError(label + " gave no result");
		imageio::EncodeOptions encoding;
		encoding.iccProfile = iccProfile;
		encoding.metadata = metadata;
		imageio::write_image(target, imageio::ImageFormat::kPng, *given, encoding);
		png = encode_png(*given, iccProfile);
	} catch (const std::exception& caught) {
		failure = caught.what();
	}
	// The outcome is set under one lock, so State() does not see a run that has ended without its
	// result or error.
	std::lock_guard<std::mutex> guard(mutex);
	running = false;
	accepted = failure.empty();
	error = failure;
	resultPng = png;
	// Without a '/' rfind gives npos, and npos + 1 is 0, so the whole target is the name.
	if (accepted)
		savedName = target.substr(target.rfind('/') + 1);
}

BrowserSession::BrowserSession(const WorkImage& image)
	: fImage(image),
	  fLastUsed(std::chrono::steady_clock::now())
{
}

BrowserSession::~BrowserSession() = default;

void BrowserSession::Choose(const OfferedAddOn& addOn)
{
	// Built before the swap: when the add-on makes no manipulator this throws and the previous
	// choice stays.
	auto work = std::make_shared<Work>(addOn, *fImage.decoded.bitmap);
	std::shared_ptr<Work> previous;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		previous = fWork;
		fWork = work;
	}
	// The previous add-on ends here, outside the lock, once no request uses it.
}

SessionState BrowserSession::State()
{
	SessionState state;
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		return state;
	state.chosen = &work->offered;
	if (work->session != nullptr) {
		state.items = work->session->DescribeView();
		state.previewing = work->session->IsPreviewing();
		state.previews = work->session->CountPreviews();
	}
	std::lock_guard<std::mutex> guard(work->mutex);
	state.running = work->running;
	state.progress = work->window != nullptr ? work->window->Fraction() : work->progress;
	state.accepted = work->accepted;
	state.error = work->error;
	state.savedName = work->savedName;
	return state;
}

void BrowserSession::Set(const std::string& label, const std::string& value)
{
	_Interactive()->session->Set(label, value);
}

void BrowserSession::Click(float x, float y, bool secondary)
{
	std::shared_ptr<Work> work = _Interactive();
	UserAction click;
	click.kind = UserAction::kClick;
	char text[64];
	// check_clicks() takes a UserAction as the command line makes it, so the text is rebuilt: 12.5
	// and 40 give "12.5,40".
	std::snprintf(text, sizeof(text), "%g,%g", x, y);
	click.text = text;
	click.x = x;
	click.y = y;
	click.secondary = secondary;
	check_clicks({click}, work->layer->Bounds());
	work->session->Click(x, y, secondary);
}

void BrowserSession::Cancel()
{
	_Interactive()->session->Reset();
}

void BrowserSession::Accept(const std::string& target)
{
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	std::lock_guard<std::mutex> guard(work->mutex);
	if (work->running || work->accepted)
		throw RequestError(kConflict,
			work->running ? "the add-on is still running" : "this run is accepted already");
	work->running = true;
	work->error.clear();
	// A failed run may be accepted again, but its thread must be joined before `run` is assigned.
	// Joining under the mutex does not block: the old thread cleared `running` under this mutex as
	// its last step.
	if (work->run.joinable())
		work->run.join();
	const imageio::DecodedImage& decoded = fImage.decoded;
	// The thread gets a plain pointer. With a shared one it could drop the last reference itself,
	// and ~Work would then join its own thread.
	work->run = std::thread([work = work.get(), target, &decoded] {
		work->Run(target, decoded.iccProfile, decoded.metadata);
	});
}

std::string BrowserSession::PreviewPng()
{
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		return fImage.png;
	{
		std::lock_guard<std::mutex> guard(work->mutex);
		// The accepted result comes first; without one, a one-shot add-on or a run still going
		// shows the original image.
		if (!work->resultPng.empty())
			return work->resultPng;
		if (work->session == nullptr || work->running)
			return fImage.png;
	}
	return encode_png(*work->session->CopyLayer(), fImage.decoded.iccProfile);
}

std::string BrowserSession::ResultPng()
{
	std::shared_ptr<Work> work = _Work();
	if (work != nullptr) {
		std::lock_guard<std::mutex> guard(work->mutex);
		if (!work->resultPng.empty())
			return work->resultPng;
	}
	throw RequestError(kNotFound, "nothing is accepted yet");
}

void BrowserSession::Touch()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fLastUsed = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point BrowserSession::LastUsed()
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fLastUsed;
}

std::shared_ptr<BrowserSession::Work> BrowserSession::_Work()
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fWork;
}

std::shared_ptr<BrowserSession::Work> BrowserSession::_Interactive()
{
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	if (work->session == nullptr)
		throw RequestError(kConflict, work->offered.addOn->FileName() + " works in one shot");
	// A failed run leaves `accepted` false, so the controls work again after it.
	std::lock_guard<std::mutex> guard(work->mutex);
	if (work->running || work->accepted)
		throw RequestError(kConflict, "this run is accepted; choose the add-on again");
	return work;
}

std::string encode_png(const BBitmap& bitmap, const std::vector<uint8>& iccProfile)
{
	char* bytes = nullptr;
	size_t size = 0;
	FILE* stream = open_memstream(&bytes, &size);
	if (stream == nullptr)
		throw std::bad_alloc();
	try {
		imageio::write_png_stream(stream, bitmap, iccProfile, "the preview");
	} catch (...) {
		std::fclose(stream);
		std::free(bytes);
		throw;
	}
	// open_memstream() sets `bytes` and `size` for certain only after a flush or close, so the
	// string is made after fclose(). The buffer is the caller's to free.
	std::fclose(stream);
	std::string png(bytes, size);
	std::free(bytes);
	return png;
}

}  // namespace host
