#include <BrowserSession.h>

#include <HostErrors.h>
#include <ImageErrors.h>
#include <ImageFile.h>
#include <OutputFile.h>
#include <PngFile.h>
#include <ProgressWindow.h>
#include <SessionInputs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>

namespace host {

const int kConflict = 409;
const int kNotFound = 404;
const int kUnavailable = 503;
// Add-ons chosen before that may be ending at once; one more waits for the oldest.
const size_t kMaxRetiring = 4;

// The chosen add-on on a layer of its own, and its accepted run. A one-shot add-on's result is
// first computed in the background, as its preview.
struct BrowserSession::Work {
	explicit Work(const OfferedAddOn& chosen, const BBitmap& image)
		: offered(chosen),
		  addOnSession(*offered.addOn, std::make_unique<BBitmap>(&image), nullptr, "", true),
		  session(addOnSession.Session())
	{
		if (session != nullptr) {
			if (!session->IsRunning()) {
				throw RequestError(kUnavailable,
					"no thread can be started for the add-on's window now; try again");
			}
			session->PreviewInBackground();
			// The dialog opens on its first preview, so that what it shows is what Accept
			// writes (the Reducer's first settings reduce the colours).
			session->AskPreview();
		} else {
			shotPreviewing = true;
			// Out of threads: on this one, the answer waits for it.
			if (!shot.Start("one-shot preview", [this] { PreviewShot(); }))
				PreviewShot();
		}
	}
	// The threads end before the add-on they run.
	~Work()
	{
		run.Join();
		shot.Join();
	}

	// A one-shot add-on's result, kept as its preview.
	void PreviewShot();
	void Run(const std::string& target, bool overwrite, const imageio::EncodeOptions& encoding);
	// What a run reports to while it lasts; NULL when it ends, keeping the fraction reached.
	void Report(ProgressWindow* shown);
	struct Reporting {
		Reporting(Work& work, ProgressWindow* shown) : work(work) { work.Report(shown); }
		~Reporting() { work.Report(nullptr); }
		Work& work;
	};

	const OfferedAddOn& offered;
	int64 choice = 0;
	AddOnSession addOnSession;          // the add-on on a copy of the image
	InteractiveSession* const session;  // its session; NULL for a one-shot add-on
	PlatformThread shot;                // a one-shot add-on's preview run

	// Guards what follows.
	std::mutex mutex;
	PlatformThread run;
	ProgressWindow* window = nullptr;  // while a one-shot preview or the accepted run goes on
	bool shotPreviewing = false;
	std::unique_ptr<BBitmap> shotResult;  // the one-shot add-on's preview, once computed
	std::unique_ptr<BBitmap> frozen;      // the interactive preview accepted, while it runs
	std::unique_ptr<BBitmap> result;      // the written result
	bool running = false;
	bool accepted = false;
	float progress = 0;
	std::string error;
	std::string savedName;
	std::string resultPng;  // the written file's bytes
};

namespace {

// What `write` writes to a stream, in memory.
std::string written_bytes(const std::function<void(FILE*)>& write)
{
	char* bytes = nullptr;
	size_t size = 0;
	FILE* stream = open_memstream(&bytes, &size);
	if (stream == nullptr)
		throw std::bad_alloc();
	try {
		write(stream);
	} catch (...) {
		std::fclose(stream);
		std::free(bytes);
		throw;
	}
	std::fclose(stream);
	std::string written(bytes, size);
	std::free(bytes);
	return written;
}

// Writes `bytes` as the file `target` through the safe write: complete or not at all. A file
// that took the name while the add-on ran is kept unless `overwrite`.
void save_file(const std::string& target, const std::string& bytes, bool overwrite)
{
	try {
		// Without leave to replace, the finished file is linked in place only where no file has
		// its name, so one made meanwhile, even during this write, keeps its place.
		imageio::OutputFile output(target,
			overwrite ? imageio::Replace::kAllowed : imageio::Replace::kNever);
		if (std::fwrite(bytes.data(), 1, bytes.size(), output.File()) != bytes.size())
			throw imageio::ImageError(output.Failure(errno));
		output.Commit();
	} catch (const imageio::TargetExists&) {
		std::string name = target.substr(target.rfind('/') + 1);
		throw RunError(name + " was made meanwhile; it is kept. Accept again to replace it");
	}
}

}  // namespace

void BrowserSession::Work::Report(ProgressWindow* shown)
{
	std::lock_guard<std::mutex> guard(mutex);
	if (shown == nullptr && window != nullptr)
		progress = window->Fraction();
	window = shown;
}

void BrowserSession::Work::PreviewShot()
{
	std::unique_ptr<BBitmap> result;
	std::string failure;
	try {
		{
			ProgressWindow shown(addOnSession.Label(), nullptr);
			Reporting reporting(*this, &shown);
			addOnSession.Accept(shown);
			shown.Flush();
		}
		result = addOnSession.TakeResult().bitmap;
	} catch (const std::exception& caught) {
		failure = caught.what();
	}
	std::lock_guard<std::mutex> guard(mutex);
	window = nullptr;
	shotPreviewing = false;
	// A preview that is done is done whole, whatever reports the add-on's bar dropped.
	if (result != nullptr)
		progress = 1;
	shotResult = std::move(result);
	error = failure;
}

void BrowserSession::Work::Run(const std::string& target, bool overwrite,
	const imageio::EncodeOptions& encoding)
{
	std::string failure;
	std::string file;
	std::unique_ptr<BBitmap> kept;
	try {
		const BBitmap* given;
		if (session != nullptr) {
			ProgressWindow shown(addOnSession.Label(), nullptr);
			Reporting reporting(*this, &shown);
			given = &addOnSession.Accept(shown);
			shown.Flush();
		} else {
			// The one-shot result is its preview, computed once.
			shot.Join();
			std::lock_guard<std::mutex> guard(mutex);
			given = shotResult.get();
			if (given == nullptr)
				throw RunError(addOnSession.Label() + " gave no result");
		}
		// Encoded once: the download is the saved file's bytes, metadata and all.
		file = written_bytes([given, &encoding](FILE* stream) {
			imageio::write_image_stream(stream, imageio::ImageFormat::kPng, *given, encoding,
				"the result");
		});
		save_file(target, file, overwrite);
		kept = std::make_unique<BBitmap>(given);
	} catch (const std::exception& caught) {
		failure = caught.what();
	}
	std::lock_guard<std::mutex> guard(mutex);
	window = nullptr;
	running = false;
	accepted = failure.empty();
	error = failure;
	resultPng = file;
	result = std::move(kept);
	frozen.reset();
	if (accepted)
		savedName = target.substr(target.rfind('/') + 1);
}

BrowserSession::BrowserSession(const WorkImage& image)
	: fImage(image),
	  fLastUsed(std::chrono::steady_clock::now())
{
}

BrowserSession::~BrowserSession()
{
	std::vector<PlatformThread> ending;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		ending.swap(fRetiring);
	}
	ending.clear();  // each waits for its thread
}

