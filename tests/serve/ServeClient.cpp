// The page's requests to one server, as ServeClient.h says.
#include "ServeClient.h"

namespace test {

ServeClient::ServeClient(const ServedProcess& served)
	: port(served.port),
	  headers{{"X-Token", served.token}}
{
}

std::pair<int, nlohmann::json> ServeClient::Post(const std::string& path,
	const std::string& body) const
{
	// Overload resolution sends this to the three-argument form, with the token's header as the
	// default.
	return Post(path, body, headers);
}

std::pair<int, nlohmann::json> ServeClient::Post(const std::string& path, const std::string& body,
	const Headers& with) const
{
	HttpAnswer answer = http_request(port, "POST", path, with, body);
	return {answer.status, answer.Json()};
}

HttpAnswer ServeClient::Get(const std::string& path) const
{
	return Get(path, headers);
}

HttpAnswer ServeClient::Get(const std::string& path, const Headers& with) const
{
	return http_request(port, "GET", path, with);
}

std::string ServeClient::Session() const
{
	// The status is dropped: a refusal shows only as an answer object without "session", which
	// value() turns into the empty string.
	return Post("/api/sessions", "{}").second.value("session", "");
}

nlohmann::json ServeClient::StateOnceNot(const std::string& session, const char* flag) const
{
	nlohmann::json state;
	// A status other than 200 ends the wait with null. at() throws on a missing flag, so a
	// misspelt name cannot pass for a finished run.
	do {
		HttpAnswer answer = Get(session + "/state");
		if (answer.status != 200)
			return nlohmann::json();
		state = answer.Json();
	} while (state.at(flag).get<bool>());
	return state;
}

}  // namespace test
