// Every place that starts threads, with the first, a middle and the last thread start
// failing, and with large bitmap buffers failing: each finishes with the normal result or, in
// the command line's terms, with no result ("out of memory", status 1); nothing crashes, and
// no thread still reads what the routine has freed (the sanitizer builds run this too). The
// whole command, too, with every thread start from the nth on failing and with thread-local
// registrations failing (ThreadFaultShim.c): a line and status 1, or the normal result.
#include "TestCommon.h"

#include "../support/ControlTestWindow.h"

#include <BandThreads.h>
#include <ImageProcessingLibrary.h>
#include <InteractiveSession.h>

#include <ImageFile.h>
#include <Manipulator.h>
#include <PngFile.h>
#include <PlatformTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

const int32 kWidth = 48;
const int32 kHeight = 32;
const int32 kProcessors = 8;

// Makes the `nth` thread start from now fail while it lives (0: none fails).
class FailingStart {
public:
	explicit FailingStart(int32 nth) { platform_fail_thread_start(nth); }
	~FailingStart() { platform_fail_thread_start(0); }
};

// The same for the `nth` bitmap buffer of at least one row of the test image.
class FailingAllocation {
public:
	explicit FailingAllocation(int32 nth)
	{
		platform_fail_large_allocation(nth, (int64)kWidth * kHeight * 4);
	}
	~FailingAllocation() { platform_fail_large_allocation(0, 0); }
};

uint32 pattern(int32 x, int32 y)
{
	return test::argb(255, (x * 37 + y * 11) & 0xFF, (x * y) & 0xFF, (x ^ y) * 5 & 0xFF);
}

// A one-shot add-on's result on the test image, or an empty vector when it ran out of memory;
// with `failingAllocation` above 0 that large allocation of the run fails.
std::vector<uint32> one_shot(const host::AddOn& addOn, int32 failingAllocation = 0)
{
	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, kHeight, pattern);
	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(layer.get());
	FailingAllocation failing(failingAllocation);
	try {
		BBitmap* result = manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		EXPECT_EQ(result, layer.get());
	} catch (const std::bad_alloc&) {
		return {};
	}
	return test::words_of(*layer);
}

std::vector<uint32> contoured(const host::AddOn& addOn)
{
	return one_shot(addOn);
}

// Tall enough for several bands of rows on each thread.
std::vector<uint32> blurred(int32 threads)
{
	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, 10 * kHeight, pattern);
	ImageProcessingLibrary().gaussian_blur(layer.get(), 3.0f, threads);
	return test::words_of(*layer);
}

// Sums rows 0 .. 99 into one word per row on `threads` threads.
std::vector<int32> banded_rows(int32 threads)
{
	std::vector<int32> rows(100, -1);
	run_row_bands(
		0, 99, threads,
		[&rows](int32 top, int32 bottom) {
			for (int32 y = top; y <= bottom; y++)
				rows[y] = y * 3;
		},
		4);
	return rows;
}

// The passes' standing threads are ended first, so that the routine starts them again and
// the failing start falls among its own.
class ThreadFailureTest : public testing::TestWithParam<int32> {
protected:
	void SetUp() override
	{
		platform_end_band_threads();
		platform_set_cpu_count(kProcessors);
	}
	void TearDown() override { platform_set_cpu_count(0); }
};

}  // namespace

// The failing start: the first, a middle one and the last of a routine that starts eight (or
// seven, with the caller as the eighth).
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, ThreadFailureTest, testing::Values(1, 4, 7, 8));

TEST_P(ThreadFailureTest, ContourerGivesTheNormalResult)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	ASSERT_NE(addOn, nullptr);
	std::vector<uint32> expected = contoured(*addOn);
	ASSERT_FALSE(expected.empty());
	FailingStart failing(GetParam());
	EXPECT_EQ(contoured(*addOn), expected);
}

TEST_P(ThreadFailureTest, BlurGivesTheNormalResult)
{
	std::vector<uint32> expected = blurred(1);
	FailingStart failing(GetParam());
	EXPECT_EQ(blurred(kProcessors), expected);
}

