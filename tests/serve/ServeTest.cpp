// addon-host serve as a process, asked over HTTP as the page asks: a refused request of each
// kind with its JSON error, the address without its token, the Reducer's accepted result equal
// to addon-host run's, the download the saved file's bytes (a JPEG's profile and metadata with
// it), the file it will not replace unasked, an image name escaped on the terminal, and a clean
// stop on SIGTERM (under the thread sanitizer too, which then watches the server's threads).
#include "ProfileBytes.h"
#include "ServeClient.h"
#include "ServedProcess.h"
#include "TestCommon.h"
#include "TestHttp.h"

#include <ImageFile.h>
#include <PngFile.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <regex>
#include <unistd.h>

namespace {

using nlohmann::json;

// Gives a test its own folder, picture, server process and client. Tests that need another image
// name or format start their own ServedProcess instead.
class ServeTest : public testing::Test {
protected:
	void SetUp() override
	{
		image = folder.File("ramp.png");
		// Red grows by 6 per column (0 to 234) and green by 8 per row (0 to 232), so no two pixels
		// are alike and a view taken at a wrong offset shows in the comparison. The file must
		// exist before the server below is started on it.
		imageio::write_png(image, *test::make_bitmap(40, 30, [](int32 x, int32 y) {
			return test::argb(255, 6 * x, 8 * y, (x * y) & 0xFF);
		}));
		served = std::make_unique<test::ServedProcess>(image);
		// A fatal failure here skips the test's body but not TearDown, which is why TearDown asks
		// again whether a server is there and serving.
		ASSERT_TRUE(served->Serving());
		client = test::ServeClient(*served);
	}
	// Every server stops cleanly, with status 0: under the thread sanitizer, a race it saw
	// makes the status another.
	void TearDown() override
	{
		// Serving() looks at the port alone, which keeps its value after a stop. A test that stops
		// the server itself must therefore set stopped, or it would be stopped a second time here.
		if (served != nullptr && served->Serving() && !stopped) {
			test::ProcessResult stop = served->Stop();
			EXPECT_EQ(stop.status, 0) << stop.err;
		}
	}

	// Chooses the Reducer in `session`, sets each (label, value) in turn and accepts: the state
	// once the run has ended, or null where a step failed.
	json AcceptedReducer(const std::string& session,
		const std::vector<std::pair<std::string, std::string>>& settings)
	{
		// Returns its outcome instead of using ASSERT_EQ, which needs a function returning void;
		// the EXPECT still names the step that was refused.
		auto step = [&](const std::string& action, const json& body, const std::string& what) {
			int status = client.Post(session + action, body.dump()).first;
			EXPECT_EQ(status, 200) << what;
			return status == 200;
		};
		bool done = step("/choose", {{"addon", "Reducer"}}, "choose");
		// The call stands before "&& done", so each setting is sent, and its failure reported,
		// even after an earlier one failed; the other order would skip it. A false result stays
		// false to the end.
		for (const auto& [label, value] : settings)
			done = step("/set", {{"label", label}, {"value", value}}, label) && done;
		done = step("/accept", json::object(), "accept") && done;
		// After a failed step there may be no run to wait for, so the state is not asked for and
		// the caller gets null.
		return done ? client.StateOnceNot(session, "running") : json();
	}

