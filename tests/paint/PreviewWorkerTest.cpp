// A dialog's previews on a thread of their own: changes made while a preview is computed are
// taken at once and previewed together after it, the add-on seeing each in order; the last
// preview and the accepted result are `run`'s with the same changes; a refused change is told
// and the next ones still made; closing drops what waits, without waiting for it.
#include "TestCommon.h"

#include <AddOnPrints.h>
#include <DialogSession.h>
#include <InMemoryRun.h>
#include <PaintRun.h>
#include <PngFile.h>
#include <PreviewWorker.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

const auto kPatience = std::chrono::seconds(60);
const std::chrono::milliseconds kPause(5);
const char* const kReset = "Reset";

paint::LayerPixels photo()
{
	return paint::pixels_from_bitmap(*imageio::read_png(test::sample_path("coffee.png")), 0, 0);
}

paint::LayerPixels small_layer()
{
	return paint::pixels_from_bitmap(*test::make_bitmap(16, 8, 0xFF336699u), 0, 0);
}

std::unique_ptr<host::AddOn> gated_add_on()
{
	std::string error;
	std::unique_ptr<host::AddOn> addOn = host::load_add_on(GATED_ADD_ON, &error);
	EXPECT_NE(addOn, nullptr) << error;
	return addOn;
}

host::UserAction action_of(const std::string& text)
{
	return text.find('=') != std::string::npos ? host::parse_setting(text)
											   : host::parse_click(text);
}

// What `run` gives for `addOn` on `layer` after `actions`: its preview, or its result.
std::vector<uint8> run_result(const host::AddOn& addOn, const paint::LayerPixels& layer,
	const std::vector<std::string>& actions, bool preview)
{
	host::LayerRun run;
	for (const std::string& text : actions)
		run.session.actions.push_back(action_of(text));
	run.session.preview = preview;
	host::LayerResult result = host::run_on_layer(addOn, paint::bitmap_from_pixels(layer), run);
	return paint::pixels_from_bitmap(*result.bitmap, 0, 0).bgra;
}

// The newest preview until one answers `requests`, at most a minute.
paint::PreviewWorker::Shown wait_for(paint::PreviewWorker& worker, int64 requests)
{
	paint::PreviewWorker::Shown shown;
	auto deadline = std::chrono::steady_clock::now() + kPatience;
	while (shown.answered < requests && std::chrono::steady_clock::now() < deadline) {
		paint::PreviewWorker::Shown taken;
		if (worker.TakeShown(&taken))
			shown = std::move(taken);
		else
			std::this_thread::sleep_for(kPause);
	}
	return shown;
}

std::string shown_value(const paint::PreviewWorker::Shown& shown, const std::string& label)
{
	for (const host::ViewItem& item : shown.items) {
		if (item.label == label)
			return item.value;
	}
	return "";
}

// The gated add-on's gate, closed until Open.
class Gate {
public:
	Gate() { setenv("GATED_ADD_ON_GATE", File().c_str(), 1); }
	~Gate() { unsetenv("GATED_ADD_ON_GATE"); }
	std::string File() const { return fFolder.File("gate"); }
	// Waits until a preview waits at the gate, at most a minute.
	bool WaitForPreview() const
	{
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		while (access((File() + ".waiting").c_str(), F_OK) != 0) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(kPause);
		}
		return true;
	}
	void Open() const { test::write_file(File(), ""); }

private:
	test::TempFolder fFolder;
};

TEST(PreviewWorker, ChangesDuringASlowPreviewAreTakenAndPreviewedTogetherAfterIt)
{
	Gate gate;
	std::unique_ptr<host::AddOn> addOn = gated_add_on();
	ASSERT_NE(addOn, nullptr);
	paint::DialogSession session(*addOn, small_layer(), {});
	const std::vector<std::string> changes = {"Wait=on", "Level=5", "Tint=Green"};
	{
		paint::PreviewWorker worker(session);
		worker.Do(action_of(changes[0]));
		ASSERT_TRUE(gate.WaitForPreview());
		// Taken while the add-on computes: the calls return with the gate still shut.
		worker.Do(action_of(changes[1]));
		worker.Do(action_of(changes[2]));
		EXPECT_NE(access(gate.File().c_str(), F_OK), 0);
		gate.Open();
		paint::PreviewWorker::Shown last = wait_for(worker, 4);
		ASSERT_EQ(last.answered, 4);
		EXPECT_EQ(last.changes, 2) << "the changes made during the preview were previewed apart";
		EXPECT_EQ(last.error, "");
		EXPECT_EQ(shown_value(last, "Tint"), "Green");
		EXPECT_EQ(last.pixels.bgra, run_result(*addOn, small_layer(), changes, true));
		worker.Finish();
	}
	EXPECT_EQ(session.Done().actions.size(), changes.size());
	EXPECT_EQ(session.Accept({}).bgra, run_result(*addOn, small_layer(), changes, false));
}

