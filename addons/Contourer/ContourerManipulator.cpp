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
	: source_bitmap(NULL),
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
	std::unique_ptr<BBitmap> frameCopy(DuplicateBitmap(bitmap, -1, false));
	source_bitmap = frameCopy.get();
	target_bitmap = bitmap;
	this->selection = selection;
	this->status_bar = status_bar;
	worker_count = processor_count();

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

	source_bitmap = NULL;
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
	if (selection_limits_pixels(selection))
		filter_selection(index);
	else
		filter_whole_layer(index);
	return 0;
}

void ContourerManipulator::filter_whole_layer(int32 index)
{
	BRect bounds = target_bitmap->Bounds();
	int32 lastColumn = bounds.IntegerWidth();
	int32 lastRow = bounds.IntegerHeight();
	RowShare share = row_share(0, lastRow, index, worker_count);
	FramedPixels source = framed_source();

	double step = 0;
	bool reports = progress_step(share, worker_count, &step);
	// A report that does not reach the bar is held back for the next one.
	double held = 0;
	for (int32 y = share.first; y <= share.last; y++) {
		eight_neighbour_row(source, y, 0, lastColumn, layer_row(y));
		if (!reports || y % kRowsPerReport != 0)
			continue;
		if (update_progress_if_free(status_bar, (float)(held + step)))
			held = 0;
		else
			held += step;
	}
}

void ContourerManipulator::filter_selection(int32 index)
{
	// The selection's bounding rectangle, kept inside the layer.
	BRect bounds = target_bitmap->Bounds();
	BRect area = selection->GetBoundingRect();
	int32 left = std::max<int32>(0, (int32)area.left);
	int32 right = std::min<int32>(bounds.IntegerWidth(), (int32)area.right);
	int32 top = std::max<int32>(0, (int32)area.top);
	int32 bottom = std::min<int32>(bounds.IntegerHeight(), (int32)area.bottom);
	if (right < left || bottom < top)
		return;
	RowShare share = row_share(top, bottom, index, worker_count);
	FramedPixels source = framed_source();

	double step = 0;
	bool reports = progress_step(share, worker_count, &step);
	for (int32 y = share.first; y <= share.last; y++) {
		uint32* row = layer_row(y);
		for_each_selected_column(selection, y, left, right,
			[&](int32 x) { row[x] = four_neighbour_pixel(source, x, y, row[x]); });
		// With a selection a report that does not reach the bar is dropped.
		if (reports && y % kRowsPerReport == 0)
			update_progress_if_free(status_bar, (float)step);
	}
}

FramedPixels ContourerManipulator::framed_source() const
{
	return {static_cast<const uint32*>(source_bitmap->Bits()), source_bitmap->BytesPerRow() / 4};
}

uint32* ContourerManipulator::layer_row(int32 y) const
{
	return static_cast<uint32*>(target_bitmap->Bits())
		+ (int64)y * (target_bitmap->BytesPerRow() / 4);
}
