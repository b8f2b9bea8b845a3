// addon-host serve: a local web server whose page works the add-ons on one image, each browser
// tab in a session of its own.
#ifndef HOST_BROWSER_SERVER_H
#define HOST_BROWSER_SERVER_H

#include <string>
#include <vector>

namespace host {

struct ServeOptions {
	std::string imagePath;
	std::vector<std::string> addOnFolders;
	int port = 0;  // 0: any free port
	bool open = false;
};

// Reads the image, loads the add-ons and serves the page on 127.0.0.1 (and ::1 where that
// port is free there too) until
// stop_running_server is called; prints the page's address, with its token, on standard
// output. Returns the exit status. Throws ImageError, AddOnError, RunError.
int serve(const ServeOptions& options);

// Stops the server that serve runs, ending every session; false when none runs.
bool stop_running_server();

}  // namespace host

#endif
