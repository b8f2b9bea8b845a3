// addon-host serve with every thread start from the nth on failing (n = 2 ... 40; the first is
// the command's own signal thread), through a library preloaded into the process (n = 0: none
// fails): the server
// either refuses to start with one line and status 1, or answers every request of a session
// (a choice, a change, a view, an acceptance) as usual or with 503 and a reason, and stops on
// SIGTERM with status 0. Never a signal, never a request left unanswered, never a hang.
#include "ServedProcess.h"
#include "TestCommon.h"
#include "TestHttp.h"

#include <PngFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Long enough for any step on a loaded machine; a step that takes longer hangs.
const auto kStepLimit = 60s;
const int kStopSeconds = 60;

class ServeThreadFailureTest : public testing::TestWithParam<int> {
protected:
	// Asks and checks that the answer is one the page knows: 200, 409 (a state it asked out
	// of turn) or 503 with a reason (no thread for it now).
	json Ask(const std::string& method, const std::string& path, const std::string& body = "")
	{
		test::HttpAnswer answer = test::http_request(port, method, path, token, body, kStepLimit);
		EXPECT_TRUE(answer.status == 200 || answer.status == 409 || answer.status == 503)
			<< method << " " << path << ": " << answer.status;
		if (answer.status == 503) {
			json refusal = answer.Json();
			EXPECT_TRUE(refusal.is_object() && !refusal.value("error", "").empty())
				<< path << ": " << answer.body;
		}
		if (GetParam() == 0) {
			EXPECT_EQ(answer.status, 200) << method << " " << path << " with no start failing";
		}
		status = answer.status;
		return answer.status == 200 && answer.Header("Content-Type") == "application/json"
			? answer.Json()
			: json();
	}

	// Asks for the state until `field` is false, at most kStepLimit.
	void WaitWhile(const std::string& session, const char* field)
	{
		const auto end = std::chrono::steady_clock::now() + kStepLimit;
		json state;
		do {
			state = Ask("GET", session + "/state");
			if (status != 200 || !state.value(field, false))
				return;
			std::this_thread::sleep_for(20ms);
		} while (std::chrono::steady_clock::now() < end);
		ADD_FAILURE() << "still " << field << " after " << kStepLimit.count() << " s";
	}

	int port = 0;
	test::Headers token;
	int status = 0;
};

TEST_P(ServeThreadFailureTest, RefusesToStartWithALineOrAnswersEveryRequest)
{
	test::TempFolder folder;
	std::string image = folder.File("ramp.png");
	imageio::write_png(image, *test::make_bitmap(48, 32, [](int32 x, int32 y) {
		return test::argb(255, 5 * x, 7 * y, (x * y) & 0xFF);
	}));
	std::vector<std::string> environment = {"LD_PRELOAD=" FAILING_THREAD_STARTS};
	if (GetParam() > 0)
		environment.push_back("THREAD_FAULT_FROM=" + std::to_string(GetParam()));
	test::ServedProcess served(image, environment);
	if (!served.Serving()) {
		test::ProcessResult refused = served.Finish(kStopSeconds);
		EXPECT_EQ(refused.status, 1) << refused.err;
		EXPECT_EQ(refused.err.rfind("addon-host: ", 0), 0u) << refused.err;
		EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
		return;
	}
	port = served.port;
	token = {{"X-Token", served.token}};
	Ask("GET", "/?token=" + served.token);
	std::string session =
		"/api/sessions/" + Ask("POST", "/api/sessions", "{}").value("session", "");
	for (const char* addOn : {"Reducer", "Contourer", "Interference"}) {
		SCOPED_TRACE(addOn);
		Ask("POST", session + "/choose", std::string(R"({"addon":")") + addOn + "\"}");
		if (status != 200)
			continue;
		if (std::string(addOn) == "Reducer")
			Ask("POST", session + "/set", R"({"label":"Palette Size","value":"16"})");
		if (std::string(addOn) == "Interference")
			Ask("POST", session + "/click", R"({"x":20,"y":10})");
		WaitWhile(session, "previewing");
		Ask("GET", session + "/view.png?x=0&y=0&width=48&height=32&scale=1");
		Ask("POST", session + "/accept", R"({"overwrite":true})");
		WaitWhile(session, "running");
	}
	test::ProcessResult stop = served.Stop(kStopSeconds);
	EXPECT_EQ(stop.status, 0) << stop.err;
	if (GetParam() == 0) {
		EXPECT_EQ(test::folder_entries(folder.Path()),
			(std::vector<std::string>{"ramp-Contourer.png", "ramp-Interference.png",
				"ramp-Reducer.png", "ramp.png"}));
	}
}

// With none failing, the same requests all succeed: the session is no empty one.
INSTANTIATE_TEST_SUITE_P(NoneFailing, ServeThreadFailureTest, testing::Values(0));
INSTANTIATE_TEST_SUITE_P(FromTheNth, ServeThreadFailureTest, testing::Range(2, 41));

}  // namespace
