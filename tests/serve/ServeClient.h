// The page's requests to one running server, with its token: a new session, a POST or GET
// and its answer, and a session's state once a preview or a run has ended.
#ifndef TESTS_SERVE_CLIENT_H
#define TESTS_SERVE_CLIENT_H

#include "ServedProcess.h"
#include "TestHttp.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace test {

class ServeClient {
public:
	ServeClient() = default;
	explicit ServeClient(const ServedProcess& served);

	// The answer's status and JSON body; with `with` in place of the token's header.
	std::pair<int, nlohmann::json> Post(const std::string& path, const std::string& body) const;
	std::pair<int, nlohmann::json> Post(const std::string& path, const std::string& body,
		const Headers& with) const;
	HttpAnswer Get(const std::string& path) const;
	HttpAnswer Get(const std::string& path, const Headers& with) const;
	// A new session's id, or empty when the server made none.
	std::string Session() const;
	// The state of `session` (its path) once its `flag` ("previewing", "running") is false;
	// null when the server does not answer.
	nlohmann::json StateOnceNot(const std::string& session, const char* flag) const;

	int port = 0;
	Headers headers;  // the token's
};

}  // namespace test

#endif
