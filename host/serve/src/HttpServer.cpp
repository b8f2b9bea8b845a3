// The server's HTTP side on GNU libmicrohttpd: the listening sockets, the library's limits, the
// deadline for a request's headers and body, the body cap, and the threads that answer.
#include <HttpServer.h>

#include <HostErrors.h>
#include <PlatformThread.h>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLoopback = "127.0.0.1";
// How often the deadline is checked.
const std::chrono::milliseconds kDeadlineCheck(250);
const int kPayloadTooLarge = 413;
const int kUnavailable = 503;

// What the deadline knows of one connection. `socket` is a duplicate of the connection's own,
// so that shutting it down from the deadline's thread can never reach another connection's
// socket that took the number after the library closed this one.
struct Connection {
	explicit Connection(int given) : socket(given) {}
	~Connection()
	{
		if (socket >= 0)
			close(socket);
	}
	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	int socket;
	Clock::time_point since = Clock::now();  // when its request began to come in
	bool receiving = true;                   // its request is not all in yet
	bool cut = false;
};

// One request on its way, from its headers to its answer.
struct Exchange {
	HttpRequest request;
	bool dispatched = false;  // handed to an answer thread
};

// A complete request waiting for an answer thread, its connection suspended meanwhile.
struct Pending {
	MHD_Connection* connection;
	Exchange* exchange;
};

std::string lower_case(std::string text)
{
	for (char& c : text)
		c = (char)std::tolower((unsigned char)c);
	return text;
}

MHD_Result collect_value(void* map, MHD_ValueKind, const char* key, const char* value)
{
	if (key != nullptr) {
		static_cast<std::map<std::string, std::string>*>(map)->emplace(lower_case(key),
			value != nullptr ? value : "");
	}
	return MHD_YES;
}

MHD_Result collect_argument(void* map, MHD_ValueKind, const char* key, const char* value)
{
	if (key != nullptr)
		static_cast<std::map<std::string, std::string>*>(map)->emplace(key, value ? value : "");
	return MHD_YES;
}

// The declared length of the body is beyond the cap.
bool declares_too_long_body(const HttpRequest& request)
{
	auto length = request.headers.find("content-length");
	if (length == request.headers.end())
		return false;
	const std::string& text = length->second;
	if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
		return false;  // the library refuses a length that is no number
	size_t first = text.find_first_not_of('0');
	if (first == std::string::npos)
		return false;
	const size_t kMostDigits = 18;  // within unsigned long long
	return text.size() - first > kMostDigits || std::stoull(text.substr(first)) > kMaxRequestBody;
}

// The answer as the library sends it; false when it could not be queued.
bool queue_answer(MHD_Connection* connection, const HttpResponse& answer)
{
	MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(),
		const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
	if (response == nullptr)
		return false;
	if (!answer.type.empty())
		MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.type.c_str());
	for (const auto& [name, value] : answer.headers)
		MHD_add_response_header(response, name.c_str(), value.c_str());
	bool queued = MHD_queue_response(connection, answer.status, response) == MHD_YES;
	MHD_destroy_response(response);
	return queued;
}

// The answer as bytes on the wire, closing the connection.
std::string raw_answer(const HttpResponse& answer)
{
	const char* reason = MHD_get_reason_phrase_for(answer.status);
	std::string raw = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason + "\r\n";
	if (!answer.type.empty())
		raw += "Content-Type: " + answer.type + "\r\n";
	for (const auto& [name, value] : answer.headers)
		raw += name + ": " + value + "\r\n";
	raw +=
		"Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
	return raw + answer.body;
}

// A socket listening on the loopback of `family` at `port` (0: any), or -1 with errno set.
int listen_on_loopback(int family, int port)
{
	int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (socket < 0)
		return -1;
	int on = 1;
	setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	int bound;
	if (family == AF_INET6) {
		setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
		sockaddr_in6 address = {};
		address.sin6_family = AF_INET6;
		address.sin6_addr = in6addr_loopback;
		address.sin6_port = htons((uint16_t)port);
		bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	} else {
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons((uint16_t)port);
		bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	}
	if (bound != 0 || listen(socket, SOMAXCONN) != 0) {
		int error = errno;
		close(socket);
		errno = error;
		return -1;
	}
	return socket;
}

