// The failures the command reports, each with its exit status.
#ifndef HOST_HOST_ERRORS_H
#define HOST_HOST_ERRORS_H

#include <stdexcept>
#include <string>

namespace host {

enum exit_status {
	kExitSuccess = 0,
	kExitFailure = 1,  // the add-on ran but gave no result
	kExitUsage = 2,
	kExitAddOn = 3,  // an add-on that cannot be found or loaded
	kExitImage = 4,  // an image that cannot be read or written
};

// Wrong use of the command line: an unknown option, a missing argument, a bad value.
class UsageError : public std::runtime_error {
public:
	explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// An add-on that cannot be found or loaded.
class AddOnError : public std::runtime_error {
public:
	explicit AddOnError(const std::string& message) : std::runtime_error(message) {}
};

// An add-on that ran but did not give a result.
class RunError : public std::runtime_error {
public:
	explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace host

#endif