void BrowserSession::Choose(const OfferedAddOn& addOn)
{
	auto work = std::make_shared<Work>(addOn, *fImage.decoded.bitmap);
	// Held apart from the thread's function, so that when no thread starts the add-on is
	// ended here, outside the lock.
	auto ending = std::make_shared<std::shared_ptr<Work>>();
	PlatformThread oldest;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		*ending = fWork;
		fWork = work;
		fChanges++;
		work->choice = fChanges;
		if (*ending == nullptr)
			return;
		// The previous add-on ends on a thread of its own, once no request uses it: a
		// preview it computes does not hold up the new choice.
		if (fRetiring.size() >= kMaxRetiring) {
			oldest = std::move(fRetiring.front());
			fRetiring.erase(fRetiring.begin());
		}
		PlatformThread retiring;
		if (retiring.Start("retiring add-on", [ending] { ending->reset(); })) {
			fRetiring.push_back(std::move(retiring));
			return;
		}
	}
	ending->reset();
}

SessionState BrowserSession::State()
{
	SessionState state;
	std::shared_ptr<Work> work;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		state.changes = fChanges;
		work = fWork;
	}
	if (work == nullptr)
		return state;
	state.chosen = &work->offered;
	state.choice = work->choice;
	if (work->session != nullptr) {
		state.items = work->session->DescribeView();
		state.previewing = work->session->IsPreviewing();
		state.previews = work->session->CountPreviews();
	}
	std::lock_guard<std::mutex> guard(work->mutex);
	if (work->session == nullptr) {
		state.previewing = work->shotPreviewing;
		state.previews = work->shotResult != nullptr ? 1 : 0;
	}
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
	_Changed();
}

void BrowserSession::Click(float x, float y, bool secondary)
{
	std::shared_ptr<Work> work = _Interactive();
	BRect bounds = work->addOnSession.Bounds();
	if (!lies_on_layer(BPoint(x, y), bounds)) {
		throw UsageError("the click lies outside the image of "
			+ std::to_string(bounds.IntegerWidth() + 1) + " x "
			+ std::to_string(bounds.IntegerHeight() + 1) + " pixels");
	}
	work->session->Click(x, y, secondary);
	_Changed();
}

void BrowserSession::Cancel()
{
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	Choose(work->offered);
}

