#include <BrowserServer.h>

#include <AddOnCatalog.h>
#include <BrowserSession.h>
#include <HostErrors.h>
#include <ImageFile.h>
#include <MessageText.h>
#include <PrintLog.h>
#include <WebFiles.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace host {

namespace {

using nlohmann::json;

const char* const kLoopback = "127.0.0.1";
const char* const kLoopback6 = "::1";
const char* const kTokenPlaceholder = "{{TOKEN}}";
// Requests carry small JSON records; nothing larger is read.
const size_t kMaxBody = 16 * 1024;
const size_t kMaxSessions = 32;
const size_t kTokenBytes = 16;
const size_t kSessionIdBytes = 8;
const std::chrono::minutes kIdleLimit(30);
const std::chrono::seconds kReapInterval(20);
// Milliseconds to wait for the IPv6 listener to run.
const int kStartWaits = 1000;

const int kBadRequest = 400;
const int kUnauthorized = 401;
const int kForbidden = 403;
const int kNotFound = 404;
const int kConflict = 409;
const int kInternalError = 500;
const int kUnavailable = 503;

// What every answer says about itself: never cached, never framed, nothing loaded from
// elsewhere, no address (with its token) passed on as a referrer.
const char* const kSecurityPolicy =
	"default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
	"connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

std::mutex gRunningMutex;
class Server;
Server* gRunning = nullptr;

std::string random_hex(size_t count)
{
	std::vector<unsigned char> bytes(count);
	size_t filled = 0;
	while (filled < count) {
		ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			throw RunError("no random numbers for the server's token");
		filled += (size_t)got;
	}
	static const char kDigits[] = "0123456789abcdef";
	std::string text;
	for (unsigned char byte : bytes) {
		text += kDigits[byte >> 4];
		text += kDigits[byte & 0xF];
	}
	return text;
}

// Compares in time that does not depend on where the texts differ.
bool same_secret(const std::string& given, const std::string& secret)
{
	if (given.size() != secret.size())
		return false;
	unsigned char difference = 0;
	for (size_t i = 0; i < secret.size(); i++)
		difference |= (unsigned char)(given[i] ^ secret[i]);
	return difference == 0;
}

void send_json(httplib::Response& response, const json& body, int status = 200)
{
	response.status = status;
	response.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& response, int status, const std::string& message)
{
	send_json(response, json{{"error", message}, {"status", status}}, status);
}

// The JSON record of a request body; throws RequestError (400) for anything else.
json body_of(const httplib::Request& request)
{
	json body = json::parse(request.body, nullptr, false);
	if (body.is_discarded() || !body.is_object())
		throw RequestError(kBadRequest, "the request body is not a JSON object");
	return body;
}

std::string string_field(const json& body, const char* name)
{
	auto field = body.find(name);
	if (field == body.end() || !field->is_string())
		throw RequestError(kBadRequest, std::string("\"") + name + "\" must be a string");
	return field->get<std::string>();
}

float coordinate_field(const json& body, const char* name)
{
	auto field = body.find(name);
	if (field == body.end() || !field->is_number() || !std::isfinite(field->get<double>()))
		throw RequestError(kBadRequest, std::string("\"") + name + "\" must be a number");
	return field->get<float>();
}

// The field `name` of `body` as a boolean, `fallback` when it is absent.
bool bool_field(const json& body, const char* name, bool fallback)
{
	auto field = body.find(name);
	if (field == body.end())
		return fallback;
	if (!field->is_boolean())
		throw RequestError(kBadRequest, std::string("\"") + name + "\" must be true or false");
	return field->get<bool>();
}

// The query parameter `name` as a whole number from `least` to `most`.
int32 whole_parameter(const httplib::Request& request, const char* name, int32 least, int32 most)
{
	std::string text = request.get_param_value(name);
	char* end = nullptr;
	long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
	if (text.empty() || *end != '\0' || value < least || value > most) {
		throw RequestError(kBadRequest,
			std::string("\"") + name + "\" must be a whole number from " + std::to_string(least)
				+ " to " + std::to_string(most));
	}
	return (int32)value;
}

// The query parameter `name` as a number above 0 and at most 1.
double scale_parameter(const httplib::Request& request, const char* name)
{
	std::string text = request.get_param_value(name);
	char* end = nullptr;
	double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
	if (text.empty() || *end != '\0' || !(value > 0 && value <= 1))
		throw RequestError(kBadRequest,
			std::string("\"") + name + "\" must be a number above 0 and at most 1");
	return value;
}

// An attachment named `name`, as a browser saves it: percent-encoded UTF-8, and for those
// that read no more, an ASCII name with each other character replaced by "_".
std::string attachment_header(const std::string& name)
{
	static const char kDigits[] = "0123456789ABCDEF";
	std::string fallback;
	std::string encoded;
	for (unsigned char c : name) {
		bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
		if (plain) {
			fallback += (char)c;
			encoded += (char)c;
			continue;
		}
		if ((c & 0xC0) != 0x80)  // one "_" a character, not a byte
			fallback += '_';
		encoded += '%';
		encoded += kDigits[c >> 4];
		encoded += kDigits[c & 0xF];
	}
	return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

// A 16 x 16 icon for the browser's tab: a square of colour ramps.
std::string favicon_png()
{
	BBitmap icon(BRect(0, 0, 15, 15), B_RGBA32);
	auto* bits = static_cast<uint8*>(icon.Bits());
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 16; x++) {
			uint8* pixel = bits + y * icon.BytesPerRow() + x * 4;
			bool edge = x == 0 || y == 0 || x == 15 || y == 15;
			pixel[0] = edge ? 40 : (uint8)(255 - y * 12);  // blue
			pixel[1] = edge ? 40 : (uint8)(x * 12 + y * 4);
			pixel[2] = edge ? 40 : (uint8)(x * 16);  // red
			pixel[3] = 255;
		}
	}
	return encode_png(icon, {});
}

