// A run nobody watches (`run`, the module's `run`, Dask) answers settings in a row with one
// preview after the last; a watched dialog (the module's Session, the page) previews each
// change. Both give the same result to the bit: each interactive add-on's accepted result and
// its last preview, with settings in a row, clicks between them, and the Interference, whose
// first preview places its centres.
#include "TestCommon.h"

#include <AddOnPrints.h>
#include <InMemoryRun.h>
#include <LayerSession.h>
#include <PngFile.h>

#include <gtest/gtest.h>

namespace {

struct Case {
	const char* name;
	const char* addOn;
	// "LABEL=VALUE" for --set, "X,Y" or "X,Y,secondary" for --click.
	std::vector<const char*> actions;
};

const Case kCases[] = {
	{"reducer_gla_then_dither", "Reducer",
		{"Palette Mode=GLA Palette", "Palette Size=16", "Dither Mode=Floyd-Steinberg EDD"}},
	{"reducer_back_and_forth", "Reducer",
		{"Dither Mode=N-Candidate", "Palette Size=8", "Dither Mode=Preserve solids FS",
			"Palette Size=32"}},
	{"dedotter", "Dedotter", {"Block Size=6", "Reduce Resolution=on", "Block Size=3"}},
	{"inksplitter", "Inksplitter", {"Select C-M-Y-K:=Magenta", "Select C-M-Y-K:=Cyan"}},
	{"interference_clicks", "Interference", {"120,80", "300,200,secondary", "40,30"}},
	{"dedotter_setting_click_settings", "Dedotter",
		{"Block Size=5", "10,10", "Reduce Resolution=on", "Block Size=7"}},
};

host::UserAction action_of(const std::string& text)
{
	host::UserAction action;
	action.text = text;
	size_t equals = text.find('=');
	if (equals != std::string::npos) {
		action.kind = host::UserAction::kSet;
		action.label = text.substr(0, equals);
		action.value = text.substr(equals + 1);
		return action;
	}
	action.kind = host::UserAction::kClick;
	action.x = std::stof(text);
	size_t comma = text.find(',');
	action.y = std::stof(text.substr(comma + 1));
	action.secondary = text.find("secondary") != std::string::npos;
	return action;
}

std::unique_ptr<BBitmap> photo()
{
	return imageio::read_png(test::sample_path("coffee.png"));
}

class UnseenPreviewsTest : public testing::TestWithParam<Case> {};

TEST_P(UnseenPreviewsTest, GiveTheResultAndThePreviewOfAPreviewEachChange)
{
	const Case& row = GetParam();
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(row.addOn);
	ASSERT_NE(addOn, nullptr);
	// What the Reducer prints stays out of the test's output.
	host::set_print_sink([](const std::string&, const std::string&) {});
	host::CapturedPrints captured(row.addOn);
	for (bool preview : {false, true}) {
		SCOPED_TRACE(preview ? "the preview" : "the accepted result");
		host::LayerRun run;
		for (const char* text : row.actions)
			run.session.actions.push_back(action_of(text));
		run.session.preview = preview;
		host::LayerResult unseen = host::run_on_layer(*addOn, photo(), run);

		host::LayerSession watched(*addOn, photo(), nullptr, "the selection", false);
		for (const host::UserAction& action : run.session.actions) {
			if (action.kind == host::UserAction::kSet)
				watched.Set(action.label, action.value);
			else
				watched.Click(action);
		}
		std::unique_ptr<BBitmap> seen =
			preview ? watched.Preview() : std::move(watched.Accept(nullptr, nullptr).bitmap);
		ASSERT_NE(seen, nullptr);
		EXPECT_EQ(test::digest_of(*unseen.bitmap), test::digest_of(*seen));
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, UnseenPreviewsTest, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
