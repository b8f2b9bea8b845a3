/*
 * Serves one image and a set of add-ons to a browser over HTTP on the loopback address. Every
 * request first passes the Host and token check, then is routed to a page, the add-on list or a
 * session handler, and exceptions thrown on the way become JSON error answers. Handlers work on
 * sessions kept in a map under one mutex, while the image, add-ons and token are set in the
 * constructor and then read without a lock. A reaper thread drops idle sessions. Stopping sets a
 * flag under the same mutex, which wakes both the main wait and the reaper.
 */
#include <BrowserServer.h>

#include <AddOnCatalog.h>
#include <AddOnRecord.h>
#include <BrowserSession.h>
#include <HostErrors.h>
#include <ImageFile.h>
#include <MessageText.h>
#include <PrintLog.h>
#include <WebFiles.h>

#include <HttpServer.h>
#include <PlatformThread.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace host {

namespace {

using nlohmann::json;

const char* const kLoopback = "127.0.0.1";
const char* const kTokenPlaceholder = "{{TOKEN}}";
// Checked in _OpenSession under the lock that also guards the insertion, so simultaneous requests
// cannot pass the limit together.
const size_t kMaxSessions = 32;
const size_t kTokenBytes = 16;
const size_t kSessionIdBytes = 8;
// Counted from the last request routed to the session. The reaper looks once per kReapInterval, so
// a session may outlive this limit by about 20 seconds, or longer while the reaper is ending
// others.
const std::chrono::minutes kIdleLimit(30);
const std::chrono::seconds kReapInterval(20);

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

// Guards gRunning. stop_running_server takes this mutex first and the server's fMutex inside it,
// so code that holds fMutex must not take this one.
std::mutex gRunningMutex;
class Server;
Server* gRunning = nullptr;

// Gives two digits a byte: the 16 bytes of the token become 32 digits, the 8 of a session id
// become 16. Both go into addresses as they are, since hexadecimal digits need no escaping there.
std::string random_hex(size_t count)
{
	std::vector<unsigned char> bytes(count);
	size_t filled = 0;
	while (filled < count) {
		// getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
		// loop goes on from what is filled already.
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
	// Equal lengths also keep given[i] in range in the loop below.
	if (given.size() != secret.size())
		return false;
	// Differing bits of each pair are gathered with OR, and the loop runs to the end even after a
	// mismatch. The result is 0 only when all bytes agree.
	unsigned char difference = 0;
	for (size_t i = 0; i < secret.size(); i++)
		difference |= (unsigned char)(given[i] ^ secret[i]);
	return difference == 0;
}

HttpResponse json_answer(const json& body, int status = 200)
{
	HttpResponse answer;
	answer.status = status;
	answer.type = "application/json";
	answer.body = body.dump();
	return answer;
}

// The status goes both into the HTTP answer and into the JSON record, so a reader of the body
// alone still has it.
HttpResponse error_answer(int status, const std::string& message)
{
	return json_answer(json{{"error", message}, {"status", status}}, status);
}

HttpResponse content_answer(std::string body, const char* type)
{
	HttpResponse answer;
	answer.type = type;
	answer.body = std::move(body);
	return answer;
}

// What every answer says about itself: never cached, never framed, never sniffed, nothing
// loaded from elsewhere, no address passed on as a referrer.
HttpResponse guarded(HttpResponse answer)
{
	// Appended after the headers a handler has set itself, such as X-Shows or Content-Disposition,
	// which stay in place.
	answer.headers.insert(answer.headers.end(),
		{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"},
			{"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"},
			{"Content-Security-Policy", kSecurityPolicy}});
	return answer;
}

// The JSON record of a request body; throws RequestError (400) for anything else.
json body_of(const HttpRequest& request)
{
	// With false as the last argument the parser returns a discarded value on bad JSON instead of
	// throwing, so bad syntax and a non-object, such as an array, get the same 400 answer.
	json body = json::parse(request.body, nullptr, false);
	if (body.is_discarded() || !body.is_object())
		throw RequestError(kBadRequest, "the request body is not a JSON object");
	return body;
}

std::string string_field(const json& body, const char* name)
{
	// A missing field and one of another type are refused alike; there is no default.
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
	// Only absence gives the fallback: a field that is present but null, or the string "true", is
	// refused.
	if (!field->is_boolean())
		throw RequestError(kBadRequest, std::string("\"") + name + "\" must be true or false");
	return field->get<bool>();
}

// The query parameter `name` as a whole number from `least` to `most`.
int32 whole_parameter(const HttpRequest& request, const char* name, int32 least, int32 most)
{
	std::string text = request.Query(name);
	char* end = nullptr;
	// `end` stays null for an empty text, which is why emptiness is tested before *end below. For
	// "12px" it points at the "p", so trailing text is refused, and a number too large for long
	// long comes back as the largest one, which the range check refuses.
	long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
	if (text.empty() || *end != '\0' || value < least || value > most) {
		throw RequestError(kBadRequest,
			std::string("\"") + name + "\" must be a whole number from " + std::to_string(least)
				+ " to " + std::to_string(most));
	}
	return (int32)value;
}

// The query parameter `name` as a number above 0 and at most 1.
double scale_parameter(const HttpRequest& request, const char* name)
{
	std::string text = request.Query(name);
	char* end = nullptr;
	double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
	// Written as a negated range so that NaN, which strtod reads from "nan" and which fails every
	// comparison, is refused too.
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
	// Walks bytes, not characters. For "é.png" the é is the bytes C3 A9: `encoded` becomes
	// "%C3%A9.png" and `fallback` becomes "_.png".
	for (unsigned char c : name) {
		bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
		if (plain) {
			fallback += (char)c;
			encoded += (char)c;
			continue;
		}
		// UTF-8 continuation bytes have the top bits 10, so only a character's first byte adds the
		// "_".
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
	// A BRect includes its right and bottom edges, so 15 gives 16 pixels each way.
	BBitmap icon(BRect(0, 0, 15, 15), B_RGBA32);
	auto* bits = static_cast<uint8*>(icon.Bits());
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 16; x++) {
			// Rows are found through BytesPerRow, which may exceed 16 * 4. The bytes of a B_RGBA32
			// pixel lie in the order blue, green, red, alpha. Inside the edge x and y reach 14 at
			// most, so no ramp leaves 0 to 255: green ends at 14 * 12 + 14 * 4 = 224.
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

// Accepts ASCII letters, digits, "-" and "_" in the usual C locale. An add-on's file name becomes
// part of the path in _Target, and without slashes or dots it cannot lead to another folder.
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

// Before an add-on is chosen the record holds only a null "addon" and the change count; the other
// fields appear with the choice.
json state_json(const SessionState& state)
{
	json record = {{"addon", nullptr}, {"changes", state.changes}};
	if (state.chosen == nullptr)
		return record;
	record["addon"] = state.chosen->addOn->FileName();
	record["choice"] = state.choice;
	record["interactive"] = state.chosen->description.interactive;
	json items = json::array();
	for (const ViewItem& item : state.items)
		items.push_back(item_json(item));
	record["items"] = items;
	record["previewing"] = state.previewing;
	record["previews"] = state.previews;
	record["running"] = state.running;
	// The fraction becomes a whole percentage: 0.374 gives 37.
	record["progress"] = std::lround(state.progress * 100);
	record["accepted"] = state.accepted;
	record["error"] = state.error;
	record["saved"] = state.savedName;
	return record;
}

// The short page that the address without its token gets.
std::string token_page(int port)
{
	return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
		   "<title>addon-host</title></head><body><h1>addon-host</h1>"
		   "<p>This address needs the token that <code>addon-host serve</code> printed when it "
		   "started. Open the whole address it printed: "
		   "<code>http://127.0.0.1:"
		+ std::to_string(port) + "/?token=…</code></p></body></html>\n";
}

// Opens `url` in the desktop's browser, without a shell; the process started, or -1.
pid_t open_in_browser(const std::string& url)
{
	const char* arguments[] = {"xdg-open", url.c_str(), nullptr};
	pid_t child;
	// posix_spawnp looks the program up in PATH and returns an error number directly, 0 meaning
	// success. A failure is only reported, since the server works without a browser.
	if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(arguments),
			environ)
		!= 0) {
		std::fprintf(stderr,
			"addon-host: cannot open a browser (no xdg-open); open the address "
			"above\n");
		return -1;
	}
	return child;
}

// The constructor starts the reaper and makes the HTTP server, Run waits for Stop, and the
// destructor ends both before the sessions. A handler may run beside the reaper and other
// handlers, so whatever changes after construction belongs under fMutex.
class Server {
public:
	explicit Server(const ServeOptions& options);
	~Server();

	int Run(bool open);
	// Makes Run return; any thread may call it, before Run too.
	void Stop();

private:
	using Handler = HttpResponse (Server::*)(const HttpRequest&, BrowserSession*);

	// Before a request's body is read: the Host header and the token.
	std::optional<HttpResponse> _Admit(const HttpRequest& request);
	HttpResponse _Answer(const HttpRequest& request);
	HttpResponse _Route(const HttpRequest& request);
	HttpResponse _SessionRoute(const HttpRequest& request, const std::string& id,
		const std::string& action);

	// The routes' handlers.
	HttpResponse _Page();
	HttpResponse _AddOnList();
	HttpResponse _OpenSession();
	HttpResponse _State(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Choose(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Set(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Click(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Cancel(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Accept(const HttpRequest& request, BrowserSession* s);
	HttpResponse _View(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Result(const HttpRequest& request, BrowserSession* s);
	HttpResponse _Close(const std::string& id);
	std::shared_ptr<BrowserSession> _Find(const std::string& id);
	const OfferedAddOn& _AddOn(const std::string& file);
	std::string _Target(const OfferedAddOn& addOn) const;
	void _Reap();

	WorkImage fImage;
	std::string fFolder;  // the image's folder
	std::string fStem;    // its name without the extension
	// Must not grow or be reordered after the constructor: a session's work keeps a reference to
	// the element it was chosen from, and _AddOn hands out such references.
	std::vector<OfferedAddOn> fAddOns;
	std::string fFavicon;  // PNG
	std::string fToken;
	std::unique_ptr<HttpServer> fHttp;

	std::mutex fMutex;  // guards what follows
	// Shared, so that a request still using a session keeps it alive after _Close or _Reap has
	// taken it out of the map.
	std::map<std::string, std::shared_ptr<BrowserSession>> fSessions;
	bool fStopping = false;
	std::condition_variable fStop;
	PlatformThread fReaper;
};

// Leaves out files that do not load, names is_safe_name refuses and add-ons that make no
// manipulator. One bad file therefore does not stop the server, but finding no usable one does.
std::vector<OfferedAddOn> offered_add_ons(const std::vector<std::string>& folders)
{
	std::vector<OfferedAddOn> offered;
	for (const std::string& file : list_add_on_files(folders)) {
		std::string error;
		OfferedAddOn entry;
		entry.addOn = load_add_on(file, &error);
		if (entry.addOn == nullptr || !is_safe_name(entry.addOn->FileName()))
			continue;
		try {
			entry.description = describe_manipulator(*entry.addOn);
		} catch (const RunError&) {
			continue;  // it makes no manipulator
		}
		offered.push_back(std::move(entry));
	}
	if (offered.empty())
		throw AddOnError("no add-ons in " + folders_text(folders));
	return offered;
}

// The image and the add-ons are loaded before any thread starts, so neither the reaper nor a
// handler can see them half made.
Server::Server(const ServeOptions& options) : fToken(random_hex(kTokenBytes))
{
	fImage.path = options.imagePath;
	fImage.decoded = imageio::read_image(options.imagePath);
	for (const std::string& warning : fImage.decoded.warnings) {
		std::fprintf(stderr, "addon-host: %s: %s\n", one_line(options.imagePath).c_str(),
			one_line(warning).c_str());
	}
	fFavicon = favicon_png();
	// "/photos/cat.png" gives the folder "/photos" and the stem "cat". A bare "cat.png" gives ".",
	// and "/cat.png" leaves an empty folder text, which becomes "/".
	size_t slash = options.imagePath.rfind('/');
	fFolder = slash == std::string::npos ? "." : options.imagePath.substr(0, slash);
	if (fFolder.empty())
		fFolder = "/";
	std::string name =
		slash == std::string::npos ? options.imagePath : options.imagePath.substr(slash + 1);
	size_t dot = name.rfind('.');
	// A dot in first place starts a hidden name, not an extension, so ".cat" stays whole.
	fStem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
	fAddOns = offered_add_ons(options.addOnFolders);

	if (!fReaper.Start("session reaper", [this] { _Reap(); }))
		throw RunError(
			"cannot start the server's threads: the system has no more for this program");
	HttpHandlers handlers;
	handlers.admit = [this](const HttpRequest& request) { return _Admit(request); };
	handlers.answer = [this](const HttpRequest& request) { return _Answer(request); };
	handlers.refuse = [](int status, const std::string& message) {
		return guarded(error_answer(status, message));
	};
	// When a constructor throws, ~Server does not run, yet the members are still destroyed.
	// ~PlatformThread would then wait forever for a reaper nobody told to stop, so it is stopped
	// and joined here first.
	try {
		fHttp = std::make_unique<HttpServer>(options.port, std::move(handlers));
	} catch (...) {
		Stop();
		fReaper.Join();
		throw;
	}
}

// The HTTP server goes first, then the reaper, and the sessions last, while the add-ons they refer
// to still exist.
Server::~Server()
{
	Stop();
	fHttp.reset();
	fReaper.Join();
	std::map<std::string, std::shared_ptr<BrowserSession>> ending;
	{
		// The sessions are moved out under the lock but destroyed with `ending`, after the lock is
		// released, because ending one may wait for its add-on's threads.
		std::lock_guard<std::mutex> guard(fMutex);
		ending.swap(fSessions);
	}
}

int Server::Run(bool open)
{
	std::string url = "http://" + std::string(kLoopback) + ":" + std::to_string(fHttp->Port())
		+ "/?token=" + fToken;
	// What the add-ons print goes to a log, so that the address stays in view.
	PrintLog log;
	// Stoppable before the address is out, so that a stop sent as soon as it is read counts.
	{
		std::lock_guard<std::mutex> guard(gRunningMutex);
		gRunning = this;
	}
	std::printf("addon-host: serving %s at %s\n", one_line(fImage.path).c_str(), url.c_str());
	std::printf("addon-host: the add-ons print into %s\n", one_line(log.Path()).c_str());
	std::printf("addon-host: press Ctrl-C to stop\n");
	std::fflush(stdout);
	log.Start();
	pid_t browser = open ? open_in_browser(url) : -1;
	{
		std::unique_lock<std::mutex> guard(fMutex);
		// The condition is tested before the first wait, so a Stop that came earlier makes Run go
		// straight on.
		fStop.wait(guard, [this] { return fStopping; });
	}
	fHttp->Stop();
	{
		// Once this is cleared, stop_running_server can no longer reach this object. It has to
		// happen before Run returns, since serve destroys the server right after.
		std::lock_guard<std::mutex> guard(gRunningMutex);
		gRunning = nullptr;
	}
	// WNOHANG collects the process if it has ended already and does not hold up the stop if it is
	// still running.
	if (browser > 0)
		waitpid(browser, nullptr, WNOHANG);
	log.Stop();
	std::printf("addon-host: stopped\n");
	std::fflush(stdout);
	return kExitSuccess;
}

void Server::Stop()
{
	{
		// The flag changes under the lock, so a waiter cannot test it, miss the notification and
		// then sleep.
		std::lock_guard<std::mutex> guard(fMutex);
		fStopping = true;
	}
	fStop.notify_all();
}

std::optional<HttpResponse> Server::_Admit(const HttpRequest& request)
{
	// A page elsewhere that resolves its own name to this machine sends its own name here.
	std::string port = ":" + std::to_string(request.port);
	std::string hostName = request.Header("host");
	if (hostName != kLoopback + port && hostName != "localhost" + port
		&& hostName != "[::1]" + port) {
		return guarded(
			error_answer(kForbidden, "the Host header must name this machine's loopback"));
	}
	// The tab's icon is no secret, and the browser asks for it without the token.
	if (request.path == "/favicon.ico")
		return std::nullopt;
	// The header takes precedence: when x-token is present the query is not looked at, even if the
	// header's value is wrong.
	std::string token =
		request.HasHeader("x-token") ? request.Header("x-token") : request.Query("token");
	if (same_secret(token, fToken))
		return std::nullopt;
	// Only a plain visit without a token gets the readable page. A wrong token, or a missing one
	// on another path, gets the JSON error; both have status 401.
	if (request.path == "/" && request.method == "GET" && token.empty()) {
		HttpResponse page = content_answer(token_page(request.port), "text/html; charset=utf-8");
		page.status = kUnauthorized;
		return guarded(page);
	}
	return guarded(error_answer(kUnauthorized, "the request lacks the server's token"));
}

// Turns what a handler throws into an answer with a matching status. The order of the catches
// matters: std::exception would also take std::bad_alloc if it came before it.
HttpResponse Server::_Answer(const HttpRequest& request)
{
	try {
		return guarded(_Route(request));
	} catch (const RequestError& error) {
		return guarded(error_answer(error.Status(), error.what()));
	} catch (const UsageError& error) {
		return guarded(error_answer(kBadRequest, error.what()));
	} catch (const AddOnError& error) {
		return guarded(error_answer(kNotFound, error.what()));
	} catch (const std::bad_alloc&) {
		return guarded(error_answer(kUnavailable, "out of memory; try again"));
	} catch (const std::exception& error) {
		return guarded(error_answer(kInternalError, error.what()));
	}
}

HttpResponse Server::_Route(const HttpRequest& request)
{
	const bool get = request.method == "GET";
	const bool post = request.method == "POST";
	const std::string& path = request.path;
	if (get && path == "/")
		return _Page();
	if (get && (path == "/app.js" || path == "/style.css")) {
		const WebFile* file = find_web_file(path);
		return content_answer(std::string(reinterpret_cast<const char*>(file->data), file->size),
			file->type);
	}
	if (get && path == "/favicon.ico")
		return content_answer(fFavicon, "image/png");
	if (get && path == "/api/addons")
		return _AddOnList();
	if (post && path == "/api/sessions")
		return _OpenSession();
	// /api/sessions/ID/ACTION, the ID in hexadecimal digits.
	const std::string prefix = "/api/sessions/";
	// For "/api/sessions/ab12/state" the prefix is 14 characters long and the next slash is at 18,
	// so the id is the 4 characters between and the action is "state". Without a second slash the
	// id is the rest of the path, and the test on `slash` below refuses it.
	if (path.compare(0, prefix.size(), prefix) == 0) {
		size_t slash = path.find('/', prefix.size());
		std::string id = path.substr(prefix.size(), slash - prefix.size());
		const size_t kMostIdDigits = 32;
		bool hex = !id.empty() && id.size() <= kMostIdDigits
			&& id.find_first_not_of("0123456789abcdef") == std::string::npos;
		if (hex && slash != std::string::npos)
			return _SessionRoute(request, id, path.substr(slash + 1));
	}
	throw RequestError(kNotFound, "no such page");
}

HttpResponse Server::_SessionRoute(const HttpRequest& request, const std::string& id,
	const std::string& action)
{
	struct Route {
		const char* action;
		const char* method;
		Handler handler;
	};
	static const Route kRoutes[] = {
		{"state", "GET", &Server::_State},
		{"choose", "POST", &Server::_Choose},
		{"set", "POST", &Server::_Set},
		{"click", "POST", &Server::_Click},
		{"cancel", "POST", &Server::_Cancel},
		{"accept", "POST", &Server::_Accept},
		{"view.png", "GET", &Server::_View},
		{"result.png", "GET", &Server::_Result},
	};
	// Kept out of the table because _Close takes the id, not a session: it has to remove the map's
	// entry.
	if (action == "close" && request.method == "POST")
		return _Close(id);
	for (const Route& route : kRoutes) {
		if (action == route.action && request.method == route.method) {
			// This reference keeps the session alive until the handler returns. Touch restarts its
			// idle time, so any routed request, a plain "state" included, holds off the reaper.
			std::shared_ptr<BrowserSession> session = _Find(id);
			session->Touch();
			return (this->*route.handler)(request, session.get());
		}
	}
	throw RequestError(kNotFound, "no such page");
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

// The folder "/photos", the stem "cat" and an add-on "Invert" give "/photos/cat-Invert.png". The
// result is a PNG whatever the image's own format.
std::string Server::_Target(const OfferedAddOn& addOn) const
{
	return fFolder + "/" + fStem + "-" + addOn.addOn->FileName() + ".png";
}

HttpResponse Server::_Page()
{
	const WebFile* page = find_web_file("/index.html");
	std::string text(reinterpret_cast<const char*>(page->data), page->size);
	// Each search starts again from the front. It ends because the token is all hexadecimal digits
	// and cannot bring in a new placeholder.
	for (size_t at; (at = text.find(kTokenPlaceholder)) != std::string::npos;)
		text.replace(at, std::strlen(kTokenPlaceholder), fToken);
	return content_answer(text, page->type);
}

HttpResponse Server::_AddOnList()
{
	json list = json::array();
	for (const OfferedAddOn& offered : fAddOns) {
		json record = add_on_record(*offered.addOn, offered.description);
		record.erase("path");  // the page is told no folder of the server's
		list.push_back(record);
	}
	const BRect bounds = fImage.decoded.bitmap->Bounds();
	// With no slash in the path rfind gives npos, and npos + 1 wraps to 0, so the whole path is
	// taken as the name. The sizes add 1 because bounds include their last pixel: 640 columns have
	// an IntegerWidth of 639.
	return json_answer({{"image", fImage.path.substr(fImage.path.rfind('/') + 1)},
		{"width", bounds.IntegerWidth() + 1}, {"height", bounds.IntegerHeight() + 1},
		{"addons", list}});
}

HttpResponse Server::_OpenSession()
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (fSessions.size() >= kMaxSessions)
		return error_answer(kUnavailable, "too many sessions; close a tab and try again");
	std::string id = random_hex(kSessionIdBytes);
	// Cheap enough to do under the lock: a new session starts no add-on until one is chosen.
	fSessions[id] = std::make_shared<BrowserSession>(fImage);
	return json_answer({{"session", id}});
}

HttpResponse Server::_State(const HttpRequest&, BrowserSession* s)
{
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_Choose(const HttpRequest& request, BrowserSession* s)
{
	// The body is checked and the add-on looked up before the session is touched, so a bad request
	// leaves the current choice in place.
	s->Choose(_AddOn(string_field(body_of(request), "addon")));
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_Set(const HttpRequest& request, BrowserSession* s)
{
	json body = body_of(request);
	s->Set(string_field(body, "label"), string_field(body, "value"));
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_Click(const HttpRequest& request, BrowserSession* s)
{
	json body = body_of(request);
	float x = coordinate_field(body, "x");
	float y = coordinate_field(body, "y");
	s->Click(x, y, bool_field(body, "secondary", false));
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_Cancel(const HttpRequest&, BrowserSession* s)
{
	// The session does this by choosing the same add-on afresh, so the state that follows has a
	// new choice number.
	s->Cancel();
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_Accept(const HttpRequest& request, BrowserSession* s)
{
	json body = body_of(request);
	bool overwrite = bool_field(body, "overwrite", false);
	SessionState state = s->State();
	if (state.chosen == nullptr)
		throw RequestError(kConflict, "no add-on is chosen");
	std::string target = _Target(*state.chosen);
	std::string name = target.substr(target.rfind('/') + 1);
	struct stat info;
	// lstat does not follow links, so even a link to nothing counts as an existing file. This
	// early test spares a run that could not be saved. The save refuses again without `overwrite`,
	// which covers a file made in the meantime.
	if (!overwrite && lstat(target.c_str(), &info) == 0) {
		return json_answer({{"error", name + " exists; accept again to replace it"},
							   {"exists", true}, {"file", name}, {"status", kConflict}},
			kConflict);
	}
	// Only starts the run on a thread of its own. The state returned here may still show it
	// running; "saved" or "error" in a later one tells how it ended.
	s->Accept(target, overwrite);
	return json_answer(state_json(s->State()));
}

HttpResponse Server::_View(const HttpRequest& request, BrowserSession* s)
{
	const BRect bounds = fImage.decoded.bitmap->Bounds();
	const int32 width = bounds.IntegerWidth() + 1;
	const int32 height = bounds.IntegerHeight() + 1;
	ViewRegion region;
	region.x = whole_parameter(request, "x", 0, width - 1);
	region.y = whole_parameter(request, "y", 0, height - 1);
	// The limits depend on the x and y just read: in an image 640 wide, x = 600 allows a width of
	// at most 40. This keeps the region inside the bitmap, whose pixels are then read without
	// further checks.
	region.width = whole_parameter(request, "width", 1, width - region.x);
	region.height = whole_parameter(request, "height", 1, height - region.y);
	region.scale = scale_parameter(request, "scale");
	std::string original = request.Query("original");
	if (!original.empty() && original != "0" && original != "1")
		throw RequestError(kBadRequest, "\"original\" must be 0 or 1");
	std::string shows;
	// Fills `shows` with choice, preview count and acceptance, as in "3/2/false", so it must run
	// before the header is added.
	HttpResponse answer = content_answer(s->ViewPng(region, original == "1", &shows), "image/png");
	answer.headers.push_back({"X-Shows", shows});
	return answer;
}

HttpResponse Server::_Result(const HttpRequest&, BrowserSession* s)
{
	// Throws a 404 when nothing has been accepted, so the saved name is read only once there is a
	// result.
	HttpResponse answer = content_answer(s->ResultPng(), "image/png");
	answer.headers.push_back({"Content-Disposition", attachment_header(s->State().savedName)});
	return answer;
}

HttpResponse Server::_Close(const std::string& id)
{
	// Called before the lock is taken, since _Find locks fMutex itself and a std::mutex cannot be
	// locked twice by one thread.
	std::shared_ptr<BrowserSession> closing = _Find(id);
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fSessions.erase(id);
	}
	// Drops the reference outside the lock, so that ending the add-on does not hold up other
	// requests. If another handler still uses the session, it ends when that handler lets go.
	closing.reset();
	return json_answer({{"closed", true}});
}

void Server::_Reap()
{
	std::unique_lock<std::mutex> guard(fMutex);
	while (!fStopping) {
		// Wakes after the interval, on Stop or for no reason at all; a needless round does no
		// harm. The lock is released only while waiting and while `idle` is cleared, and fStopping
		// is tested again after each of these.
		fStop.wait_for(guard, kReapInterval);
		std::vector<std::shared_ptr<BrowserSession>> idle;
		auto now = std::chrono::steady_clock::now();
		for (auto it = fSessions.begin(); it != fSessions.end();) {
			if (now - it->second->LastUsed() > kIdleLimit) {
				// Taking a second reference before the erase keeps the session from being
				// destroyed while the lock is held.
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

// Blocks until the server is stopped. Errors in loading the image or add-ons, or in starting,
// leave as exceptions from the constructor.
int serve(const ServeOptions& options)
{
	Server server(options);
	return server.Run(options.open);
}

// True means that the stop was asked for, not that it is complete; false means that no server has
// reached Run's registration or that it has left already. Holding the mutex during Stop keeps the
// server alive, since Run must take it before returning. As it locks mutexes, it belongs on an
// ordinary thread, not in a signal handler.
bool stop_running_server()
{
	std::lock_guard<std::mutex> guard(gRunningMutex);
	if (gRunning == nullptr)
		return false;
	gRunning->Stop();
	return true;
}

}  // namespace host