bool is_safe_name(const std::string& name)
{
	if (name.empty())
		return false;
	for (unsigned char c : name) {
		if (!std::isalnum(c) && c != '-' && c != '_')
			return false;
	}
	return true;
}

json item_json(const ViewItem& item)
{
	json record = {{"label", item.label}, {"kind", view_kind_name(item.kind)},
		{"value", item.value}, {"hidden", item.hidden}, {"enabled", item.enabled}};
	switch (item.kind) {
		case ViewKind::kMenu:
			record["choices"] = item.choices;
			break;
		case ViewKind::kNumberField:
			record["minimum"] = item.minimum;
			record["maximum"] = item.maximum;
			break;
		case ViewKind::kCheckBox:
		case ViewKind::kControl:
		case ViewKind::kLabel:
			break;
	}
	return record;
}

json state_json(const SessionState& state)
{
	json record = {{"addon", nullptr}, {"changes", state.changes}};
	if (state.chosen == nullptr)
		return record;
	record["addon"] = state.chosen->addOn->FileName();
	record["choice"] = state.choice;
	record["interactive"] = state.chosen->interactive;
	json items = json::array();
	for (const ViewItem& item : state.items)
		items.push_back(item_json(item));
	record["items"] = items;
	record["previewing"] = state.previewing;
	record["previews"] = state.previews;
	record["running"] = state.running;
	record["progress"] = std::lround(state.progress * 100);
	record["accepted"] = state.accepted;
	record["error"] = state.error;
	record["saved"] = state.savedName;
	return record;
}

// Opens `url` in the desktop's browser, without a shell.
void open_in_browser(const std::string& url)
{
	const char* arguments[] = {"xdg-open", url.c_str(), nullptr};
	pid_t child;
	if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(arguments),
			environ)
		!= 0) {
		std::fprintf(stderr,
			"addon-host: cannot open a browser (no xdg-open); open the address "
			"above\n");
		return;
	}
	std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

class Server {
public:
	explicit Server(const ServeOptions& options);
	~Server();

	int Run(bool open);
	// Makes Run return; any thread may call it.
	void Stop();

private:
	using Handler =
		std::function<void(const httplib::Request&, httplib::Response&, BrowserSession*)>;

	httplib::Server::HandlerResponse _Check(const httplib::Request& request,
		httplib::Response& response);
	// Sets the limits, checks and routes of `http`.
	void _Configure(httplib::Server& http);
	void _Route(httplib::Server& http);