int port_of(int socket)
{
	sockaddr_in address = {};
	socklen_t length = sizeof(address);
	if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
		return -1;
	return ntohs(address.sin_port);
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const
{
	auto found = headers.find(name);
	return found == headers.end() ? std::string() : found->second;
}

bool HttpRequest::HasHeader(const std::string& name) const
{
	return headers.count(name) != 0;
}

std::string HttpRequest::Query(const std::string& name) const
{
	auto found = query.find(name);
	return found == query.end() ? std::string() : found->second;
}

struct HttpServer::State {
	explicit State(HttpHandlers given) : handlers(std::move(given)) {}

	// The library's callbacks.
	static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
		const char* method, const char* version, const char* data, size_t* size, void** request);
	static void Completed(void* self, MHD_Connection* connection, void** request,
		MHD_RequestTerminationCode why);
	static void Connected(void* self, MHD_Connection* connection, void** context,
		MHD_ConnectionNotificationCode what);

	MHD_Result _Begin(MHD_Connection* connection, const char* url, const char* method,
		void** request);
	MHD_Result _Receive(MHD_Connection* connection, Exchange* exchange, const char* data,
		size_t* size);
	MHD_Result _Dispatch(MHD_Connection* connection, Exchange* exchange);
	void _Received(MHD_Connection* connection, bool received);

	MHD_Daemon* Start(int socket, bool ipv6);
	void Answer();
	void WatchDeadlines();
	void _CutLateConnections();
	void Stop();

	HttpHandlers handlers;
	int port = 0;
	std::vector<MHD_Daemon*> daemons;

	std::mutex connectionsMutex;  // guards the records of the connections
	std::map<MHD_Connection*, std::unique_ptr<Connection>> connections;

	std::mutex queueMutex;  // guards what follows
	std::condition_variable queueChanged;
	std::condition_variable stopped;  // wakes the deadline's thread
	std::deque<Pending> queue;
	bool stopping = false;

	std::vector<PlatformThread> answerThreads;
	PlatformThread deadlineThread;
};

MHD_Result HttpServer::State::Access(void* self, MHD_Connection* connection, const char* url,
	const char* method, const char*, const char* data, size_t* size, void** request)
{
	auto* state = static_cast<State*>(self);
	try {
		if (*request == nullptr)
			return state->_Begin(connection, url, method, request);
		auto* exchange = static_cast<Exchange*>(*request);
		if (*size != 0)
			return state->_Receive(connection, exchange, data, size);
		return state->_Dispatch(connection, exchange);
	} catch (...) {
		return MHD_NO;  // out of memory: the connection is closed
	}
}

MHD_Result HttpServer::State::_Begin(MHD_Connection* connection, const char* url,
	const char* method, void** request)
{
	auto exchange = std::make_unique<Exchange>();
	HttpRequest& read = exchange->request;
	read.port = port;
	read.method = method;
	read.path = url;
	MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_value, &read.headers);
	MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &read.query);
	*request = exchange.get();
	Exchange& begun = *exchange.release();  // Completed deletes it
	// Refused before any of the body is read.
	if (declares_too_long_body(begun.request)) {
		queue_answer(connection,
			handlers.refuse(kPayloadTooLarge, "the request body is too large"));
		return MHD_YES;
	}
	if (std::optional<HttpResponse> refusal = handlers.admit(begun.request)) {
		queue_answer(connection, *refusal);
		return MHD_YES;
	}
	return MHD_YES;
}

MHD_Result HttpServer::State::_Receive(MHD_Connection* connection, Exchange* exchange,
	const char* data, size_t* size)
{
	if (exchange->dispatched)
		return MHD_NO;
	if (exchange->request.body.size() + *size > kMaxRequestBody) {
		// A body of no declared length (chunked) that grew past the cap. The library can queue
		// an answer only before a body or after all of it, so the 413 is written here, on the
		// connection's socket, and the connection closed without reading on.
		const MHD_ConnectionInfo* info =
			MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
		if (info != nullptr) {
			std::string raw =
				raw_answer(handlers.refuse(kPayloadTooLarge, "the request body is too large"));
			ssize_t sent =
				send(info->connect_fd, raw.data(), raw.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
			(void)sent;  // a client that does not read loses its answer
			shutdown(info->connect_fd, SHUT_WR);
		}
		return MHD_NO;
	}
	exchange->request.body.append(data, *size);
	*size = 0;
	return MHD_YES;
}

MHD_Result HttpServer::State::_Dispatch(MHD_Connection* connection, Exchange* exchange)
{
	// Called again after an answer thread resumed the connection without an answer queued.
	if (exchange->dispatched)
		return MHD_NO;
	_Received(connection, true);
	std::lock_guard<std::mutex> guard(queueMutex);
	if (stopping) {
		queue_answer(connection, handlers.refuse(kUnavailable, "the server is stopping"));
		return MHD_YES;
	}
	exchange->dispatched = true;
	MHD_suspend_connection(connection);
	queue.push_back({connection, exchange});
	queueChanged.notify_one();
	return MHD_YES;
}

// Looked up by the library's handle rather than kept: a record lives no longer than its
// connection.
void HttpServer::State::_Received(MHD_Connection* connection, bool received)
{
	std::lock_guard<std::mutex> guard(connectionsMutex);
	auto found = connections.find(connection);
	if (found == connections.end())
		return;
	found->second->receiving = !received;
	if (!received)
		found->second->since = Clock::now();
}

void HttpServer::State::Completed(void* self, MHD_Connection* connection, void** request,
	MHD_RequestTerminationCode)
{
	std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(*request));
	*request = nullptr;
	// The next request on the connection is due within the deadline from now.
	static_cast<State*>(self)->_Received(connection, false);
}