struct Flurry {
	const char* name;
	const char* addOn;
	// "LABEL=VALUE", "X,Y[,secondary]" or kReset, handed over one after another at once.
	std::vector<std::string> requests;
};

const Flurry kFlurries[] = {
	{"reducer_settings_reset_and_more", "Reducer",
		{"Palette Size=8", "Dither Mode=N-Candidate", kReset, "Palette Mode=GLA Palette",
			"Palette Size=16", "Dither Mode=Floyd-Steinberg EDD"}},
	{"interference_clicks", "Interference", {"120,80", "300,200,secondary", "40,30"}},
	{"dedotter_setting_click_settings", "Dedotter",
		{"Block Size=5", "10,10", "Reduce Resolution=on", "Block Size=7"}},
};

class FlurryTest : public testing::TestWithParam<Flurry> {};

TEST_P(FlurryTest, EndsOnTheCommandsPreviewAndResultWithTheChangesSinceTheLastReset)
{
	const Flurry& row = GetParam();
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(row.addOn);
	ASSERT_NE(addOn, nullptr);
	host::set_print_sink([](const std::string&, const std::string&) {});
	host::CapturedPrints captured(row.addOn);
	std::vector<std::string> kept;
	paint::DialogSession session(*addOn, photo(), {});
	paint::PreviewWorker::Shown last;
	{
		paint::PreviewWorker worker(session);
		for (const std::string& request : row.requests) {
			if (request == kReset) {
				worker.Reset();
				kept.clear();
			} else {
				worker.Do(action_of(request));
				kept.push_back(request);
			}
		}
		worker.Finish();
		ASSERT_TRUE(worker.TakeShown(&last));
	}
	EXPECT_EQ(last.answered, (int64)row.requests.size() + 1);
	EXPECT_EQ(last.error, "");
	ASSERT_EQ(session.Done().actions.size(), kept.size());
	for (size_t i = 0; i < kept.size(); i++)
		EXPECT_EQ(session.Done().actions[i].text, kept[i]);
	EXPECT_EQ(last.pixels.bgra, run_result(*addOn, photo(), kept, true));
	EXPECT_EQ(session.Accept({}).bgra, run_result(*addOn, photo(), kept, false));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FlurryTest, testing::ValuesIn(kFlurries),
	[](const testing::TestParamInfo<Flurry>& info) { return std::string(info.param.name); });

TEST(PreviewWorker, RefusedChangesAreToldAndTheNextOnesStillMade)
{
	std::unique_ptr<host::AddOn> addOn = gated_add_on();
	ASSERT_NE(addOn, nullptr);
	paint::DialogSession session(*addOn, small_layer(), {});
	paint::PreviewWorker worker(session);
	worker.Do(action_of("Level=500"));
	worker.Do(action_of("Tint=Blue"));
	worker.Do(action_of("40,3"));
	worker.Finish();
	paint::PreviewWorker::Shown last;
	ASSERT_TRUE(worker.TakeShown(&last));
	// The last refusal is the one told: the click off the layer.
	EXPECT_NE(last.error.find("40,3"), std::string::npos) << last.error;
	EXPECT_EQ(last.pixels.bgra, run_result(*addOn, small_layer(), {"Tint=Blue"}, true));
	ASSERT_EQ(session.Done().actions.size(), 1u);
}

TEST(PreviewWorker, ClosingDropsTheChangesThatWaitAndLeavesTheSessionToCancel)
{
	Gate gate;
	std::unique_ptr<host::AddOn> addOn = gated_add_on();
	ASSERT_NE(addOn, nullptr);
	paint::DialogSession session(*addOn, small_layer(), {});
	auto worker = std::make_unique<paint::PreviewWorker>(session);
	worker->Do(action_of("Wait=on"));
	ASSERT_TRUE(gate.WaitForPreview());
	worker->Do(action_of("Level=7"));
	worker->Do(action_of("Tint=Blue"));
	// The worker is closed while its preview waits at the gate; that preview ends first.
	worker->Close();
	gate.Open();
	worker.reset();
	ASSERT_EQ(session.Done().actions.size(), 1u);
	EXPECT_EQ(session.Done().actions[0].text, "Wait=on");
	session.Cancel();
}

}  // namespace
