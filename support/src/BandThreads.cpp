// Worker threads for bands of rows: started once, handed one pass after another, each band
// taken by whichever thread is free.
#include <BandThreads.h>

#include <algorithm>

int32 processor_count()
{
	system_info info;
	if (get_system_info(&info) != B_OK)
		return 1;
	return std::max<int32>(1, info.cpu_count);
}

BandThreads::BandThreads(int32 threads, const char* name)
{
	for (int32 i = 1; i < threads; i++) {
		thread_id worker = spawn_thread(_WorkerEntry, name, B_NORMAL_PRIORITY, this);
		if (worker < 0)
			break;  // the system is out of threads: the ones that started do the work
		fWorkers.push_back(worker);
		resume_thread(worker);
	}
}

BandThreads::~BandThreads()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopping = true;
	}
	fChanged.notify_all();
	for (thread_id worker : fWorkers)
		wait_for_thread(worker, NULL);
}

void BandThreads::Run(int32 bands, const std::function<void(int32)>& work)
{
	if (bands <= 0)
		return;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fWork = &work;
		fBands = bands;
		fNextBand = 0;
		fFinished = 0;
		fFailure = nullptr;
		fGeneration++;
	}
	fChanged.notify_all();
	_TakeBands();
	std::unique_lock<std::mutex> guard(fLock);
	fChanged.wait(guard, [this] { return fFinished == (int32)fWorkers.size(); });
	fWork = nullptr;
	if (fFailure != nullptr) {
		std::exception_ptr failure = fFailure;
		fFailure = nullptr;
		std::rethrow_exception(failure);
	}
}

int32 BandThreads::_WorkerEntry(void* data)
{
	static_cast<BandThreads*>(data)->_Work();
	return 0;
}

void BandThreads::_Work()
{
	uint64 done = 0;
	for (;;) {
		{
			std::unique_lock<std::mutex> guard(fLock);
			fChanged.wait(guard, [this, done] { return fStopping || fGeneration != done; });
			if (fStopping)
				return;
			done = fGeneration;
		}
		_TakeBands();
		{
			std::lock_guard<std::mutex> guard(fLock);
			fFinished++;
		}
		fChanged.notify_all();
	}
}

void BandThreads::_TakeBands()
{
	for (;;) {
		int32 band;
		const std::function<void(int32)>* work;
		{
			std::lock_guard<std::mutex> guard(fLock);
			if (fNextBand >= fBands || fFailure != nullptr)
				return;
			band = fNextBand++;
			work = fWork;
		}
		try {
			(*work)(band);
		} catch (...) {
			std::lock_guard<std::mutex> guard(fLock);
			if (fFailure == nullptr)
				fFailure = std::current_exception();
		}
	}
}

int32 band_first_row(int32 first, int32 last, int32 bands, int32 band)
{
	int64 rows = std::max<int64>(0, (int64)last - first + 1);
	int64 size = rows / bands, longer = rows % bands;
	return (int32)(first + band * size + std::min<int64>(band, longer));
}

namespace {

// Bands for rows first .. last: a few per thread even out bands of unequal cost.
int32 band_count(int32 first, int32 last, int32 smallest_band)
{
	int64 rows = (int64)last - first + 1;
	return (int32)std::clamp<int64>(rows / std::max<int32>(1, smallest_band), 1, 64);
}

}  // namespace

void BandThreads::RunRows(int32 first, int32 last, const std::function<void(int32, int32)>& work,
	int32 smallest_band)
{
	if (last < first)
		return;
	int32 bands = band_count(first, last, smallest_band);
	Run(bands, [&](int32 band) {
		int32 top = band_first_row(first, last, bands, band);
		int32 bottom = band_first_row(first, last, bands, band + 1) - 1;
		if (bottom >= top)
			work(top, bottom);
	});
}

void run_row_bands(int32 first, int32 last, int32 threads,
	const std::function<void(int32, int32)>& work, int32 smallest_band)
{
	if (last < first)
		return;
	int32 bands = band_count(first, last, smallest_band);
	BandThreads pool(std::min(threads, bands));
	pool.RunRows(first, last, work, smallest_band);
}

void run_item_runs(int64 count, int32 threads, const std::function<void(int64, int64)>& work,
	int32 run_length)
{
	if (count <= 0)
		return;
	int64 length = std::max<int32>(1, run_length);
	int64 runs = (count + length - 1) / length;
	if (runs > INT32_MAX) {
		length = (count + INT32_MAX - 1) / INT32_MAX;
		runs = (count + length - 1) / length;
	}
	run_row_bands(
		0, (int32)(runs - 1), threads,
		[&](int32 first, int32 last) {
			work(first * length, std::min(count, ((int64)last + 1) * length));
		},
		1);
}