void HttpServer::State::Connected(void* self, MHD_Connection* connection, void** context,
	MHD_ConnectionNotificationCode what)
{
	auto* state = static_cast<State*>(self);
	*context = nullptr;  // the records are found by the library's handle
	std::lock_guard<std::mutex> guard(state->connectionsMutex);
	if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
		state->connections.erase(connection);
		return;
	}
	const MHD_ConnectionInfo* info =
		MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
	if (info == nullptr)
		return;
	int copy = fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0);
	std::unique_ptr<Connection> record(new (std::nothrow) Connection(copy));
	if (record == nullptr) {
		if (copy >= 0)
			close(copy);
		return;  // out of memory: this connection goes without a deadline
	}
	try {
		state->connections[connection] = std::move(record);
	} catch (...) {
		// The same; the record closed its copy.
	}
}

MHD_Daemon* HttpServer::State::Start(int socket, bool ipv6)
{
	// No error log: the library would print on the terminal that shows the address.
	unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
	if (ipv6)
		flags |= MHD_USE_IPv6;
	return MHD_start_daemon(flags, 0, nullptr, nullptr, &State::Access, this,
		MHD_OPTION_LISTEN_SOCKET, socket, MHD_OPTION_THREAD_POOL_SIZE, kNetworkThreads,
		MHD_OPTION_CONNECTION_LIMIT, kConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
		kConnectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
		MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)kRequestDeadline.count(),
		MHD_OPTION_NOTIFY_CONNECTION, &State::Connected, this, MHD_OPTION_NOTIFY_COMPLETED,
		&State::Completed, this, MHD_OPTION_END);
}

void HttpServer::State::Answer()
{
	for (;;) {
		Pending pending;
		{
			std::unique_lock<std::mutex> guard(queueMutex);
			queueChanged.wait(guard, [this] { return stopping || !queue.empty(); });
			if (queue.empty())
				return;
			pending = queue.front();
			queue.pop_front();
		}
		HttpResponse answer;
		try {
			answer = handlers.answer(pending.exchange->request);
		} catch (const std::exception& error) {
			answer = handlers.refuse(500, error.what());
		}
		queue_answer(pending.connection, answer);
		MHD_resume_connection(pending.connection);
	}
}

void HttpServer::State::WatchDeadlines()
{
	std::unique_lock<std::mutex> guard(queueMutex);
	while (!stopping) {
		stopped.wait_for(guard, kDeadlineCheck);
		guard.unlock();
		_CutLateConnections();
		guard.lock();
	}
}

void HttpServer::State::_CutLateConnections()
{
	std::lock_guard<std::mutex> guard(connectionsMutex);
	const Clock::time_point now = Clock::now();
	for (auto& [connection, record] : connections) {
		if (record->receiving && !record->cut && record->socket >= 0
			&& now - record->since > kRequestDeadline) {
			// The library sees the end of the stream and closes the connection.
			shutdown(record->socket, SHUT_RDWR);
			record->cut = true;
		}
	}
}

void HttpServer::State::Stop()
{
	std::deque<Pending> waiting;
	{
		std::lock_guard<std::mutex> guard(queueMutex);
		if (stopping)
			return;
		stopping = true;
		waiting.swap(queue);
	}
	queueChanged.notify_all();
	stopped.notify_all();
	for (const Pending& pending : waiting) {
		queue_answer(pending.connection, handlers.refuse(kUnavailable, "the server is stopping"));
		MHD_resume_connection(pending.connection);
	}
	// Every suspended connection is resumed once the answer threads end; only then may the
	// library stop.
	for (PlatformThread& thread : answerThreads)
		thread.Join();
	for (MHD_Daemon* daemon : daemons)
		MHD_stop_daemon(daemon);
	daemons.clear();
	deadlineThread.Join();
}

HttpServer::HttpServer(int port, HttpHandlers handlers)
	: fState(std::make_unique<State>(std::move(handlers)))
{
	State& state = *fState;
	int socket = listen_on_loopback(AF_INET, port);
	if (socket < 0) {
		throw RunError("cannot listen on " + std::string(kLoopback) + " port "
			+ std::to_string(port) + ": " + std::strerror(errno));
	}
	state.port = port_of(socket);
	// The threads first: a server that cannot answer is not started.
	state.answerThreads.resize(kAnswerThreads);
	bool started = state.deadlineThread.Start("deadlines", [&state] { state.WatchDeadlines(); });
	for (PlatformThread& thread : state.answerThreads)
		started = started && thread.Start("answers", [&state] { state.Answer(); });
	MHD_Daemon* daemon = started ? state.Start(socket, false) : nullptr;
	if (!started)
		close(socket);
	if (daemon == nullptr) {
		state.Stop();
		throw RunError("cannot start the server's threads: the system has no more for this "
					   "program");
	}
	state.daemons.push_back(daemon);
	// The IPv6 loopback too, on the same port, where the machine has it free.
	int socket6 = listen_on_loopback(AF_INET6, state.port);
	if (socket6 >= 0) {
		MHD_Daemon* daemon6 = state.Start(socket6, true);
		if (daemon6 != nullptr)
			state.daemons.push_back(daemon6);
	}
}

HttpServer::~HttpServer()
{
	fState->Stop();
}

int HttpServer::Port() const
{
	return fState->port;
}

void HttpServer::Stop()
{
	fState->Stop();
}

}  // namespace host