	// The routes' handlers.
	void _Page(httplib::Response& response);
	static void _WebFile(const char* path, httplib::Response& response);
	void _Favicon(httplib::Response& response);
	void _AddOnList(httplib::Response& response);
	void _OpenSession(httplib::Response& response);
	void _Choose(const httplib::Request& request, httplib::Response& response, BrowserSession* s);
	static void _Set(const httplib::Request& request, httplib::Response& response,
		BrowserSession* s);
	static void _Click(const httplib::Request& request, httplib::Response& response,
		BrowserSession* s);
	void _Accept(const httplib::Request& request, httplib::Response& response, BrowserSession* s);
	void _View(const httplib::Request& request, httplib::Response& response, BrowserSession* s);
	static void _Result(httplib::Response& response, BrowserSession* s);
	void _Close(const httplib::Request& request, httplib::Response& response);
	// `handler` for the session named by the path's first group, its errors as JSON.
	httplib::Server::Handler _WithSession(Handler handler);
	static void _Guarded(httplib::Response& response, const std::function<void()>& work);
	std::shared_ptr<BrowserSession> _Find(const std::string& id);
	const OfferedAddOn& _AddOn(const std::string& file);
	std::string _Target(const OfferedAddOn& addOn) const;
	void _Reap();

	WorkImage fImage;
	std::string fFolder;  // the image's folder
	std::string fStem;    // its name without the extension
	std::vector<OfferedAddOn> fAddOns;
	std::string fFavicon;  // PNG
	std::string fToken;
	int fPort = 0;
	httplib::Server fHttp;
	httplib::Server fHttp6;  // on ::1, when it could bind
	bool fHas6 = false;

	std::mutex fMutex;  // guards what follows
	std::map<std::string, std::shared_ptr<BrowserSession>> fSessions;
	bool fStopping = false;
	std::condition_variable fStop;
	std::thread fReaper;
};

std::vector<OfferedAddOn> offered_add_ons(const std::vector<std::string>& folders)
{
	std::vector<OfferedAddOn> offered;
	for (const std::string& file : list_add_on_files(folders)) {
		std::string error;
		OfferedAddOn entry;
		entry.addOn = load_add_on(file, &error);
		if (entry.addOn == nullptr || !is_safe_name(entry.addOn->FileName()))
			continue;
		BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
		std::unique_ptr<Manipulator> manipulator = entry.addOn->Instantiate(&probe);
		if (manipulator == nullptr)
			continue;
		entry.name = manipulator->ReturnName();
		if (auto* interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get())) {
			entry.interactive = true;
			entry.help = interactive->ReturnHelpString();
		}
		manipulator.reset();
		offered.push_back(std::move(entry));
	}
	if (offered.empty())
		throw AddOnError("no add-ons in " + folders_text(folders));
	return offered;
}

Server::Server(const ServeOptions& options) : fToken(random_hex(kTokenBytes))
{
	fImage.path = options.imagePath;
	fImage.decoded = imageio::read_image(options.imagePath);
	for (const std::string& warning : fImage.decoded.warnings)
		std::fprintf(stderr, "addon-host: %s: %s\n", options.imagePath.c_str(), warning.c_str());
	fFavicon = favicon_png();
	size_t slash = options.imagePath.rfind('/');
	fFolder = slash == std::string::npos ? "." : options.imagePath.substr(0, slash);
	if (fFolder.empty())
		fFolder = "/";
	std::string name =
		slash == std::string::npos ? options.imagePath : options.imagePath.substr(slash + 1);
	size_t dot = name.rfind('.');
	fStem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
	fAddOns = offered_add_ons(options.addOnFolders);

	_Configure(fHttp);
	fPort = options.port == 0 ? fHttp.bind_to_any_port(kLoopback)
							  : (fHttp.bind_to_port(kLoopback, options.port) ? options.port : -1);
	if (fPort <= 0) {
		throw RunError("cannot listen on " + std::string(kLoopback) + " port "
			+ std::to_string(options.port) + ": " + std::strerror(errno));
	}
	// The IPv6 loopback too, on the same port, where the machine has it free.
	_Configure(fHttp6);
	fHas6 = fHttp6.bind_to_port(kLoopback6, fPort);
}

Server::~Server()
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fStopping = true;
	}
	fStop.notify_all();
	if (fReaper.joinable())
		fReaper.join();
	std::map<std::string, std::shared_ptr<BrowserSession>> ending;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		ending.swap(fSessions);
	}
}