TEST_P(ThreadFailureTest, RowBandsGiveTheNormalResult)
{
	std::vector<int32> expected = banded_rows(1);
	FailingStart failing(GetParam());
	EXPECT_EQ(banded_rows(kProcessors), expected);
}

TEST(ThreadFailureTest, EveryThreadStartFailingLeavesTheCallerToDoTheWork)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	ASSERT_NE(addOn, nullptr);
	platform_set_cpu_count(kProcessors);
	std::vector<uint32> expected = contoured(*addOn);
	std::vector<uint32> blurExpected = blurred(1);
	platform_end_band_threads();
	platform_fail_next_spawns(100);
	std::vector<uint32> contourResult = contoured(*addOn);
	std::vector<uint32> blurResult = blurred(kProcessors);
	platform_fail_next_spawns(0);
	platform_set_cpu_count(0);
	EXPECT_EQ(contourResult, expected);
	EXPECT_EQ(blurResult, blurExpected);
}

TEST(ThreadFailureTest, OneShotsOutOfMemoryGiveTheNormalResultOrNone)
{
	struct Case {
		const char* addOn;
		bool needsBuffer;  // makes a bitmap of its own: the Radialwarper's work bitmap
	};
	const Case cases[] = {{"Contourer", false}, {"Radialwarper", true}, {"Teq", false},
		{"Grayscale", false}, {"Histostretcher", false}};
	for (const Case& c : cases) {
		std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(c.addOn);
		ASSERT_NE(addOn, nullptr);
		std::vector<uint32> expected = one_shot(*addOn);
		ASSERT_FALSE(expected.empty()) << c.addOn;
		EXPECT_EQ(one_shot(*addOn, 1).empty(), c.needsBuffer) << c.addOn;
		std::vector<uint32> second = one_shot(*addOn, 2);
		EXPECT_TRUE(second.empty() || second == expected) << c.addOn;
	}
}

TEST(ThreadFailureTest, RangeSliderDragWithoutItsThreadChangesNothingAndTheNextDragWorks)
{
	test::ControlTestWindow running;
	platform_set_mouse(BPoint(0, 0), 0);
	running.window->Lock();
	running.slider->SetLowerValue(10);
	running.slider->SetHigherValue(90);
	running.window->Unlock();
	auto press = [&running](int32 from, int32 to) {
		platform_queue_mouse(running.PointFor(from), B_PRIMARY_MOUSE_BUTTON);
		platform_queue_mouse(running.PointFor(to), B_PRIMARY_MOUSE_BUTTON);
		platform_queue_mouse(running.PointFor(to), 0);
		running.window->Lock();
		running.slider->MouseDown(running.slider->ConvertFromScreen(running.PointFor(from)));
		running.window->Unlock();
	};
	{
		FailingStart failing(1);
		press(90, 60);
	}
	running.window->Lock();
	EXPECT_EQ(running.slider->HigherValue(), 90);
	running.window->Unlock();
	platform_set_mouse(BPoint(0, 0), 0);
	running.recorder->Clear();
	press(90, 60);
	running.recorder->WaitFor(test::kDragged);
	running.window->Lock();
	EXPECT_EQ(running.slider->HigherValue(), 60);
	running.window->Unlock();
	platform_set_mouse(BPoint(0, 0), 0);
}

TEST(ThreadFailureTest, PreviewsWithoutTheirThreadRunOnTheCaller)
{
	std::string error;
	std::unique_ptr<host::AddOn> addOn = host::load_add_on(PROBE_ADD_ON, &error);
	ASSERT_NE(addOn, nullptr) << error;
	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, kHeight, pattern);
	Selection selection{layer->Bounds()};
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	auto* interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get());
	ASSERT_NE(interactive, nullptr);
	{
		host::InteractiveSession session(*interactive, layer.get(), &selection, true, "Probe");
		{
			FailingStart failing(1);
			session.PreviewInBackground();
		}
		session.Set("Count", "5");
		session.WaitForPreviews();
		EXPECT_EQ(session.CountPreviews(), 1);
	}
}