	// Members are destroyed in reverse order, so the folder declared before the server also
	// outlives it.
	test::TempFolder folder;
	std::string image;
	std::unique_ptr<test::ServedProcess> served;
	test::ServeClient client;
	// Set by a test that has already called Stop() to read the server's output.
	bool stopped = false;
};

// A PNG's chunk types in order.
std::vector<std::string> chunk_types(const std::string& png)
{
	std::vector<std::string> types;
	const size_t kSignature = 8;
	// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of 12 +
	// length. IHDR at 8 has 13 bytes of data, so the next chunk starts at 8 + 12 + 13 = 33. The
	// condition keeps the eight bytes read here inside the string, and a length that points past
	// the end finishes the loop.
	for (size_t at = kSignature; at + 8 <= png.size();) {
		const auto* bytes = reinterpret_cast<const unsigned char*>(png.data() + at);
		// The length is big-endian. The first byte is widened before its shift, since an int could
		// not hold a value of 128 or more moved up by 24 bits.
		size_t length = (size_t)bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
		types.push_back(png.substr(at + 4, 4));
		at += 12 + length;
	}
	return types;
}

bool has(const std::vector<std::string>& list, const std::string& item)
{
	return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(ServeTest, RefusesEachKindOfBadRequestWithAJsonError)
{
	// This session has the Reducer chosen, so that the cases on controls and values fail for their
	// own reason and not for want of an add-on. The second one is closed at once and serves the
	// closed-session case.
	std::string id = client.Session();
	ASSERT_FALSE(id.empty());
	ASSERT_EQ(client.Post("/api/sessions/" + id + "/choose", R"({"addon":"Reducer"})").first, 200);
	std::string closed = client.Session();
	ASSERT_EQ(client.Post("/api/sessions/" + closed + "/close", "{}").first, 200);
	std::string session = "/api/sessions/" + id;
	// The token is the right one and the port the server's own, so the Host name alone can cause
	// the 403.
	test::Headers foreign = {{"X-Token", served->token},
		{"Host", "attacker.example:" + std::to_string(served->port)}};
	// Each case names its path, body, headers and expected status. The click at x = 40 is one past
	// the last column, 39, of the 40-pixel picture. The body of 65536 spaces is no JSON either,
	// yet 413 is expected, so the size has to be judged before the content.
	const struct {
		const char* what;
		std::string path;
		std::string body;
		test::Headers with;
		int status;
	} cases[] = {
		{"no token", session + "/set", "{}", {}, 401},
		{"a wrong token", session + "/set", "{}", {{"X-Token", std::string(32, '0')}}, 401},
		{"a foreign Host", session + "/set", "{}", foreign, 403},
		{"an unknown add-on", session + "/choose", R"({"addon":"Nothing"})", client.headers, 404},
		{"an unknown control", session + "/set", R"({"label":"Volume","value":"3"})",
			client.headers, 400},
		{"a bad value", session + "/set", R"({"label":"Palette Size","value":"17"})",
			client.headers, 400},
		{"a value that is no string", session + "/set", R"({"label":"Palette Size","value":16})",
			client.headers, 400},
		{"a click outside", session + "/click", R"({"x":40,"y":3})", client.headers, 400},
		{"a click whose secondary is a number", session + "/click",
			R"({"x":4,"y":3,"secondary":1})", client.headers, 400},
		{"a click whose x is a string", session + "/click", R"({"x":"4","y":3})", client.headers,
			400},
		{"an overwrite that is no boolean", session + "/accept", R"({"overwrite":"yes"})",
			client.headers, 400},
		{"a body that is a JSON list", session + "/set", "[]", client.headers, 400},
		{"a closed session", "/api/sessions/" + closed + "/set", "{}", client.headers, 404},
		{"a body too large", session + "/set", std::string(64 * 1024, ' '), client.headers, 413},
		{"a body that is no JSON", session + "/set", "{", client.headers, 400},
		{"no such action", session + "/dance", "{}", client.headers, 404},
	};
	for (const auto& refused : cases) {
		auto [status, body] = client.Post(refused.path, refused.body, refused.with);
		EXPECT_EQ(status, refused.status) << refused.what;
		// is_object() comes first because indexing a string or a list by key throws. A missing
		// "error" reads as null, which is no string and fails the check.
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
	// Apart from the empty query and the one without a scale, each query spoils one parameter of a
	// view that fits the 40 by 30 picture: a width of 41, for example, reaches one column too far.
	for (const char* query : views) {
		test::HttpAnswer answer = client.Get(session + "/view.png?" + query);
		EXPECT_EQ(answer.status, 400) << query;
		json body = answer.Json();
		EXPECT_TRUE(body.is_object() && body["error"].is_string()) << query << ": " << answer.body;
	}
	// Stopped here and not in TearDown because the output is checked too. A status of 0 also shows
	// that the server outlived all the refused requests.
	test::ProcessResult stop = served->Stop();
	stopped = true;
	EXPECT_EQ(stop.status, 0) << stop.err;
	EXPECT_NE(stop.out.find("addon-host: stopped"), std::string::npos) << stop.out;
}

TEST_F(ServeTest, TheAddressWithoutItsTokenGetsAPageThatSaysWhichToOpen)
{
	// The empty header list replaces the client's own, so this request carries no token.
	test::HttpAnswer page = client.Get("/", {});
	EXPECT_EQ(page.status, 401);
	EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
	EXPECT_NE(page.body.find("printed"), std::string::npos) << page.body;
	EXPECT_EQ(page.body.find(served->token), std::string::npos) << "the token is no part of it";
	// Here the token travels in the query, as in the printed address, and the page must pass it on
	// in the address of its script.
	test::HttpAnswer whole = client.Get("/?token=" + served->token, {});
	EXPECT_EQ(whole.status, 200);
	EXPECT_NE(whole.body.find("app.js?token=" + served->token), std::string::npos);
	EXPECT_EQ(whole.Header("X-Frame-Options"), "DENY");

	test::HttpAnswer list = client.Get("/api/addons");
	ASSERT_EQ(list.status, 200);
	json reducer;
	json listed = list.Json();
	// When no record matches, reducer stays null and the comparisons below fail.
	for (const json& addOn : listed["addons"]) {
		if (addOn["file"] == "Reducer")
			reducer = addOn;
	}
	EXPECT_EQ(reducer["label"], "Reducer…");
	EXPECT_EQ(reducer["category"], "COLOR_ADD_ON");
	EXPECT_EQ(reducer["interactive"], true);
	EXPECT_EQ(reducer["help"], "Starts adjusting the image brightness.");
	EXPECT_NE(reducer["summary"].get<std::string>().find("colours"), std::string::npos);
	// Each is describe --json's record, but for the server's folders.
	for (const json& addOn : listed["addons"]) {
		json described =
			json::parse(test::run_addon_host({"describe", addOn.at("file"), "--json"}).out);
		// The command reports a path that the server's list leaves out. With it removed the two
		// records must be equal as a whole, so a key found on one side alone fails the test.
		described.erase("path");
		EXPECT_EQ(addOn, described);
	}
}

TEST_F(ServeTest, ServesTheRegionInViewScaledAndTheIconWithoutToken)
{
	std::string session = "/api/sessions/" + client.Session();
	test::HttpAnswer whole = client.Get(session + "/view.png?x=10&y=5&width=20&height=10&scale=1");
	ASSERT_EQ(whole.status, 200);
	// No add-on is chosen yet, so both numbers are 0; the preview test below expects the state's
	// choice as the first.
	EXPECT_EQ(whole.Header("X-Shows"), "0/0/false");
	std::string part = folder.File("part.png");
	test::write_file(part, whole.body);
	std::unique_ptr<BBitmap> shown = imageio::read_png(part);
	std::unique_ptr<BBitmap> original = imageio::read_png(image);
	// Bounds are inclusive: a bitmap 20 pixels wide has an IntegerWidth of 19, hence the + 1 here
	// and below.
	ASSERT_EQ(shown->Bounds().IntegerWidth() + 1, 20);
	ASSERT_EQ(shown->Bounds().IntegerHeight() + 1, 10);
	// Rows are found through BytesPerRow, as a row may be longer than its pixels. The three colour
	// bytes of the four are copied out and the last one is left aside.
	const auto pixel = [](const BBitmap& bitmap, int32 x, int32 y) {
		const uint8* at =
			static_cast<const uint8*>(bitmap.Bits()) + y * bitmap.BytesPerRow() + x * 4;
		return std::vector<int>(at, at + 3);
	};
	// Two opposite corners fix both the offset and the size: the view starts at (10, 5), so its
	// pixel (19, 9) is the original's (29, 14).
	EXPECT_EQ(pixel(*shown, 0, 0), pixel(*original, 10, 5));
	EXPECT_EQ(pixel(*shown, 19, 9), pixel(*original, 29, 14));

	test::HttpAnswer half = client.Get(session + "/view.png?x=0&y=0&width=40&height=30&scale=0.5");
	test::write_file(part, half.body);
	shown = imageio::read_png(part);
	EXPECT_EQ(shown->Bounds().IntegerWidth() + 1, 20);
	EXPECT_EQ(shown->Bounds().IntegerHeight() + 1, 15);
	// Each pixel is the mean of the four it covers.
	std::vector<int> mean(3, 0);
	// At half scale the pixel (2, 1) covers columns 4 and 5 of rows 2 and 3.
	for (int32 y : {2, 3})
		for (int32 x : {4, 5})
			for (int k = 0; k < 3; k++)
				mean[k] += pixel(*original, x, y)[k];
	// Adding 2 before dividing by 4 rounds to the nearest. The blue values 8, 10, 12 and 15 sum to
	// 45, and 47 / 4 gives 11 for a mean of 11.25. A tolerance of 0 asks for exactly that value.
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(pixel(*shown, 2, 1)[k], (mean[k] + 2) / 4, 0) << k;

	test::HttpAnswer icon = client.Get("/favicon.ico", {});
	EXPECT_EQ(icon.status, 200);
	EXPECT_EQ(icon.Header("Content-Type"), "image/png");
	// A PNG's first byte is 0x89, so the letters start at index 1.
	EXPECT_EQ(icon.body.substr(1, 3), "PNG");
}

TEST_F(ServeTest, OneShotPreviewIsComputedFirstAndRunWritesIt)
{
	std::string session = "/api/sessions/" + client.Session();
	ASSERT_EQ(client.Post(session + "/choose", R"({"addon":"Contourer"})").first, 200);
	EXPECT_FALSE(test::file_exists(folder.File("ramp-Contourer.png")));
	// The preview is worked out after the choice has been answered, so the view may be fetched
	// only once this wait is over.
	json state = client.StateOnceNot(session, "previewing");
	ASSERT_FALSE(state.is_null());
	EXPECT_EQ(state["previews"], 1) << state.dump();
	// Fetched before the acceptance, so that these pixels are the preview's and can be compared
	// with the written file at the end.
	test::HttpAnswer preview = client.Get(session + "/view.png?x=0&y=0&width=40&height=30&scale=1");
	EXPECT_EQ(preview.Header("X-Shows"), std::to_string(state["choice"].get<int>()) + "/1/false");

	ASSERT_EQ(client.Post(session + "/accept", "{}").first, 200);
	state = client.StateOnceNot(session, "running");
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();
	std::string expected = folder.File("expected.png");
	// The command line makes the reference from the same image, under a name of its own so that it
	// does not touch the server's file.
	test::ProcessResult run = test::run_addon_host({"run", "contourer", image, expected});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(test::read_file(folder.File("ramp-Contourer.png")), test::read_file(expected));
	std::string shown = folder.File("shown.png");
	test::write_file(shown, preview.body);
	std::unique_ptr<BBitmap> previewed = imageio::read_png(shown);
	std::unique_ptr<BBitmap> written = imageio::read_png(expected);
	// Equal lengths are asserted first because memcmp reads that many bytes from both bitmaps. It
	// compares the whole buffers, the fourth byte of each pixel included.
	ASSERT_EQ(previewed->BitsLength(), written->BitsLength());
	EXPECT_EQ(std::memcmp(previewed->Bits(), written->Bits(), written->BitsLength()), 0)
		<< "the preview is what Run wrote";
}

TEST(ServeDownloadTest, HostileImageNameIsSavedUnderASafeNameAndShownEscaped)
{
	test::TempFolder folder;
	// The name holds what could end or extend a quoted header value (a quote, semicolons, a second
	// filename*), a letter of two UTF-8 bytes and a terminal colour sequence. The bracket is no
	// hexadecimal digit, so it ends the \x1b escape.
	std::string image = folder.File("a\"; filename*=UTF-8''evil.sh; x=\"\xC3\xA9\x1b[31m.png");
	imageio::write_png(image, *test::make_bitmap(8, 6, [](int32 x, int32 y) {
		return test::argb(255, 30 * x, 40 * y, 90);
	}));
	test::ServedProcess served(image);
	ASSERT_TRUE(served.Serving());
	test::ServeClient client(served);
	std::string session = "/api/sessions/" + client.Session();
	ASSERT_EQ(client.Post(session + "/choose", R"({"addon":"Reducer"})").first, 200);
	ASSERT_EQ(client.Post(session + "/accept", "{}").first, 200);
	json state = client.StateOnceNot(session, "running");
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();
	// In the expected ASCII name five underscores follow the x, for the equals sign, the quote,
	// the accented letter, the escape and the bracket: the letter's two bytes become one
	// underscore. In the encoded name they stay two, %C3%A9.
	test::HttpAnswer download = client.Get(session + "/result.png");
	EXPECT_EQ(download.status, 200);
	// The ASCII name with every other character replaced, then the name percent-encoded.
	EXPECT_EQ(download.Header("Content-Disposition"),
		"attachment; filename=\"a___filename__UTF-8__evil.sh__x_____31m-Reducer.png\"; "
		"filename*=UTF-8''a%22%3B%20filename%2A%3DUTF-8%27%27evil.sh%3B%20x%3D%22%C3%A9%1B%5B31m-"
		"Reducer.png");
	test::ProcessResult stop = served.Stop();
	EXPECT_EQ(stop.status, 0);
	// On the terminal the name's escape character is shown as an escape, as run shows it.
	EXPECT_EQ(stop.out.find('\x1b'), std::string::npos) << stop.out;
	EXPECT_NE(stop.out.find("\\033[31m.png at http://"), std::string::npos) << stop.out;
}

// A JPEG with an sRGB profile, XMP, EXIF and a resolution, as a camera or an editor writes one.
void write_jpeg_with_metadata(const std::string& path)
{
	// The profile, resolution, EXIF and XMP set here correspond to the PNG chunks iCCP, pHYs, eXIf
	// and iTXt that the test below looks for. In the EXIF entry "Cam" with its closing zero is
	// four bytes, which fit in the value field itself, so no offset is needed.
	imageio::EncodeOptions options;
	options.iccProfile = test::profile_bytes(cmsCreate_sRGBProfile());
	// A TIFF structure of one IFD with one entry: Make = "Cam".
	options.metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'C',
		'a', 'm', 0, 0, 0, 0, 0};
	options.metadata.xmp =
		"<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
		"xmlns:x=\"adobe:ns:meta/\">"
		"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
		"rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/jpeg"
		"</dc:format></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
	options.metadata.xDpi = options.metadata.yDpi = 300;
	imageio::write_image(path, imageio::ImageFormat::kJpeg,
		*test::make_bitmap(24, 16,
			[](int32 x, int32 y) { return test::argb(255, 10 * x, 15 * y, 128); }),
		options);
}

TEST(ServeDownloadTest, TheDownloadIsTheSavedFileWithTheJpegsProfileAndMetadata)
{
	test::TempFolder folder;
	write_jpeg_with_metadata(folder.File("photo.jpg"));
	test::ServedProcess served(folder.File("photo.jpg"));
	ASSERT_TRUE(served.Serving());
	test::ServeClient client(served);
	std::string session = "/api/sessions/" + client.Session();
	ASSERT_EQ(client.Post(session + "/choose", R"({"addon":"Histostretcher"})").first, 200);
	ASSERT_FALSE(client.StateOnceNot(session, "previewing").is_null());
	ASSERT_EQ(client.Post(session + "/accept", "{}").first, 200);
	json state = client.StateOnceNot(session, "running");
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();

	// The result is a PNG although the source is a JPEG, so the metadata has to be carried from
	// one format's containers to the other's.
	std::string saved = test::read_file(folder.File("photo-Histostretcher.png"));
	std::vector<std::string> chunks = chunk_types(saved);
	for (const char* kept : {"iCCP", "pHYs", "eXIf", "iTXt"})
		EXPECT_TRUE(has(chunks, kept)) << kept << " is kept in the saved file";
	test::HttpAnswer download = client.Get(session + "/result.png");
	EXPECT_EQ(download.status, 200);
	// Compared inside EXPECT_TRUE so that a failure does not print two binary files.
	EXPECT_TRUE(download.body == saved) << "the download is the saved file's bytes";
	EXPECT_EQ(served.Stop().status, 0);
}

TEST_F(ServeTest, AcceptedResultEqualsRunAndIsNotReplacedUnasked)
{
	std::string session = "/api/sessions/" + client.Session();
	json state =
		AcceptedReducer(session, {{"Dither Mode", "Floyd-Steinberg EDD"}, {"Palette Size", "16"}});
	ASSERT_FALSE(state.is_null());
	EXPECT_TRUE(state["accepted"].get<bool>()) << state.dump();
	EXPECT_EQ(state["saved"], "ramp-Reducer.png");

	std::string expected = folder.File("expected.png");
	// The same labels and values as in the session above; any difference would change the result
	// and break the byte comparison.
	test::ProcessResult run = test::run_addon_host({"run", "reducer", image, expected, "--set",
		"Dither Mode=Floyd-Steinberg EDD", "--set", "Palette Size=16"});
	ASSERT_EQ(run.status, 0) << run.err;
	std::string saved = test::read_file(folder.File("ramp-Reducer.png"));
	EXPECT_EQ(saved, test::read_file(expected));
	test::HttpAnswer download = client.Get(session + "/result.png");
	EXPECT_TRUE(download.body == saved);
	EXPECT_NE(download.Header("Content-Disposition").find("ramp-Reducer.png"), std::string::npos);

	// Again: the file is there, so the server asks first.
	ASSERT_EQ(client.Post(session + "/choose", R"({"addon":"Reducer"})").first, 200);
	// The body has no "overwrite", so the existing ramp-Reducer.png must lead to a 409 with
	// "exists" set and not to a new run.
	auto [status, body] = client.Post(session + "/accept", "{}");
	EXPECT_EQ(status, 409);
	EXPECT_TRUE(body.value("exists", false));
	// The whole listing is compared, so a copy under another name or a leftover temporary file
	// would fail the test as well.
	EXPECT_EQ(test::folder_entries(folder.Path()),
		(std::vector<std::string>{"expected.png", "ramp-Reducer.png", "ramp.png"}));
}

TEST_F(ServeTest, WhatTheAddOnsPrintGoesToTheLogItNamesNotToItsTerminal)
{
	std::string session = "/api/sessions/" + client.Session();
	json state = AcceptedReducer(session, {{"Palette Mode", "GLA Palette"}, {"Palette Size", "4"}});
	ASSERT_FALSE(state.is_null());
	ASSERT_TRUE(state["accepted"].get<bool>()) << state.dump();

	// Stopping first makes the output and the log complete before either is read.
	test::ProcessResult stop = served->Stop();
	stopped = true;
	EXPECT_EQ(stop.status, 0);
	EXPECT_EQ(stop.out.find("Still improving"), std::string::npos) << stop.out;
	std::smatch found;
	// Asserted, because without a match there is no found[1] to open. The matches point into
	// stop.out, which has to stay alive and unchanged while they are used.
	ASSERT_TRUE(std::regex_search(stop.out, found,
		std::regex(R"(the add-ons print into (\S+addon-host-serve-\S+\.log))")))
		<< stop.out;
	std::string log = found[1];
	EXPECT_NE(test::read_file(log).find("Still improving\n"), std::string::npos);
	// The log remains after the server has ended, so the test deletes it itself.
	unlink(log.c_str());
}

}  // namespace
