// addon-host serve against what any process of the machine may send it, each attack from real
// sockets of the loopback: a Range of many parts, slow headers and a slow body from more
// connections than the server has threads, chunked bodies of 1 MiB and 300 MiB, malformed and
// oversized headers, and more connections from one address than it takes. Each is answered as
// the README says, a real request is answered while the attackers hold their connections, and
// the server is alive at the end. Where time matters the bounds are generous: nothing here
// depends on how fast a loaded machine runs.
#include "ServedProcess.h"
#include "TestCommon.h"
#include "TestHttp.h"

#include <PngFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The server's limits, as the README gives them.
const size_t kMaxBody = 16 * 1024;
const int kConnectionsPerAddress = 32;
const auto kDeadline = 10s;
// Threads the server reads connections and answers requests with: 2 + 8.
const int kServerThreads = 10;
// A real request is answered within this while attackers hold their connections.
const auto kAnswered = 5s;
// An attacker that keeps sending is cut off within this.
const auto kCutOff = kDeadline + 20s;

class HostileRequestTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		sFolder = new test::TempFolder;
		std::string image = sFolder->File("ramp.png");
		imageio::write_png(image, *test::make_bitmap(64, 48, [](int32 x, int32 y) {
			return test::argb(255, 4 * x, 5 * y, (x * y) & 0xFF);
		}));
		sServed = new test::ServedProcess(image);
	}
	static void TearDownTestSuite()
	{
		if (sServed->Serving()) {
			test::ProcessResult stop = sServed->Stop();
			EXPECT_EQ(stop.status, 0) << stop.err;
		}
		delete sServed;
		delete sFolder;
	}
	void SetUp() override
	{
		ASSERT_TRUE(sServed->Serving());
		port = sServed->port;
		token = {{"X-Token", sServed->token}};
	}
	void TearDown() override { EXPECT_TRUE(sServed->Alive()) << "the server is alive"; }

	// A real request of the page, answered 200 in time.
	void ExpectARealRequestAnswered(const char* during)
	{
		auto start = std::chrono::steady_clock::now();
		test::HttpAnswer answer =
			test::http_request(port, "GET", "/api/addons", token, "", kAnswered);
		EXPECT_EQ(answer.status, 200) << "a real request during " << during;
		EXPECT_LE(std::chrono::steady_clock::now() - start, kAnswered) << during;
	}

	std::string Session()
	{
		return "/api/sessions/"
			+ test::http_request(port, "POST", "/api/sessions", token, "{}")
				  .Json()
				  .value("session", "");
	}

	static test::TempFolder* sFolder;
	static test::ServedProcess* sServed;
	int port = 0;
	test::Headers token;
};

test::TempFolder* HostileRequestTest::sFolder = nullptr;
test::ServedProcess* HostileRequestTest::sServed = nullptr;

// Sends `step` on each connection every half second, from a thread, until stopped or until
// the server ends them all.
class Trickle {
public:
	Trickle(std::vector<test::TestConnection>& connections, std::string step)
		: fThread([this, &connections, step] {
			  while (!fStop) {
				  for (test::TestConnection& connection : connections)
					  connection.Send(step, 100ms);
				  std::this_thread::sleep_for(500ms);
			  }
		  })
	{
	}
	~Trickle()
	{
		fStop = true;
		fThread.join();
	}

private:
	std::atomic<bool> fStop{false};
	std::thread fThread;
};

std::string range_of(int parts)
{
	std::string range = "bytes=0-";
	for (int i = 1; i < parts; i++)
		range += ",0-";
	return range;
}

TEST_F(HostileRequestTest, ARangeOfManyPartsIsIgnoredAndTheWholeAnswerSentOnce)
{
	test::HttpAnswer plain = test::http_request(port, "GET", "/api/addons", token);
	ASSERT_EQ(plain.status, 200);
	for (int parts : {800, 5000}) {
		test::Headers ranged = token;
		ranged.push_back({"Range", range_of(parts)});
		test::HttpAnswer answer = test::http_request(port, "GET", "/api/addons", ranged);
		EXPECT_EQ(answer.status, 200) << parts;
		EXPECT_EQ(answer.Header("Content-Range"), "") << parts;
		EXPECT_TRUE(answer.body == plain.body) << parts;
		// Without the token: one refusal, once.
		test::HttpAnswer refused =
			test::http_request(port, "GET", "/api/addons", {{"Range", range_of(parts)}});
		EXPECT_EQ(refused.status, 401) << parts;
		EXPECT_LT(refused.body.size(), 200u) << parts;
	}
	ExpectARealRequestAnswered("a Range of many parts");
}

