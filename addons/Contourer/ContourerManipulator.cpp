#include "ContourerManipulator.h"

#include "EdgeKernel.h"
#include "RowShare.h"

#include <AddOnExports.h>
#include <BandThreads.h>
#include <OS.h>
#include <PixelWalk.h>
#include <Progress.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Detects Edges";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Detects the edges in the image.";
int32 add_on_type = EDGE_FILTER_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap*, void* host_info)
{
	::operator delete(host_info);
	return new ContourerManipulator();
}

namespace {

const char* const kThreadName = "enhance_edges_thread";
// Progress is reported after every tenth row.
const int32 kRowsPerReport = 10;
const double kWholeRun = 100.0;

// The progress of one worker's report: its share of the run for ten rows. A share of one row
// (or none) has no step; the worker reports nothing.
bool progress_step(const RowShare& share, int32 workers, double* step)
{
	int32 span = share.last - share.first;
	if (span <= 0)
		return false;
	*step = kWholeRun / span * kRowsPerReport / workers;
	return true;
}

}  // namespace

ContourerManipulator::ContourerManipulator()
	: source_rows(NULL),
	  target_bitmap(NULL),
	  status_bar(NULL),
	  selection(NULL),
	  worker_count(0)
{
}

ContourerManipulator::~ContourerManipulator() {}

BBitmap* ContourerManipulator::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL)
		return NULL;
	// The kernels read and write 32-bit words; any other layout is left alone.
	if (!bitmap->IsValid() || bitmap->Bits() == NULL || bytes_per_pixel(bitmap->ColorSpace()) != 4)
		return bitmap;
	target_bitmap = bitmap;
	this->selection = selection;
	this->status_bar = status_bar;
	worker_count = processor_count();
	// The original rows are saved before any worker starts; with nothing to filter there are
	// none, and the workers end at once.
	std::optional<BandRows> originals;
	LayerArea area;
	if (filtered_area(&area)) {
		BRect bounds = bitmap->Bounds();
		LayerWords layer = {static_cast<uint32*>(bitmap->Bits()),
			(int32)(bitmap->BytesPerRow() / 4), bounds.IntegerWidth() + 1,
			bounds.IntegerHeight() + 1};
		originals.emplace(layer, area, worker_count);
	}
	source_rows = originals ? &*originals : NULL;

	// A worker whose thread cannot be started has its rows filtered here, once the others
	// run: the same rows and the same progress, on fewer threads.
	std::vector<thread_id> threads;
	std::vector<int32> unstarted;
	threads.reserve(worker_count);
	unstarted.reserve(worker_count);
	for (int32 i = 0; i < worker_count; i++) {
		thread_id thread = spawn_thread(thread_func, kThreadName, B_NORMAL_PRIORITY, this);
		if (thread < 0) {
			unstarted.push_back(i);
			continue;
		}
		threads.push_back(thread);
		resume_thread(thread);
		send_data(thread, i, NULL, 0);
	}
	for (int32 index : unstarted)
		thread_function(index);
	for (thread_id thread : threads)
		wait_for_thread(thread, NULL);

	source_rows = NULL;
	target_bitmap = NULL;
	this->selection = NULL;
	this->status_bar = NULL;
	return bitmap;
}

const char* ContourerManipulator::ReturnName()
{
	return "Detect Edges";
}

int32 ContourerManipulator::thread_func(void* data)
{
	int32 index = receive_data(NULL, NULL, 0);
	return static_cast<ContourerManipulator*>(data)->thread_function(index);
}

int32 ContourerManipulator::thread_function(int32 index)
{
	if (source_rows == NULL)
		return 0;
	if (selection_limits_pixels(selection))
		filter_selection(index);
	else
		filter_whole_layer(index);
	return 0;
}

void ContourerManipulator::filter_whole_layer(int32 index)
{
	RowShare share = source_rows->share(index);
	int32 lastColumn = target_bitmap->Bounds().IntegerWidth();

	double step = 0;
	bool reports = progress_step(share, worker_count, &step);
	// A report that does not reach the bar is held back for the next one.
	double held = 0;
	source_rows->walk(index, [&](int32 y, const FramedRows& rows) {
		eight_neighbour_row(rows, 0, lastColumn, layer_row(y));
		if (!reports || y % kRowsPerReport != 0)
			return;
		if (update_progress_if_free(status_bar, (float)(held + step)))
			held = 0;
		else
			held += step;
	});
}

void ContourerManipulator::filter_selection(int32 index)
{
	const LayerArea& area = source_rows->area_filtered();
	RowShare share = source_rows->share(index);

	double step = 0;
	bool reports = progress_step(share, worker_count, &step);
	source_rows->walk(index, [&](int32 y, const FramedRows& rows) {
		uint32* row = layer_row(y);
		for_each_selected_column(selection, y, area.left, area.right,
			[&](int32 x) { row[x] = four_neighbour_pixel(rows, x, row[x]); });
		// With a selection a report that does not reach the bar is dropped.
		if (reports && y % kRowsPerReport == 0)
			update_progress_if_free(status_bar, (float)step);
	});
}

bool ContourerManipulator::filtered_area(LayerArea* area) const
{
	BRect bounds = target_bitmap->Bounds();
	*area = {0, bounds.IntegerWidth(), 0, bounds.IntegerHeight()};
	if (!selection_limits_pixels(selection))
		return true;
	BRect rect = selection->GetBoundingRect();
	area->left = std::max<int32>(0, (int32)rect.left);
	area->right = std::min<int32>(area->right, (int32)rect.right);
	area->top = std::max<int32>(0, (int32)rect.top);
	area->bottom = std::min<int32>(area->bottom, (int32)rect.bottom);
	return area->left <= area->right && area->top <= area->bottom;
}

uint32* ContourerManipulator::layer_row(int32 y) const
{
	return static_cast<uint32*>(target_bitmap->Bits())
		+ (int64)y * (target_bitmap->BytesPerRow() / 4);
}