void BrowserSession::Accept(const std::string& target, bool overwrite)
{
	std::shared_ptr<Work> work = _Work();
	if (work == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	std::lock_guard<std::mutex> guard(work->mutex);
	if (work->running || work->accepted)
		throw RequestError(kConflict,
			work->running ? "the add-on is still running" : "this run is accepted already");
	if (work->session == nullptr && work->shotPreviewing)
		throw RequestError(kConflict, "the preview is still being computed");
	if (work->session != nullptr)
		work->frozen = work->session->CopyLayer();
	work->run.Join();  // the run that failed before
	imageio::EncodeOptions encoding;
	encoding.iccProfile = fImage.decoded.iccProfile;
	encoding.metadata = fImage.decoded.metadata;
	bool started =
		work->run.Start("accepted run", [work = work.get(), target, overwrite, encoding] {
			work->Run(target, overwrite, encoding);
		});
	if (!started) {
		work->frozen.reset();
		throw RequestError(kUnavailable, "no thread can be started for the run now; try again");
	}
	work->running = true;
	work->error.clear();
	_Changed();
}

std::string BrowserSession::ViewPng(const ViewRegion& region, bool original, std::string* shows)
{
	std::shared_ptr<Work> work = _Work();
	std::unique_ptr<BBitmap> copy;
	const BBitmap* shown = fImage.decoded.bitmap.get();
	int32 previews = 0;
	bool accepted = false;
	int64 choice = work != nullptr ? work->choice : 0;
	if (work != nullptr && !original) {
		// Counted before the copy: the copy is never older than the count says.
		if (work->session != nullptr)
			previews = work->session->CountPreviews();
		std::unique_lock<std::mutex> guard(work->mutex);
		accepted = work->accepted;
		if (work->result != nullptr)
			copy = std::make_unique<BBitmap>(work->result.get());
		else if (work->frozen != nullptr)
			copy = std::make_unique<BBitmap>(work->frozen.get());
		else if (work->shotResult != nullptr)
			copy = std::make_unique<BBitmap>(work->shotResult.get());
		else if (work->session != nullptr) {
			guard.unlock();
			copy = work->session->CopyLayer();
		}
		if (work->session == nullptr)
			previews = copy != nullptr ? 1 : 0;
		if (copy != nullptr)
			shown = copy.get();
	}
	*shows = std::to_string(choice) + "/" + std::to_string(previews) + "/"
		+ (accepted ? "true" : "false");
	std::unique_ptr<BBitmap> part = scaled_region(*shown, region);
	return encode_png(*part, fImage.decoded.iccProfile);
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

void BrowserSession::_Changed()
{
	std::lock_guard<std::mutex> guard(fMutex);
	fChanges++;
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
	std::lock_guard<std::mutex> guard(work->mutex);
	if (work->running || work->accepted)
		throw RequestError(kConflict, "this run is accepted; choose the add-on again");
	return work;
}

std::string encode_png(const BBitmap& bitmap, const std::vector<uint8>& iccProfile)
{
	return written_bytes([&](FILE* stream) {
		imageio::write_png_stream(stream, bitmap, iccProfile, "the preview");
	});
}

// The first source column or row of each of `count` parts of `length` starting at `start`,
// with the end of the last one after them.
static std::vector<int32> part_starts(int32 start, int32 length, int32 count)
{
	std::vector<int32> starts(count + 1);
	for (int32 i = 0; i <= count; i++)
		starts[i] = start + (int32)((int64)i * length / count);
	return starts;
}

std::unique_ptr<BBitmap> scaled_region(const BBitmap& bitmap, const ViewRegion& region)
{
	const int32 width = std::max<int32>(1, (int32)std::lround(region.width * region.scale));
	const int32 height = std::max<int32>(1, (int32)std::lround(region.height * region.scale));
	auto part = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGBA32);
	const std::vector<int32> columns = part_starts(region.x, region.width, width);
	const std::vector<int32> rows = part_starts(region.y, region.height, height);
	const auto* source = static_cast<const uint8*>(bitmap.Bits());
	auto* target = static_cast<uint8*>(part->Bits());
	const bool opaque = bitmap.ColorSpace() == B_RGB32;
	for (int32 row = 0; row < height; row++) {
		uint8* out = target + (size_t)row * part->BytesPerRow();
		for (int32 column = 0; column < width; column++, out += 4) {
			uint64 sums[4] = {0, 0, 0, 0};
			for (int32 y = rows[row]; y < std::max(rows[row + 1], rows[row] + 1); y++) {
				const uint8* in = source + (size_t)y * bitmap.BytesPerRow();
				for (int32 x = columns[column];
					 x < std::max(columns[column + 1], columns[column] + 1); x++) {
					for (int k = 0; k < 4; k++)
						sums[k] += in[x * 4 + k];
				}
			}
			const uint64 count = (uint64)std::max(rows[row + 1] - rows[row], 1)
				* std::max(columns[column + 1] - columns[column], 1);
			for (int k = 0; k < 4; k++)
				out[k] = (uint8)((sums[k] + count / 2) / count);
			if (opaque)
				out[3] = 255;
		}
	}
	return part;
}

}  // namespace host