void Server::_Configure(httplib::Server& http)
{
	http.set_payload_max_length(kMaxBody);
	http.set_keep_alive_max_count(100);
	http.set_pre_routing_handler(
		[this](const httplib::Request& request, httplib::Response& response) {
			return _Check(request, response);
		});
	http.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
		response.set_header("Cache-Control", "no-store");
		response.set_header("X-Content-Type-Options", "nosniff");
		response.set_header("Referrer-Policy", "no-referrer");
		response.set_header("X-Frame-Options", "DENY");
		response.set_header("Content-Security-Policy", kSecurityPolicy);
	});
	// What the library answers by itself (a body too large, no such route) also as JSON.
	http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
		if (response.body.empty()) {
			send_error(response, response.status,
				response.status == 413             ? "the request body is too large"
					: response.status == kNotFound ? "no such page"
												   : "the request was refused");
		}
	});
	_Route(http);
}

int Server::Run(bool open)
{
	fReaper = std::thread(&Server::_Reap, this);
	std::string url =
		"http://" + std::string(kLoopback) + ":" + std::to_string(fPort) + "/?token=" + fToken;
	// What the add-ons print goes to a log, so that the address stays in view.
	PrintLog log;
	std::printf("addon-host: serving %s at %s\n", fImage.path.c_str(), url.c_str());
	std::printf("addon-host: the add-ons print into %s\n", log.Path().c_str());
	std::printf("addon-host: press Ctrl-C to stop\n");
	log.Start();
	{
		std::lock_guard<std::mutex> guard(gRunningMutex);
		gRunning = this;
	}
	if (open)
		open_in_browser(url);
	std::thread listener6;
	if (fHas6) {
		listener6 = std::thread([this] { fHttp6.listen_after_bind(); });
		// Running before anything can stop it, so that a stop is never missed.
		for (int waited = 0; !fHttp6.is_running() && waited < kStartWaits; waited++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	bool listened = fHttp.listen_after_bind();
	fHttp6.stop();
	if (listener6.joinable())
		listener6.join();
	{
		std::lock_guard<std::mutex> guard(gRunningMutex);
		gRunning = nullptr;
	}
	log.Stop();
	std::printf("addon-host: stopped\n");
	std::fflush(stdout);
	return listened ? kExitSuccess : kExitFailure;
}

void Server::Stop()
{
	fHttp.stop();
	fHttp6.stop();
}

httplib::Server::HandlerResponse Server::_Check(const httplib::Request& request,
	httplib::Response& response)
{
	// A page elsewhere that resolves its own name to this machine sends its own name here.
	std::string port = ":" + std::to_string(fPort);
	std::string hostName = request.get_header_value("Host");
	if (hostName != kLoopback + port && hostName != "localhost" + port
		&& hostName != "[::1]" + port) {
		send_error(response, kForbidden, "the Host header must name this machine's loopback");
		return httplib::Server::HandlerResponse::Handled;
	}
	// The tab's icon is no secret, and the browser asks for it without the token.
	if (request.path == "/favicon.ico")
		return httplib::Server::HandlerResponse::Unhandled;
	std::string token = request.has_header("X-Token") ? request.get_header_value("X-Token")
													  : request.get_param_value("token");
	if (!same_secret(token, fToken)) {
		send_error(response, kUnauthorized, "the request lacks the server's token");
		return httplib::Server::HandlerResponse::Handled;
	}
	return httplib::Server::HandlerResponse::Unhandled;
}

void Server::_Guarded(httplib::Response& response, const std::function<void()>& work)
{
	try {
		work();
	} catch (const RequestError& error) {
		send_error(response, error.Status(), error.what());
	} catch (const UsageError& error) {
		send_error(response, kBadRequest, error.what());
	} catch (const AddOnError& error) {
		send_error(response, kNotFound, error.what());
	} catch (const std::exception& error) {
		send_error(response, kInternalError, error.what());
	}
}

httplib::Server::Handler Server::_WithSession(Handler handler)
{
	return [this, handler](const httplib::Request& request, httplib::Response& response) {
		_Guarded(response, [&] {
			std::shared_ptr<BrowserSession> session = _Find(request.matches[1]);
			session->Touch();
			handler(request, response, session.get());
		});
	};
}

std::shared_ptr<BrowserSession> Server::_Find(const std::string& id)
{
	std::lock_guard<std::mutex> guard(fMutex);
	auto found = fSessions.find(id);
	if (found == fSessions.end())
		throw RequestError(kNotFound, "no session " + quoted(shortened(id)) + "; it was closed");
	return found->second;
}

const OfferedAddOn& Server::_AddOn(const std::string& file)
{
	for (const OfferedAddOn& offered : fAddOns) {
		if (offered.addOn->FileName() == file)
			return offered;
	}
	throw RequestError(kNotFound, "no add-on " + quoted(shortened(file)));
}

std::string Server::_Target(const OfferedAddOn& addOn) const
{
	return fFolder + "/" + fStem + "-" + addOn.addOn->FileName() + ".png";
}

void Server::_Route(httplib::Server& http)
{
	using Request = httplib::Request;
	using Response = httplib::Response;
	http.Get("/", [this](const Request&, Response& response) { _Page(response); });
	for (const char* path : {"/app.js", "/style.css"})
		http.Get(path, [path](const Request&, Response& response) { _WebFile(path, response); });
	http.Get("/favicon.ico", [this](const Request&, Response& response) { _Favicon(response); });
	http.Get("/api/addons", [this](const Request&, Response& response) { _AddOnList(response); });
	http.Post("/api/sessions",
		[this](const Request&, Response& response) { _OpenSession(response); });

	const std::string session = R"(/api/sessions/([0-9a-f]{1,32}))";
	http.Get(session + "/state",
		_WithSession([](const Request&, Response& response, BrowserSession* s) {
			send_json(response, state_json(s->State()));
		}));
	http.Post(session + "/choose",
		_WithSession([this](const Request& request, Response& response, BrowserSession* s) {
			_Choose(request, response, s);
		}));
	http.Post(session + "/set", _WithSession(&Server::_Set));
	http.Post(session + "/click", _WithSession(&Server::_Click));
	http.Post(session + "/cancel",
		_WithSession([](const Request&, Response& response, BrowserSession* s) {
			s->Cancel();
			send_json(response, state_json(s->State()));
		}));
	http.Post(session + "/accept",
		_WithSession([this](const Request& request, Response& response, BrowserSession* s) {
			_Accept(request, response, s);
		}));
	http.Get(session + "/view.png",
		_WithSession([this](const Request& request, Response& response, BrowserSession* s) {
			_View(request, response, s);
		}));
	http.Get(session + "/result.png",
		_WithSession(
			[](const Request&, Response& response, BrowserSession* s) { _Result(response, s); }));
	http.Post(session + "/close",
		[this](const Request& request, Response& response) { _Close(request, response); });
}

void Server::_Page(httplib::Response& response)
{
	const WebFile* page = find_web_file("/index.html");
	std::string text(reinterpret_cast<const char*>(page->data), page->size);
	for (size_t at; (at = text.find(kTokenPlaceholder)) != std::string::npos;)
		text.replace(at, std::strlen(kTokenPlaceholder), fToken);
	response.set_content(text, page->type);
}

void Server::_WebFile(const char* path, httplib::Response& response)
{
	const WebFile* file = find_web_file(path);
	response.set_content(std::string(reinterpret_cast<const char*>(file->data), file->size),
		file->type);
}

void Server::_Favicon(httplib::Response& response)
{
	response.set_content(fFavicon, "image/png");
}

void Server::_AddOnList(httplib::Response& response)
{
	json list = json::array();
	for (const OfferedAddOn& offered : fAddOns) {
		list.push_back({{"file", offered.addOn->FileName()}, {"label", offered.addOn->MenuLabel()},
			{"help", offered.addOn->HelpText()},
			{"category", category_name(offered.addOn->Category())},
			{"interactive", offered.interactive}, {"name", offered.name},
			{"viewHelp", offered.help}});
	}
	const BRect bounds = fImage.decoded.bitmap->Bounds();
	send_json(response,
		{{"image", fImage.path.substr(fImage.path.rfind('/') + 1)},
			{"width", bounds.IntegerWidth() + 1}, {"height", bounds.IntegerHeight() + 1},
			{"addons", list}});
}

void Server::_OpenSession(httplib::Response& response)
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (fSessions.size() >= kMaxSessions) {
		send_error(response, kUnavailable, "too many sessions; close a tab and try again");
		return;
	}
	std::string id = random_hex(kSessionIdBytes);
	fSessions[id] = std::make_shared<BrowserSession>(fImage);
	send_json(response, {{"session", id}});
}

void Server::_Choose(const httplib::Request& request, httplib::Response& response,
	BrowserSession* s)
{
	s->Choose(_AddOn(string_field(body_of(request), "addon")));
	send_json(response, state_json(s->State()));
}

void Server::_Set(const httplib::Request& request, httplib::Response& response, BrowserSession* s)
{
	json body = body_of(request);
	s->Set(string_field(body, "label"), string_field(body, "value"));
	send_json(response, state_json(s->State()));
}

void Server::_Click(const httplib::Request& request, httplib::Response& response, BrowserSession* s)
{
	json body = body_of(request);
	float x = coordinate_field(body, "x");
	float y = coordinate_field(body, "y");
	s->Click(x, y, bool_field(body, "secondary", false));
	send_json(response, state_json(s->State()));
}

void Server::_Accept(const httplib::Request& request, httplib::Response& response,
	BrowserSession* s)
{
	json body = body_of(request);
	bool overwrite = bool_field(body, "overwrite", false);
	SessionState state = s->State();
	if (state.chosen == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	std::string target = _Target(*state.chosen);
	std::string name = target.substr(target.rfind('/') + 1);
	struct stat info;
	if (!overwrite && lstat(target.c_str(), &info) == 0) {
		send_json(response,
			{{"error", name + " exists; accept again to replace it"}, {"exists", true},
				{"file", name}, {"status", kConflict}},
			kConflict);
		return;
	}
	s->Accept(target);
	send_json(response, state_json(s->State()));
}

void Server::_View(const httplib::Request& request, httplib::Response& response, BrowserSession* s)
{
	const BRect bounds = fImage.decoded.bitmap->Bounds();
	const int32 width = bounds.IntegerWidth() + 1;
	const int32 height = bounds.IntegerHeight() + 1;
	ViewRegion region;
	region.x = whole_parameter(request, "x", 0, width - 1);
	region.y = whole_parameter(request, "y", 0, height - 1);
	region.width = whole_parameter(request, "width", 1, width - region.x);
	region.height = whole_parameter(request, "height", 1, height - region.y);
	region.scale = scale_parameter(request, "scale");
	std::string original = request.get_param_value("original");
	if (!original.empty() && original != "0" && original != "1")
		throw RequestError(kBadRequest, "\"original\" must be 0 or 1");
	std::string shows;
	std::string png = s->ViewPng(region, original == "1", &shows);
	response.set_header("X-Shows", shows);
	response.set_content(png, "image/png");
}

void Server::_Result(httplib::Response& response, BrowserSession* s)
{
	std::string png = s->ResultPng();
	response.set_header("Content-Disposition", attachment_header(s->State().savedName));
	response.set_content(png, "image/png");
}

void Server::_Close(const httplib::Request& request, httplib::Response& response)
{
	_Guarded(response, [&] {
		std::shared_ptr<BrowserSession> closing = _Find(request.matches[1]);
		{
			std::lock_guard<std::mutex> guard(fMutex);
			fSessions.erase(request.matches[1]);
		}
		closing.reset();
		send_json(response, {{"closed", true}});
	});
}

void Server::_Reap()
{
	std::unique_lock<std::mutex> guard(fMutex);
	while (!fStopping) {
		fStop.wait_for(guard, kReapInterval);
		std::vector<std::shared_ptr<BrowserSession>> idle;
		auto now = std::chrono::steady_clock::now();
		for (auto it = fSessions.begin(); it != fSessions.end();) {
			if (now - it->second->LastUsed() > kIdleLimit) {
				idle.push_back(it->second);
				it = fSessions.erase(it);
			} else {
				++it;
			}
		}
		// Ended outside the lock: an add-on may take a while to finish its run.
		guard.unlock();
		idle.clear();
		guard.lock();
	}
}

}  // namespace

int serve(const ServeOptions& options)
{
	Server server(options);
	return server.Run(options.open);
}

bool stop_running_server()
{
	std::lock_guard<std::mutex> guard(gRunningMutex);
	if (gRunning == nullptr)
		return false;
	gRunning->Stop();
	return true;
}

}  // namespace host