// The whole command with too little address space for its threads or its buffers: 193 MiB,
// where starting the workers fails, and 400 MiB, where a few of them may: every run ends
// with a result or with no result and a line, never by a signal, for the Contourer's own
// threads and for the Dedotter's windows and bands. The sanitizers' shadow memory does not
// fit in such a limit, so their builds skip this.
TEST(ThreadFailureTest, CommandsWithLittleMemoryEndWithAStatus)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a limited address space cannot hold the sanitizer's shadow memory";
	test::TempFolder folder;
	std::string input = folder.File("base.png");
	std::string output = folder.File("o.png");
	imageio::write_png(input, *test::make_bitmap(kWidth, kHeight, pattern));
	const std::vector<std::string> commands[] = {
		{"run", "contourer", input, output, "--no-progress"},
		{"run", "dedotter", input, output, "--no-progress", "--set", "Block Size=5"},
	};
	for (const std::vector<std::string>& command : commands) {
		for (size_t kilobytes : {198046, 400 * 1024}) {
			for (int32 run = 0; run < 20; run++) {
				test::ProcessResult result =
					test::run_addon_host_limited(command, kilobytes * 1024);
				std::string where = command[1] + ", " + std::to_string(kilobytes) + " KiB, run "
					+ std::to_string(run);
				EXPECT_TRUE(result.status == 0 || result.status == 1)
					<< where << ": status " << result.status << " " << result.err;
				if (result.status == 1) {
					EXPECT_NE(result.err, "") << where;
				}
			}
		}
	}
}

namespace {

// addon-host as a process with the faults of ThreadFaultShim.c that `faults` ("NAME=value")
// turn on.
test::ProcessResult run_with_faults(const std::vector<std::string>& arguments,
	const std::vector<std::string>& faults)
{
	std::vector<std::string> environment = {std::string("LD_PRELOAD=") + THREAD_FAULT_SHIM};
	environment.insert(environment.end(), faults.begin(), faults.end());
	return test::run_addon_host_limited(arguments, 0, 120, environment);
}

// Commands whose add-ons start threads in each of their ways: their own spawns, bands of
// rows, runs of words, and an interactive one with its windows.
struct CommandCase {
	const char* addOn;
	std::vector<std::string> options;
};

const CommandCase kCommandCases[] = {
	{"contourer", {}},
	{"grayscale", {}},
	{"teq", {}},
	{"dedotter", {"--set", "Block Size=5"}},
};

// Runs each case on `input` into `output` with `faults`; the normal run's bytes are in
// `expected`.
std::vector<std::string> command_arguments(const CommandCase& c, const std::string& input,
	const std::string& output)
{
	std::vector<std::string> arguments = {"run", c.addOn, input, output, "--no-progress"};
	arguments.insert(arguments.end(), c.options.begin(), c.options.end());
	return arguments;
}

// The commands' input in `format`: the test pattern, tall enough for bands on every thread.
std::string command_input(const test::TempFolder& folder, const std::string& name,
	imageio::ImageFormat format)
{
	std::string path = folder.File(name);
	imageio::write_image(path, format, *test::make_bitmap(kWidth, 4 * kHeight, pattern),
		imageio::EncodeOptions());
	return path;
}

}  // namespace

