// The bash and zsh completion scripts in the shells themselves: each shell runs interactively
// on a pseudo-terminal, a line is typed with a Tab, and a key bound to print the line as it
// stands then shows what the completion made of it. The key comes after the Tab in the input,
// so the line is read once the completion is done; no timing decides the result.
#include "TestCommon.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Around the line that the bound key prints.
const char* const kLineStart = "@@";
const char* const kLineEnd = "##";
// How long a shell may take to answer: only a broken completion comes near it.
const int kDeadlineMilliseconds = 60000;

struct Shell {
	const char* name;
	const char* program;
	// The setup, with @SCRIPT@ the completion script's file and @FOLDER@ its folder; it prints
	// READY at its end.
	const char* setup;
};

const Shell kShells[] = {
	{"bash", "/bin/bash",
		"PS1='$ '\n"
		"source '@SCRIPT@'\n"
		"bind -x '\"\\C-t\": printf \"\\n%s%s%s\\n\" \"@@\" \"$READLINE_LINE\" \"##\"'\n"
		"printf 'READ%s\\n' Y\n"},
	{"zsh", "/bin/zsh",
		"PS1='$ '\n"
		"fpath=('@FOLDER@' $fpath)\n"
		"autoload -Uz compinit\n"
		"compinit -u -D\n"
		"show-line() { zle -I; print -r -- \"@@${BUFFER}##\"; }\n"
		"zle -N show-line\n"
		"bindkey '^T' show-line\n"
		"printf 'READ%s\\n' Y\n"},
};

// The shell's name in test names and messages.
void PrintTo(const Shell& shell, std::ostream* stream)
{
	*stream << shell.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
	for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}

// An interactive shell on a pseudo-terminal with addon-host's completion loaded and the build's
// program first on its PATH.
class ShellOnTerminal {
public:
	ShellOnTerminal(const Shell& shell, const test::TempFolder& folder)
	{
		std::string folderPath = folder.File("completion");
		mkdir(folderPath.c_str(), 0700);
		std::string script =
			folderPath + (shell.name == std::string("zsh") ? "/_addon-host" : "/addon-host.bash");
		test::ProcessResult made = test::run_addon_host({"--print-completion", shell.name});
		EXPECT_EQ(made.status, 0) << made.err;
		test::write_file(script, made.out);
		std::string setup =
			replaced(replaced(shell.setup, "@SCRIPT@", script), "@FOLDER@", folderPath);
		test::write_file(folder.File("setup"), setup);

		std::string program = ADDON_HOST_PROGRAM;
		std::string path = program.substr(0, program.rfind('/')) + ":/usr/bin:/bin";
		std::string home = folder.Path();
		fPid = forkpty(&fTerminal, nullptr, nullptr, nullptr);
		if (fPid == 0) {
			setenv("PATH", path.c_str(), 1);
			setenv("HOME", home.c_str(), 1);
			setenv("TERM", "dumb", 1);
			setenv("INPUTRC", "/dev/null", 1);
			execl(shell.program, shell.program, shell.name == std::string("zsh") ? "-f" : "--norc",
				"-i", (char*)nullptr);
			_exit(127);
		}
		Type("source '" + folder.File("setup") + "'\n");
		ReadUntil("READY");
	}

	~ShellOnTerminal()
	{
		if (fPid > 0) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
		if (fTerminal >= 0)
			close(fTerminal);
	}

	// Types `line` and a Tab, then the key that prints the line; returns the line.
	std::string Complete(const std::string& line)
	{
		fOutput.clear();
		Type(line + "\t\x14");
		std::string start = std::string("\n") + kLineStart;
		ReadUntil(kLineEnd, start);
		size_t from = fOutput.find(start) + start.size();
		return fOutput.substr(from, fOutput.find(kLineEnd, from) - from);
	}

private:
	void Type(const std::string& text)
	{
		ASSERT_EQ(write(fTerminal, text.data(), text.size()), (ssize_t)text.size());
	}

	// Reads until `marker` appears, after `after` when that is given.
	void ReadUntil(const std::string& marker, const std::string& after = "")
	{
		auto start = std::chrono::steady_clock::now();
		while (true) {
			size_t from = after.empty() ? 0 : fOutput.find(after);
			if (from != std::string::npos
				&& fOutput.find(marker, from + after.size()) != std::string::npos)
				return;
			int waited = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
				std::chrono::steady_clock::now() - start)
							 .count();
			ASSERT_LT(waited, kDeadlineMilliseconds) << "no " << marker << " in: " << fOutput;
			struct pollfd ready = {fTerminal, POLLIN, 0};
			if (poll(&ready, 1, kDeadlineMilliseconds - waited) <= 0)
				continue;
			char buffer[4096];
			ssize_t got = read(fTerminal, buffer, sizeof(buffer));
			ASSERT_GT(got, 0) << "the shell ended: " << fOutput;
			for (ssize_t i = 0; i < got; i++) {
				if (buffer[i] != '\r')
					fOutput += buffer[i];
			}
		}
	}

	pid_t fPid = -1;
	int fTerminal = -1;
	std::string fOutput;
};

struct Case {
	const char* what;
	const char* typed;
	const char* completed;
};

// The same in both shells.
const Case kCases[] = {
	{"a command", "addon-host desc", "addon-host describe "},
	{"a label in quotes, the quote left open for its value",
		"addon-host run inksplitter a.png b.png --set \"Sel",
		"addon-host run inksplitter a.png b.png --set \"Select C-M-Y-K:="},
	{"a value after '=' in quotes, the quote closed",
		"addon-host run reducer a.png b.png --set \"Dither Mode=Flo",
		"addon-host run reducer a.png b.png --set \"Dither Mode=Floyd-Steinberg EDD\" "},
	{"a value after '=' with backslashes",
		"addon-host run reducer a.png b.png --set Dither\\ Mode=Flo",
		"addon-host run reducer a.png b.png --set Dither\\ Mode=Floyd-Steinberg\\ EDD "},
	{"a value in any letter case", "addon-host run reducer a.png b.png --set \"dither mode=flo",
		"addon-host run reducer a.png b.png --set \"Dither Mode=Floyd-Steinberg EDD\" "},
	{"an add-on after --then", "addon-host run grayscale a.png b.png --then redu",
		"addon-host run grayscale a.png b.png --then reducer "},
	{"the settings of the add-on after --then",
		"addon-host run grayscale a.png b.png --then reducer --set \"Dither Mode=Flo",
		"addon-host run grayscale a.png b.png --then reducer --set \"Dither Mode=Floyd-Steinberg "
		"EDD\" "},
};

class CompletionTest : public testing::TestWithParam<Shell> {};

TEST_P(CompletionTest, CompletesInQuotesAfterEqualsAndAfterThen)
{
	const Shell& shell = GetParam();
	if (access(shell.program, X_OK) != 0)
		GTEST_SKIP() << shell.program << " is not installed";
	for (const Case& row : kCases) {
		SCOPED_TRACE(row.what);
		// A shell a line: one left with a line typed is not asked again.
		test::TempFolder folder;
		ShellOnTerminal terminal(shell, folder);
		EXPECT_EQ(terminal.Complete(row.typed), row.completed);
	}
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionTest, testing::ValuesIn(kShells),
	[](const testing::TestParamInfo<Shell>& info) { return std::string(info.param.name); });

}  // namespace
