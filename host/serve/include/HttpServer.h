// The HTTP side of addon-host serve, on GNU libmicrohttpd, made for a server that any process
// of the machine can reach: loopback only; connections read and written by a few threads that
// never wait for a client, so that slow clients hold no thread; a request's headers and body
// due within a deadline; bodies capped whatever their transfer encoding; connections limited
// per address and in all; complete requests answered on threads of the server's own.
#ifndef HOST_HTTP_SERVER_H
#define HOST_HTTP_SERVER_H

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The most bytes of a request body; a longer one is answered 413 as soon as its bytes pass
// this, and the rest is not read.
const size_t kMaxRequestBody = 16 * 1024;
// A request's headers and body are due within this time of the start of its connection, or of
// the end of the request before it on the same connection; past it the connection is closed.
const std::chrono::seconds kRequestDeadline(10);
// Connections at once from one address, and from all; any beyond is closed at once.
const unsigned kConnectionsPerAddress = 32;
const unsigned kConnections = 256;
// Bytes of memory for one connection's headers and buffers; longer headers are refused.
const size_t kConnectionMemory = 32 * 1024;
// Threads that read and write the connections, and threads that answer complete requests.
const unsigned kNetworkThreads = 2;
const unsigned kAnswerThreads = 8;

struct HttpRequest {
	int port = 0;  // the server's, that it was sent to
	std::string method;
	std::string path;                            // percent-decoded, without the query
	std::map<std::string, std::string> query;    // percent-decoded; the first of each name
	std::map<std::string, std::string> headers;  // names in lower case; the first of each
	std::string body;

	// The header `name` (lower case), or "" without one.
	std::string Header(const std::string& name) const;
	bool HasHeader(const std::string& name) const;
	// The query parameter `name`, or "" without one.
	std::string Query(const std::string& name) const;
};

struct HttpResponse {
	int status = 200;
	std::string type;  // its Content-Type
	std::string body;
	std::vector<std::pair<std::string, std::string>> headers;
};

// What the server asks of its owner.
struct HttpHandlers {
	// Called on a network thread once a request's headers are in, before any of its body is
	// read: an answer refuses the request with it at once. Must not wait for anything.
	std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
	// Answers a complete, admitted request, on one of the answer threads.
	std::function<HttpResponse(const HttpRequest&)> answer;
	// The answer to a request that the server itself refuses (413, 503), with its reason.
	std::function<HttpResponse(int status, const std::string& message)> refuse;
};

class HttpServer {
public:
	// Listens on 127.0.0.1 at `port` (0: any free port), and on ::1 at the same port where it
	// is free there. Throws RunError when it cannot listen or cannot start its threads.
	HttpServer(int port, HttpHandlers handlers);
	// Stops, as Stop does.
	~HttpServer();
	HttpServer(const HttpServer&) = delete;
	HttpServer& operator=(const HttpServer&) = delete;

	int Port() const;
	// Answers the requests still waiting 503, waits for those being answered, and closes every
	// connection. Once only; later calls do nothing.
	void Stop();

private:
	struct State;
	std::unique_ptr<State> fState;
};

}  // namespace host

#endif
