// HTTP for the server's tests, on plain sockets of the loopback: whole requests as a browser
// sends them, and connections that send what an attacker would, byte by byte if need be, from
// any loopback address.
#ifndef TESTS_TEST_HTTP_H
#define TESTS_TEST_HTTP_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
	int status = -1;                             // -1: no whole answer came
	std::map<std::string, std::string> headers;  // names in lower case
	std::string body;

	// The body as JSON (discarded when it is none).
	nlohmann::json Json() const;
	std::string Header(const std::string& name) const;
};

// One connection to the server on 127.0.0.1 at `port`, from the loopback address `from`.
class TestConnection {
public:
	TestConnection(int port, const std::string& from = "127.0.0.1");
	~TestConnection();
	TestConnection(TestConnection&& other) noexcept;
	TestConnection(const TestConnection&) = delete;
	TestConnection& operator=(const TestConnection&) = delete;

	bool Connected() const { return fSocket >= 0; }
	// Sends all of `bytes`; false when the server closed the connection or time ran out.
	bool Send(const std::string& bytes,
		std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
	// Reads one answer, waiting at most `timeout` for it.
	HttpAnswer Read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
	// True when the server ends the connection (a close or a reset) within `timeout`; what it
	// sends first is read and dropped.
	bool EndsWithin(std::chrono::milliseconds timeout);
	// True when an answer or the end is waiting to be read now.
	bool Readable();

private:
	int fSocket = -1;
	std::string fPending;  // read but not yet taken
};

// The bytes of a request: `headers` after a Host of 127.0.0.1:PORT (unless they name one),
// and a Content-Length for a body.
std::string request_text(int port, const std::string& method, const std::string& path,
	const Headers& headers = {}, const std::string& body = "");

// Sends one request on a new connection and reads its answer, within `timeout` for each.
HttpAnswer http_request(int port, const std::string& method, const std::string& path,
	const Headers& headers = {}, const std::string& body = "",
	std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

}  // namespace test

#endif