// The first start is the program's own signal thread: a line and status 1, before anything
// is read or written. Later ones fall in the add-ons' and the windows' threads.
TEST(ThreadFailureTest, CommandsWithThreadStartsFailingFromTheNthEndWithALineOrTheNormalResult)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a preloaded library must not come before the sanitizer's runtime";
	test::TempFolder folder;
	std::string input = command_input(folder, "base.png", imageio::ImageFormat::kPng);
	for (const CommandCase& c : kCommandCases) {
		std::string normal = folder.File("normal.png");
		test::ProcessResult plain = test::run_addon_host(command_arguments(c, input, normal));
		ASSERT_EQ(plain.status, 0) << c.addOn << ": " << plain.err;
		std::string expected = test::read_file(normal);
		for (int32 from : {1, 2, 3, 4, 6, 10, 16}) {
			std::string output = folder.File("faulty.png");
			test::ProcessResult result = run_with_faults(command_arguments(c, input, output),
				{"THREAD_FAULT_FROM=" + std::to_string(from)});
			std::string where =
				std::string(c.addOn) + ", failing from start " + std::to_string(from);
			if (from == 1) {
				EXPECT_EQ(result.status, 1) << where;
				EXPECT_EQ(result.err,
					"addon-host: cannot start a thread: the system has no more threads\n")
					<< where;
			}
			ASSERT_TRUE(result.status == 0 || result.status == 1)
				<< where << ": status " << result.status << " " << result.err;
			if (result.status == 0) {
				EXPECT_TRUE(test::read_file(output) == expected) << where;
			} else {
				EXPECT_EQ(result.err.rfind("addon-host: ", 0), 0u) << where << ": " << result.err;
				EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << where;
				EXPECT_FALSE(test::file_exists(output)) << where;
			}
			std::remove(output.c_str());
		}
	}
}

namespace {

// A TIFF of deflated strips whose first strip's data is overwritten: libtiff reports
// the strip it cannot decode, and the reader keeps the rest.
std::string damaged_tiff(const test::TempFolder& folder)
{
	std::string path = folder.File("damaged.tif");
	imageio::write_image(path, imageio::ImageFormat::kTiff,
		*test::make_bitmap(kWidth, 16 * kHeight, pattern), imageio::EncodeOptions());
	std::string bytes = test::read_file(path);
	const size_t kHeaderBytes = 8;
	const size_t kGarbageBytes = 64;
	for (size_t at = kHeaderBytes; at < kHeaderBytes + kGarbageBytes; at++)
		bytes[at] = (char)(0xA5 ^ at * 29);
	test::write_file(path, bytes);
	return path;
}

}  // namespace

// No thread-local object with a destructor on any thread of a run: registering one would end
// the process where the C library cannot allocate its record. Each command ends as it does
// without the fault: the add-ons' ways of starting threads on a PNG, and TIFFs read and
// written, a damaged one too, whose libtiff errors are carried to its message.
TEST(ThreadFailureTest, CommandsWithThreadLocalRegistrationsFailingGiveTheNormalResult)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a preloaded library must not come before the sanitizer's runtime";
	test::TempFolder folder;
	std::string png = command_input(folder, "base.png", imageio::ImageFormat::kPng);
	std::string tiff = command_input(folder, "base.tif", imageio::ImageFormat::kTiff);
	std::string damaged = damaged_tiff(folder);
	struct Run {
		CommandCase command;
		std::string input;
		const char* output;
		const char* note;  // what the normal run says on its error output, or null
	};
	std::vector<Run> runs;
	for (const CommandCase& c : kCommandCases)
		runs.push_back({c, png, "png", nullptr});
	runs.push_back({{"grayscale", {}}, tiff, "tif", nullptr});
	runs.push_back({{"contourer", {}}, damaged, "tif", "damaged TIFF data"});
	for (const Run& run : runs) {
		std::string where = std::string(run.command.addOn) + " on " + run.input;
		std::string normal = folder.File(std::string("normal.") + run.output);
		test::ProcessResult plain =
			test::run_addon_host(command_arguments(run.command, run.input, normal));
		ASSERT_EQ(plain.status, 0) << where << ": " << plain.err;
		if (run.note != nullptr) {
			EXPECT_NE(plain.err.find(run.note), std::string::npos) << where << ": " << plain.err;
		}
		std::string output = folder.File(std::string("faulty.") + run.output);
		test::ProcessResult result =
			run_with_faults(command_arguments(run.command, run.input, output),
				{"THREAD_FAULT_TLS=1"});
		EXPECT_EQ(result.status, 0) << where << ": " << result.err;
		EXPECT_EQ(result.err, plain.err) << where;
		EXPECT_TRUE(test::read_file(output) == test::read_file(normal)) << where;
	}
}