TEST_F(HostileRequestTest, SlowHeadersFromTwiceTheThreadsHoldNoOneUpAndAreCutOff)
{
	std::vector<test::TestConnection> slow;
	for (int i = 0; i < 2 * kServerThreads; i++) {
		slow.emplace_back(port);
		ASSERT_TRUE(slow.back().Send("GET /api/addons HTTP/1.1\r\n"));
	}
	auto start = std::chrono::steady_clock::now();
	{
		Trickle trickle(slow, "X-Slow: a\r\n");
		ExpectARealRequestAnswered("slow headers");
		ExpectARealRequestAnswered("slow headers, again");
		for (test::TestConnection& connection : slow)
			EXPECT_TRUE(connection.EndsWithin(kCutOff)) << "a trickle of headers is cut off";
	}
	EXPECT_GE(std::chrono::steady_clock::now() - start, kDeadline - 1s)
		<< "not before the deadline";
	ExpectARealRequestAnswered("the end of slow headers");
}

TEST_F(HostileRequestTest, ASlowBodyHoldsNoOneUpAndIsCutOff)
{
	std::string session = Session();
	std::vector<test::TestConnection> slow;
	for (int i = 0; i < 2 * kServerThreads; i++) {
		slow.emplace_back(port);
		test::Headers headers = token;
		headers.push_back({"Content-Length", "1000"});
		ASSERT_TRUE(slow.back().Send(test::request_text(port, "POST", session + "/set", headers)));
	}
	{
		Trickle trickle(slow, " ");
		ExpectARealRequestAnswered("slow bodies");
		for (test::TestConnection& connection : slow)
			EXPECT_TRUE(connection.EndsWithin(kCutOff)) << "a trickle of body is cut off";
	}
	ExpectARealRequestAnswered("the end of slow bodies");
}

// Sends a chunked body of `bytes` in chunks of 64 KiB until the server answers; returns the
// answer and how many bytes of the body went out.
std::pair<test::HttpAnswer, size_t> send_chunked(int port, const std::string& path,
	const test::Headers& token, size_t bytes)
{
	test::TestConnection connection(port);
	test::Headers headers = token;
	headers.push_back({"Transfer-Encoding", "chunked"});
	std::string head = test::request_text(port, "POST", path, headers);
	if (!connection.Send(head))
		return {};
	const size_t kChunk = 64 * 1024;
	std::string chunk = "10000\r\n" + std::string(kChunk, 'x') + "\r\n";
	size_t sent = 0;
	while (sent < bytes && !connection.Readable() && connection.Send(chunk, kAnswered))
		sent += kChunk;
	if (sent >= bytes)
		connection.Send("0\r\n\r\n");
	return {connection.Read(kCutOff), sent};
}

