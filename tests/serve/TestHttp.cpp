// Requests and connections on plain sockets, each step bounded in time.
#include "TestHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `end`, at least 0.
int left_until(Clock::time_point end)
{
	auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
	// The floor of 0 matters because poll() takes a negative timeout as no limit, so an expired
	// deadline would wait forever.
	return (int)std::max<long long>(0, left.count());
}

std::string lower_case(std::string text)
{
	// The cast keeps bytes above 127 from reaching tolower() as negative values, for which it is
	// undefined.
	for (char& c : text)
		c = (char)std::tolower((unsigned char)c);
	return text;
}

}  // namespace

nlohmann::json HttpAnswer::Json() const
{
	// With exceptions off, a body that does not parse gives a discarded value instead of a throw.
	return nlohmann::json::parse(body, nullptr, false);
}

std::string HttpAnswer::Header(const std::string& name) const
{
	// Read() stores the names in lower case, so the lookup must lower its name too; an absent
	// header and an empty one both give "".
	auto found = headers.find(lower_case(name));
	return found == headers.end() ? std::string() : found->second;
}

TestConnection::TestConnection(int port, const std::string& from)
{
	fSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fSocket < 0)
		return;
	// The port stays 0, so bind() fixes only the source address and the system picks a free port.
	sockaddr_in local = {};
	local.sin_family = AF_INET;
	inet_pton(AF_INET, from.c_str(), &local.sin_addr);
	sockaddr_in server = {};
	server.sin_family = AF_INET;
	server.sin_port = htons((uint16_t)port);
	inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
	if (bind(fSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
		|| connect(fSocket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
		// After a failure fSocket is -1, which makes Connected() and Send() false and Read()
		// return status -1 unless a whole answer is already pending.
		close(fSocket);
		fSocket = -1;
	}
}

TestConnection::~TestConnection()
{
	if (fSocket >= 0)
		close(fSocket);
}

TestConnection::TestConnection(TestConnection&& other) noexcept
	: fSocket(other.fSocket),
	  fPending(std::move(other.fPending))
{
	// Only one object may own the descriptor, or both destructors would close it.
	other.fSocket = -1;
}

bool TestConnection::Send(const std::string& bytes, std::chrono::milliseconds timeout)
{
	const Clock::time_point end = Clock::now() + timeout;
	size_t sent = 0;
	while (fSocket >= 0 && sent < bytes.size()) {
		pollfd ready = {fSocket, POLLOUT, 0};
		if (poll(&ready, 1, left_until(end)) <= 0)
			return false;
		// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
		// would end the test program; MSG_DONTWAIT keeps a large send from blocking past the
		// deadline once the buffer is full.
		ssize_t wrote =
			send(fSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (wrote < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (wrote <= 0)
			return false;
		sent += (size_t)wrote;
	}
	return fSocket >= 0;
}

// Collects bytes in fPending until the headers and the body they announce are there, then takes
// out just that answer. Bytes of a following answer stay for the next call.
HttpAnswer TestConnection::Read(std::chrono::milliseconds timeout)
{
	const Clock::time_point end = Clock::now() + timeout;
	HttpAnswer answer;
	size_t headerEnd = std::string::npos;
	size_t length = 0;
	for (;;) {
		if (headerEnd == std::string::npos) {
			headerEnd = fPending.find("\r\n\r\n");
			if (headerEnd != std::string::npos) {
				std::string head = fPending.substr(0, headerEnd);
				size_t lineEnd = head.find("\r\n");
				std::string statusLine = head.substr(0, lineEnd);
				size_t space = statusLine.find(' ');
				int status = space == std::string::npos ? -1 : std::atoi(&statusLine[space + 1]);
				for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
					size_t next = head.find("\r\n", at + 2);
					// On the last header line `next` is npos; the count is then huge and substr()
					// cuts it at the end of `head`.
					std::string line = head.substr(at + 2, next - at - 2);
					size_t colon = line.find(':');
					if (colon != std::string::npos) {
						size_t value = line.find_first_not_of(' ', colon + 1);
						// emplace() keeps the first value when a name is repeated.
						answer.headers.emplace(lower_case(line.substr(0, colon)),
							value == std::string::npos ? "" : line.substr(value));
					}
					at = next;
				}
				// Without a Content-Length the text is empty and atoll() gives 0, so the answer
				// ends at its blank line.
				length = (size_t)std::atoll(answer.Header("content-length").c_str());
				answer.status = status;
			}
		}
		// The 4 is the blank line's "\r\n\r\n": with headerEnd 40 and length 5, the body starts at
		// 44 and 49 bytes are needed.
		if (headerEnd != std::string::npos && fPending.size() >= headerEnd + 4 + length) {
			answer.body = fPending.substr(headerEnd + 4, length);
			fPending.erase(0, headerEnd + 4 + length);
			return answer;
		}
		pollfd ready = {fSocket, POLLIN, 0};
		char buffer[65536];
		ssize_t got = fSocket >= 0 && poll(&ready, 1, left_until(end)) > 0
			? recv(fSocket, buffer, sizeof(buffer), 0)
			: -1;
		// Timeout, close and error all drop the headers parsed so far, so a partial answer never
		// shows its status.
		if (got <= 0)
			return HttpAnswer();
		fPending.append(buffer, (size_t)got);
	}
}

bool TestConnection::EndsWithin(std::chrono::milliseconds timeout)
{
	const Clock::time_point end = Clock::now() + timeout;
	while (fSocket >= 0) {
		pollfd ready = {fSocket, POLLIN, 0};
		if (poll(&ready, 1, left_until(end)) <= 0)
			return false;
		char buffer[65536];
		ssize_t got = recv(fSocket, buffer, sizeof(buffer), 0);
		// recv() gives 0 for an orderly close; an error such as a reset counts as an end too,
		// while EAGAIN and EINTR only mean another try.
		if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
			return true;
	}
	return true;
}

bool TestConnection::Readable()
{
	pollfd ready = {fSocket, POLLIN, 0};
	// A zero timeout makes poll() return at once, and it reports a closed connection as readable
	// as well.
	return !fPending.empty() || (fSocket >= 0 && poll(&ready, 1, 0) > 0);
}

std::string request_text(int port, const std::string& method, const std::string& path,
	const Headers& headers, const std::string& body)
{
	std::string text = method + " " + path + " HTTP/1.1\r\n";
	bool named = std::any_of(headers.begin(), headers.end(),
		[](const auto& header) { return lower_case(header.first) == "host"; });
	if (!named)
		text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
	for (const auto& [name, value] : headers)
		text += name + ": " + value + "\r\n";
	// A POST with no body still states a length of 0.
	if (!body.empty() || method == "POST")
		text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
	return text + "\r\n" + body;
}

HttpAnswer http_request(int port, const std::string& method, const std::string& path,
	const Headers& headers, const std::string& body, std::chrono::milliseconds timeout)
{
	TestConnection connection(port);
	if (!connection.Send(request_text(port, method, path, headers, body), timeout))
		return HttpAnswer();
	return connection.Read(timeout);
}

}  // namespace test
