// addon-host serve as a process, asked over HTTP as the page asks: a refused request of each
// kind with its JSON error, the Reducer's accepted result equal to addon-host run's, the
// download, the file it will not replace unasked, and a clean stop on SIGTERM (under the
// thread sanitizer too, which then watches the server's threads).
#include "TestCommon.h"

#include <PngFile.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the server as a child process, learns its port and token from what it prints, and drives it
// with an HTTP client. Served owns the process and its output pipe; the fixture adds a small test
// image, a client and the token header. A typical test opens a session, chooses an add-on, sets
// controls, accepts, and polls the state until the run has ended. Only then does it compare the
// saved file, the download or the preview with what the command line writes for the same input.
// Stopping the server is itself checked, either by the test or by TearDown.
extern char** environ;

namespace {

using nlohmann::json;

// addon-host serve IMAGE on any free port, with the address it printed.
class Served {
public:
	// Blocks until the server prints its address or closes its output. On failure port stays 0,
	// which callers must check before using the object.
	explicit Served(const std::string& image)
	{
		int out[2];
		if (pipe(out) != 0)
			return;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// The child's standard output becomes the pipe's write end, so its printed lines arrive at
		// fOut.
		posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		std::vector<std::string> words = {ADDON_HOST_PROGRAM, "serve", image};
		// The pointers lead into the strings of words, which must stay alive and unchanged until
		// the spawn has returned.
		std::vector<char*> argv;
		for (std::string& word : words)
			argv.push_back(word.data());
		argv.push_back(nullptr);
		// posix_spawn returns an error number rather than -1, so anything but 0 means there is no
		// child to signal or wait for.
		if (posix_spawn(&fChild, ADDON_HOST_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
			fChild = -1;
		posix_spawn_file_actions_destroy(&actions);
		// While the parent holds the write end too, fgets would never see the end of output after
		// the child exits.
		close(out[1]);
		fOut = fdopen(out[0], "r");
		char line[512];
		std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
		std::cmatch found;
		while (fChild > 0 && std::fgets(line, sizeof(line), fOut) != nullptr) {
			if (std::regex_search(line, found, address)) {
				// The matches point into line, so port and token are copied out before the buffer
				// is used again.
				port = std::stoi(found[1]);
				token = found[2];
				break;
			}
		}
	}
	~Served()
	{
		// A test that ended early leaves the server running. SIGKILL cannot be ignored, so the
		// wait, which also reaps the child, does not hang on a server that refuses to stop.
		if (fChild > 0 && !fEnded) {
			kill(fChild, SIGKILL);
			waitpid(fChild, nullptr, 0);
		}
		if (fOut != nullptr)
			std::fclose(fOut);
	}

	// Sends SIGTERM and returns the exit status and what it printed after the address.
	int Stop(std::string* printed)
	{
		// Requires a started server, and only one call: with fChild at -1, kill would address
		// every process the caller may signal.
		kill(fChild, SIGTERM);
		char line[512];
		// Reads to the end of output before waiting; a child blocked on a full pipe would
		// otherwise never exit.
		while (std::fgets(line, sizeof(line), fOut) != nullptr)
			*printed += line;
		int status = 0;
		waitpid(fChild, &status, 0);
		// The process id is free for reuse once waited for, so the destructor must not signal it
		// again.
		fEnded = true;
		// Death by signal is reported as in a shell, 128 plus its number: 137 for SIGKILL. It can
		// thus not pass for a clean 0.
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	int port = 0;
	std::string token;

private:
	pid_t fChild = -1;
	FILE* fOut = nullptr;
	bool fEnded = false;
};

// Gives each test its own folder, image and server. The folder is declared before the server, so
// it is destroyed after the process has ended.
class ServeTest : public testing::Test {
protected:
	void SetUp() override
	{
		image = folder.File("ramp.png");
		// The first two colour values rise steadily to 234 and 232 without wrapping, so a region
		// cut from the wrong place shows up in the pixels.
		imageio::write_png(image, *test::make_bitmap(40, 30, [](int32 x, int32 y) {
			return test::argb(255, 6 * x, 8 * y, (x * y) & 0xFF);
		}));
		served = std::make_unique<Served>(image);
		// A fatal failure here skips the test body but not TearDown, which is why that one checks
		// the pointer and the port.
		ASSERT_GT(served->port, 0);
		client = std::make_unique<httplib::Client>("127.0.0.1", served->port);
		headers = {{"X-Token", served->token}};
	}
	// Every server stops cleanly, with status 0: under the thread sanitizer, a race it saw
	// makes the status another.
	void TearDown() override
	{
		// A second Stop would signal and wait for a process already gone; tests that stop the
		// server themselves set stopped.
		if (served != nullptr && served->port > 0 && !stopped) {
			std::string printed;
			EXPECT_EQ(served->Stop(&printed), 0);
		}
	}

	// The answer's status and JSON body.
	std::pair<int, json> Post(const std::string& path, const std::string& body,
		const httplib::Headers& with)
	{
		// No answer at all becomes status -1 with a null body, so a dead connection fails the
		// caller's status check.
		auto answer = client->Post(path.c_str(), with, body, "application/json");
		if (!answer)
			return {-1, json()};
		// Parsing without exceptions turns a body that is not JSON into a discarded value, for
		// which is_object() is false.
		return {answer->status, json::parse(answer->body, nullptr, false)};
	}
	std::pair<int, json> Post(const std::string& path, const std::string& body)
	{
		return Post(path, body, headers);
	}
	// An object without "session" gives an empty string, which a caller can assert on.
	std::string Session() { return Post("/api/sessions", "{}").second.value("session", ""); }
	// The state of `session` once its run has ended (null when the server does not answer).
	json StateWhenRunEnds(const std::string& session)
	{
		// Polls without pause or deadline, at least once. Call it after accept was answered, and
		// check the result for null before reading its fields.
		json state;
		do {
			auto answer = client->Get((session + "/state").c_str(), headers);
			if (!answer)
				return json();
			state = json::parse(answer->body);
		} while (state["running"].get<bool>());
		return state;
	}

	test::TempFolder folder;
	std::string image;
	std::unique_ptr<Served> served;
	std::unique_ptr<httplib::Client> client;
	httplib::Headers headers;
	bool stopped = false;
};

TEST_F(ServeTest, RefusesEachKindOfBadRequestWithAJsonError)
{
	std::string id = Session();
	ASSERT_FALSE(id.empty());
	// With the Reducer chosen, Palette Size is a known control, so its cases below are refused for
	// their value and not for their label.
	ASSERT_EQ(Post("/api/sessions/" + id + "/choose", R"({"addon":"Reducer"})").first, 200);
	std::string closed = Session();
	ASSERT_EQ(Post("/api/sessions/" + closed + "/close", "{}").first, 200);
	std::string session = "/api/sessions/" + id;
	// Carries the valid token, so that the 403 can only come from the Host.
	httplib::Headers foreign = {{"X-Token", served->token},
		{"Host", "attacker.example:" + std::to_string(served->port)}};
	// Each case replaces all headers through with, and its status tells the kinds of refusal
	// apart. The image is 40 pixels wide, so the click at x = 40 is the first column outside.
	const struct {
		const char* what;
		std::string path;
		std::string body;
		httplib::Headers with;
		int status;
	} cases[] = {
		{"no token", session + "/set", "{}", {}, 401},
		{"a wrong token", session + "/set", "{}", {{"X-Token", std::string(32, '0')}}, 401},
		{"a foreign Host", session + "/set", "{}", foreign, 403},
		{"an unknown add-on", session + "/choose", R"({"addon":"Nothing"})", headers, 404},
		{"an unknown control", session + "/set", R"({"label":"Volume","value":"3"})", headers, 400},
		{"a bad value", session + "/set", R"({"label":"Palette Size","value":"17"})", headers, 400},
		{"a value that is no string", session + "/set", R"({"label":"Palette Size","value":16})",
			headers, 400},
		{"a click outside", session + "/click", R"({"x":40,"y":3})", headers, 400},
		{"a click whose secondary is a number", session + "/click",
			R"({"x":4,"y":3,"secondary":1})", headers, 400},
		{"a click whose x is a string", session + "/click", R"({"x":"4","y":3})", headers, 400},
		{"an overwrite that is no boolean", session + "/accept", R"({"overwrite":"yes"})", headers,
			400},
		{"a body that is a JSON list", session + "/set", "[]", headers, 400},
		{"a closed session", "/api/sessions/" + closed + "/set", "{}", headers, 404},
		{"a body too large", session + "/set", std::string(64 * 1024, ' '), headers, 413},
		{"a body that is no JSON", session + "/set", "{", headers, 400},
	};
	for (const auto& refused : cases) {
		auto [status, body] = Post(refused.path, refused.body, refused.with);
		EXPECT_EQ(status, refused.status) << refused.what;
		// is_object() goes first because indexing a list or a discarded value with a key would
		// throw instead of failing the check.
		EXPECT_TRUE(body.is_object() && body["error"].is_string()) << refused.what;
	}

	// The region of the picture in view, each bad query its own 400.
	const char* const views[] = {
		"",
		"x=0&y=0&width=40&height=30",
		"x=-1&y=0&width=40&height=30&scale=1",
		"x=0&y=0&width=41&height=30&scale=1",
		"x=0&y=0&width=0&height=30&scale=1",
		"x=0&y=0&width=40&height=30&scale=0",
		"x=0&y=0&width=40&height=30&scale=1.5",
		"x=0&y=0&width=40&height=30&scale=nan",
		"x=1e3&y=0&width=40&height=30&scale=1",
		"x=0&y=0&width=40&height=30&scale=1&original=yes",
	};
	// The queries miss a field, leave the 40 by 30 image, select nothing, or give a number in a
	// form or range that is refused. Scales of 1 and 0.5 are accepted in the next test; 0, 1.5 and
	// nan are not.
	for (const char* query : views) {
		auto answer = client->Get((session + "/view.png?" + query).c_str(), headers);
		ASSERT_TRUE(answer) << query;
		EXPECT_EQ(answer->status, 400) << query;
		json body = json::parse(answer->body, nullptr, false);
		EXPECT_TRUE(body.is_object() && body["error"].is_string()) << query << ": " << answer->body;
	}
	std::string printed;
	// Stopped here rather than in TearDown, because the closing message is part of what is
	// checked.
	EXPECT_EQ(served->Stop(&printed), 0);
	stopped = true;
	EXPECT_NE(printed.find("addon-host: stopped"), std::string::npos) << printed;
}

TEST_F(ServeTest, ServesTheRegionInViewScaledAndTheIconWithoutToken)
{
	std::string session = "/api/sessions/" + Session();
	auto whole =
		client->Get((session + "/view.png?x=10&y=5&width=20&height=10&scale=1").c_str(), headers);
	ASSERT_TRUE(whole);
	ASSERT_EQ(whole->status, 200);
	// Before an add-on is chosen both numbers are 0; the preview test shows them to be the state's
	// choice and its count of previews.
	EXPECT_EQ(whole->get_header_value("X-Shows"), "0/0/false");
	std::string part = folder.File("part.png");
	std::FILE* file = std::fopen(part.c_str(), "wb");
	std::fwrite(whole->body.data(), 1, whole->body.size(), file);
	std::fclose(file);
	std::unique_ptr<BBitmap> shown = imageio::read_png(part);
	std::unique_ptr<BBitmap> original = imageio::read_png(image);
	// IntegerWidth() is the distance between the first and last column, one less than the number
	// of columns.
	ASSERT_EQ(shown->Bounds().IntegerWidth() + 1, 20);
	ASSERT_EQ(shown->Bounds().IntegerHeight() + 1, 10);
	// Steps by BytesPerRow, since rows may be padded, and returns three of the pixel's four bytes,
	// leaving alpha out.
	const auto pixel = [](const BBitmap& bitmap, int32 x, int32 y) {
		const uint8* at =
			static_cast<const uint8*>(bitmap.Bits()) + y * bitmap.BytesPerRow() + x * 4;
		return std::vector<int>(at, at + 3);
	};
	// Opposite corners pin both the offset and the size: (19, 9) in the part is (10 + 19, 5 + 9)
	// in the image.
	EXPECT_EQ(pixel(*shown, 0, 0), pixel(*original, 10, 5));
	EXPECT_EQ(pixel(*shown, 19, 9), pixel(*original, 29, 14));

	auto half =
		client->Get((session + "/view.png?x=0&y=0&width=40&height=30&scale=0.5").c_str(), headers);
	ASSERT_TRUE(half);
	file = std::fopen(part.c_str(), "wb");
	std::fwrite(half->body.data(), 1, half->body.size(), file);
	std::fclose(file);
	shown = imageio::read_png(part);
	EXPECT_EQ(shown->Bounds().IntegerWidth() + 1, 20);
	EXPECT_EQ(shown->Bounds().IntegerHeight() + 1, 15);
	// Each pixel is the mean of the four it covers.
	std::vector<int> mean(3, 0);
	// At half scale, pixel (2, 1) covers columns 4 and 5 of rows 2 and 3.
	for (int32 y : {2, 3})
		for (int32 x : {4, 5})
			for (int k = 0; k < 3; k++)
				mean[k] += pixel(*original, x, y)[k];
	// Adding 2 before dividing rounds to nearest, and the tolerance of 0 demands exactly that. For
	// the x * y value, 8 + 10 + 12 + 15 = 45 gives 47 / 4 = 11.
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(pixel(*shown, 2, 1)[k], (mean[k] + 2) / 4, 0) << k;

	// Sent without the token header, unlike the other requests of this test.
	auto icon = client->Get("/favicon.ico");
	ASSERT_TRUE(icon);
	EXPECT_EQ(icon->status, 200);
	EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
	// The PNG signature has one non-text byte before these three letters.
	EXPECT_EQ(icon->body.substr(1, 3), "PNG");
}

TEST_F(ServeTest, OneShotPreviewIsComputedFirstAndRunWritesIt)
{
	std::string session = "/api/sessions/" + Session();
	ASSERT_EQ(Post(session + "/choose", R"({"addon":"Contourer"})").first, 200);
	// Choosing only starts a preview; the output file must not exist until accept.
	EXPECT_FALSE(test::file_exists(folder.File("ramp-Contourer.png")));
	json state;
	do {
		auto answer = client->Get((session + "/state").c_str(), headers);
		ASSERT_TRUE(answer);
		state = json::parse(answer->body);
	} while (state["previewing"].get<bool>());
	EXPECT_EQ(state["previews"], 1) << state.dump();
	// Fetched before accept, so these bytes come from the preview and not from the run it is later
	// compared with.
	auto preview =
		client->Get((session + "/view.png?x=0&y=0&width=40&height=30&scale=1").c_str(), headers);
	ASSERT_TRUE(preview);
	EXPECT_EQ(preview->get_header_value("X-Shows"),
		std::to_string(state["choice"].get<int>()) + "/1/false");

	ASSERT_EQ(Post(session + "/accept", "{}").first, 200);
	state = StateWhenRunEnds(session);
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();
	std::string expected = folder.File("expected.png");
	test::ProcessResult run = test::run_addon_host({"run", "contourer", image, expected});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(test::read_file(folder.File("ramp-Contourer.png")), test::read_file(expected));
	std::string shown = folder.File("shown.png");
	std::FILE* file = std::fopen(shown.c_str(), "wb");
	std::fwrite(preview->body.data(), 1, preview->body.size(), file);
	std::fclose(file);
	std::unique_ptr<BBitmap> previewed = imageio::read_png(shown);
	std::unique_ptr<BBitmap> written = imageio::read_png(expected);
	// Equal lengths are asserted first, so that memcmp stays within both buffers.
	ASSERT_EQ(previewed->BitsLength(), written->BitsLength());
	EXPECT_EQ(std::memcmp(previewed->Bits(), written->Bits(), written->BitsLength()), 0)
		<< "the preview is what Run wrote";
}

TEST(ServeDownloadTest, HostileImageNameIsSavedUnderASafeName)
{
	test::TempFolder folder;
	// Quotes, semicolons and "filename*=" imitate the header's own syntax. In the expected ASCII
	// name each such character becomes one underscore, and so does the two-byte \xC3\xA9: the
	// three characters after x give "x___".
	std::string image = folder.File("a\"; filename*=UTF-8''evil.sh; x=\"\xC3\xA9.png");
	imageio::write_png(image, *test::make_bitmap(8, 6, [](int32 x, int32 y) {
		return test::argb(255, 30 * x, 40 * y, 90);
	}));
	// Started directly, since the fixture would serve its own ramp.png.
	Served served(image);
	ASSERT_GT(served.port, 0);
	httplib::Client client("127.0.0.1", served.port);
	httplib::Headers headers = {{"X-Token", served.token}};
	auto opened = client.Post("/api/sessions", headers, "{}", "application/json");
	ASSERT_TRUE(opened);
	std::string session =
		"/api/sessions/" + json::parse(opened->body)["session"].get<std::string>();
	ASSERT_EQ(client
				  .Post((session + "/choose").c_str(), headers, R"({"addon":"Reducer"})",
					  "application/json")
				  ->status,
		200);
	ASSERT_EQ(client.Post((session + "/accept").c_str(), headers, "{}", "application/json")->status,
		200);
	json state;
	do {
		state = json::parse(client.Get((session + "/state").c_str(), headers)->body);
	} while (state["running"].get<bool>());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();
	auto download = client.Get((session + "/result.png").c_str(), headers);
	ASSERT_TRUE(download);
	// The client library percent-decodes header values: the encoded name comes back whole,
	// after the ASCII name with every other character replaced.
	EXPECT_EQ(download->get_header_value("Content-Disposition"),
		"attachment; filename=\"a___filename__UTF-8__evil.sh__x___-Reducer.png\"; "
		"filename*=UTF-8''a\"; filename*=UTF-8''evil.sh; x=\"\xC3\xA9-Reducer.png");
	std::string printed;
	EXPECT_EQ(served.Stop(&printed), 0);
}

TEST_F(ServeTest, AcceptedResultEqualsRunAndIsNotReplacedUnasked)
{
	std::string session = "/api/sessions/" + Session();
	ASSERT_EQ(Post(session + "/choose", R"({"addon":"Reducer"})").first, 200);
	ASSERT_EQ(Post(session + "/set", R"({"label":"Dither Mode","value":"Floyd-Steinberg EDD"})")
				  .first,
		200);
	ASSERT_EQ(Post(session + "/set", R"({"label":"Palette Size","value":"16"})").first, 200);
	ASSERT_EQ(Post(session + "/accept", "{}").first, 200);
	json state = StateWhenRunEnds(session);
	ASSERT_FALSE(state.is_null());
	EXPECT_TRUE(state["accepted"].get<bool>()) << state.dump();
	EXPECT_EQ(state["saved"], "ramp-Reducer.png");

	// The same settings go through the command line, whose file is the reference for both the
	// saved file and the download.
	std::string expected = folder.File("expected.png");
	test::ProcessResult run = test::run_addon_host({"run", "reducer", image, expected, "--set",
		"Dither Mode=Floyd-Steinberg EDD", "--set", "Palette Size=16"});
	ASSERT_EQ(run.status, 0) << run.err;
	std::string saved = test::read_file(folder.File("ramp-Reducer.png"));
	EXPECT_EQ(saved, test::read_file(expected));
	auto download = client->Get((session + "/result.png").c_str(), headers);
	ASSERT_TRUE(download);
	EXPECT_EQ(download->body, saved);
	EXPECT_NE(download->get_header_value("Content-Disposition").find("ramp-Reducer.png"),
		std::string::npos);

	// Again: the file is there, so the server asks first.
	ASSERT_EQ(Post(session + "/choose", R"({"addon":"Reducer"})").first, 200);
	// The first run's file is in the way: the answer must be a conflict marked "exists", and the
	// folder listing below shows that no further file appeared.
	auto [status, body] = Post(session + "/accept", "{}");
	EXPECT_EQ(status, 409);
	EXPECT_TRUE(body.value("exists", false));
	EXPECT_EQ(test::folder_entries(folder.Path()),
		(std::vector<std::string>{"expected.png", "ramp-Reducer.png", "ramp.png"}));
}

TEST_F(ServeTest, WhatTheAddOnsPrintGoesToTheLogItNamesNotToItsTerminal)
{
	std::string session = "/api/sessions/" + Session();
	ASSERT_EQ(Post(session + "/choose", R"({"addon":"Reducer"})").first, 200);
	// In this mode the Reducer prints "Still improving" while it works, which gives the test a
	// text to look for.
	ASSERT_EQ(Post(session + "/set", R"({"label":"Palette Mode","value":"GLA Palette"})").first,
		200);
	ASSERT_EQ(Post(session + "/set", R"({"label":"Palette Size","value":"4"})").first, 200);
	ASSERT_EQ(Post(session + "/accept", "{}").first, 200);
	json state = StateWhenRunEnds(session);
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();

	std::string printed;
	// Once the server has exited, its output has been read to the end and the log can be read
	// whole.
	EXPECT_EQ(served->Stop(&printed), 0);
	stopped = true;
	EXPECT_EQ(printed.find("Still improving"), std::string::npos) << printed;
	std::smatch found;
	// The matches refer to printed, so it must not change until the path is copied out of them.
	ASSERT_TRUE(std::regex_search(printed, found,
		std::regex(R"(the add-ons print into (\S+addon-host-serve-\S+\.log))")))
		<< printed;
	std::string log = found[1];
	// Finding the text here proves that it was printed at all; its absence from the terminal would
	// otherwise mean little.
	EXPECT_NE(test::read_file(log).find("Still improving\n"), std::string::npos);
	// The log outlives the server, so the test removes it.
	unlink(log.c_str());
}

}  // namespace