TEST_F(HostileRequestTest, ChunkedBodiesBeyondTheCapAre413WithoutBeingReadOn)
{
	std::string session = Session();
	long before = sServed->ResidentKilobytes();
	ASSERT_GT(before, 0);
	const size_t kMiB = 1024 * 1024;
	for (size_t bytes : {kMiB, 300 * kMiB}) {
		auto [answer, sent] = send_chunked(port, session + "/set", token, bytes);
		EXPECT_EQ(answer.status, 413) << bytes;
		EXPECT_TRUE(answer.Json().is_object() && answer.Json()["error"].is_string()) << bytes;
		// The answer came while the body went on: what was sent is what the socket buffers held.
		const size_t kBuffers = 32 * kMiB;
		EXPECT_LT(sent, std::min(bytes, kBuffers) + 1) << bytes;
		long after = sServed->ResidentKilobytes();
		const long kGrowthKilobytes = 16 * 1024;
		EXPECT_LT(after - before, kGrowthKilobytes)
			<< bytes << " bytes: " << before << " KiB to " << after << " KiB";
	}
	// A small chunked body is read as any other.
	ASSERT_EQ(test::http_request(port, "POST", session + "/choose", token, R"({"addon":"Reducer"})")
				  .status,
		200);
	test::TestConnection connection(port);
	test::Headers headers = token;
	headers.push_back({"Transfer-Encoding", "chunked"});
	std::string body = R"({"label":"Palette Size","value":"16"})";
	char size[16];
	std::snprintf(size, sizeof(size), "%zx", body.size());
	ASSERT_TRUE(connection.Send(test::request_text(port, "POST", session + "/set", headers) + size
		+ "\r\n" + body + "\r\n0\r\n\r\n"));
	EXPECT_EQ(connection.Read().status, 200) << "a chunked body within the cap";
	EXPECT_GT(kMaxBody, body.size());
	ExpectARealRequestAnswered("chunked bodies");
}

TEST_F(HostileRequestTest, MalformedAndOversizedHeadersAreRefused)
{
	const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
	const struct {
		const char* what;
		std::string bytes;
		std::vector<int> statuses;  // -1: closed without an answer
	} cases[] = {
		{"no request line", "GARBAGE\r\n\r\n", {-1, 400}},
		{"a header without a colon", "GET / HTTP/1.1\r\nHost 127\r\n\r\n", {400}},
		{"an unknown version", "GET / HTTP/9.9\r\n" + host + "\r\n", {505}},
		{"a length that is no number",
			"POST /api/sessions HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", {400}},
		{"a header of 64 KiB",
			"GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
			{431}},
		{"a path of 40 KB", "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
			{414, 431}},
		{"400 headers of 100 bytes",
			[&host] {
				std::string text = "GET / HTTP/1.1\r\n" + host;
				for (int i = 0; i < 400; i++)
					text += "X-" + std::to_string(i) + ": " + std::string(100, 'b') + "\r\n";
				return text + "\r\n";
			}(),
			{431}},
		{"a declared body beyond the cap",
			"POST /api/sessions HTTP/1.1\r\n" + host + "Content-Length: 1000000000\r\n\r\n", {413}},
		{"no Host", "GET /api/addons HTTP/1.1\r\n\r\n", {400, 403}},
	};
	for (const auto& c : cases) {
		test::TestConnection connection(port);
		connection.Send(c.bytes);
		test::HttpAnswer answer = connection.Read(kAnswered);
		EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), answer.status), c.statuses.end())
			<< c.what << ": " << answer.status;
		EXPECT_TRUE(connection.EndsWithin(kCutOff)) << c.what << ": the connection is closed";
	}
	ExpectARealRequestAnswered("malformed requests");
}

TEST_F(HostileRequestTest, ConnectionsFromOneAddressBeyondItsLimitAreClosedAndOthersServed)
{
	// From another loopback address than the real request's.
	std::vector<test::TestConnection> flood;
	for (int i = 0; i < 3 * kConnectionsPerAddress; i++) {
		flood.emplace_back(port, "127.0.0.3");
		ASSERT_TRUE(flood.back().Connected());
	}
	ExpectARealRequestAnswered("a flood from one address");
	// Those beyond the limit are closed at once; those within it are kept until their deadline.
	const int kBeyond = 2 * kConnectionsPerAddress;
	std::vector<bool> ended(flood.size(), false);
	int closed = 0;
	auto give_up = std::chrono::steady_clock::now() + kDeadline - 2s;
	while (closed < kBeyond && std::chrono::steady_clock::now() < give_up) {
		for (size_t i = 0; i < flood.size(); i++) {
			if (!ended[i] && flood[i].EndsWithin(0ms)) {
				ended[i] = true;
				closed++;
			}
		}
		std::this_thread::sleep_for(10ms);
	}
	EXPECT_EQ(closed, kBeyond) << "of " << flood.size() << " connections from one address";
	flood.clear();
	ExpectARealRequestAnswered("the end of the flood");
}

}  // namespace
