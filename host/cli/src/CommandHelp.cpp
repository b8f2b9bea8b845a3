// The command line's help table, and the --help text, the man page and the completion scripts
// made from it, so that a new option is written once and shows up in all four.
#include <CommandHelp.h>

#include <AddOnSummary.h>
#include <ImageCodecs.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// The usage lines, the man page and the per-command help take the name from here, but the two
// completion scripts and the man page's title line spell it out in their own text. A new name has
// to be changed in those places too.
const char* const kProgramName = "addon-host";

// Declared ahead of its definition because the initialisers of kCommands and kOptions below
// already call it.
std::vector<std::string> wrapped(const std::string& text, size_t width);

// The width of the help's lines where they are wrapped from the codec table.
const size_t kTableTextWidth = 64;

// "a, b, c`last`d": the words in a list, `last` before the last one and `between` before
// the others.
std::string listed(const std::vector<std::string>& words, const char* last,
	const char* between = ", ")
{
	std::string text;
	// The first word is tested before the last, so a list of one word gets no separator, and an
	// empty list gives an empty string. With " and " as `last`, {a, b, c} becomes "a, b and c" and
	// {a, b} becomes "a and b".
	for (size_t i = 0; i < words.size(); i++)
		text += (i == 0 ? "" : i + 1 == words.size() ? last : between) + words[i];
	return text;
}

// The names of the codec table's formats: all of them, or those read but not written.
std::vector<std::string> format_names(bool readOnly)
{
	std::vector<std::string> names;
	for (const imageio::Codec& codec : imageio::codecs()) {
		// A codec without a write function is one that can be read but not written. With
		// `readOnly` false the test lets the whole table through.
		if (!readOnly || codec.write == nullptr)
			names.push_back(codec.name);
	}
	return names;
}

// This string and the tables below are built before main() starts, in the order they stand here,
// and they call into the codec table while doing so. Those functions must therefore work during
// static initialisation, whatever order the program's other source files are initialised in.
const std::string kSummary =
	"Runs image add-ons on " + listed(format_names(false), " and ") + " files.";

// The usage lines, after "addon-host ".
const std::vector<std::string> kSynopsis = {
	"list     [--json] [--addons DIR]",
	"describe ADDON [--json] [--addons DIR]",
	"run      ADDON INPUT OUTPUT [--addons DIR] [--selection MASK]",
	"         [--set LABEL=VALUE]... [--click X,Y[,secondary]]...",
	"         [--preview] [--rough] [--progress | --no-progress]",
	"         [--quality N] [--page N] [--strip] [--strip-profile]",
	"         [--fail-on-warning] [--quiet | --verbose]",
	"         [--then ADDON [its --selection, --set, --click, --preview,",
	"         --rough]]...",
	"run      ADDON INPUT... --output-dir DIR [--suffix TEXT]",
	"         [--format " + listed(imageio::usual_written_extensions(), "|", "|") + "] [--jobs N]",
	"         [--overwrite | --skip-existing] [the options of a single run]",
	"serve    IMAGE [--addons DIR] [--port N] [--open]",
	"--help",
	"--version",
};

// Each entry is a name, the term shown in the lists, and the text. A name may have several
// entries, as run has three, but they must stand next to each other, because command_names() drops
// a repeat only when it follows its twin. The zsh script describes a command by its first entry,
// while the help and the man page show them all. The text before the first "; " or ". " outside
// parentheses must make sense alone, since a command's own help prints just that.
const std::vector<CommandHelp> kCommands = {
	{"list", "list",
		{"one line per add-on: file, menu label, category, interface",
			"version, what it does and its own help text; add-ons that do", "not load say why"}},
	{"describe", "describe ADDON",
		{"the add-on's labels and, for an interactive one, every control",
			"of its configuration view with its values"}},
	{"run", "run ADDON INPUT OUTPUT",
		wrapped("reads INPUT (its format known from its first bytes; - is standard input), runs "
				"the add-on on it and writes OUTPUT in the format its extension names ("
				+ imageio::known_extensions() + "; - is PNG on standard output; "
				+ listed(format_names(true), " and ")
				+ " is read, not written); OUTPUT may be INPUT. The input's EXIF, IPTC, XMP, "
				  "resolution and PNG text are kept where OUTPUT's format holds them, with the "
				  "orientation upright",
			kTableTextWidth)},
	{"run", "run A INPUT OUTPUT --then B --then C",
		{"a chain: runs A, then B on A's result, then C on B's, in one",
			"process with no file between them; the options --selection,",
			"--set, --click, --preview and --rough go to the add-on they", "follow"}},
	{"run", "run ADDON INPUT... --output-dir DIR",
		{"the same for each INPUT, each result in DIR under its input's",
			"name; a file that fails does not stop the others, and the exit",
			"status is the highest of the files'. Each file's line on",
			"standard output names its result, followed by what its", "add-ons printed"}},
	{"serve", "serve IMAGE",
		{"serves a page on 127.0.0.1 that works the add-ons on IMAGE with",
			"live previews; prints its address, which holds a secret token;",
			"accepting writes IMAGE's name-ADDON.png beside IMAGE"}},
};

// A paragraph of the help; `section` is its section in the man page.
struct NoteHelp {
	// Becomes a heading in the man page. The --help text prints the lines without it, so the lines
	// have to be understood on their own.
	const char* section;
	// Printed broken as they stand here in --help, but joined into one paragraph for the man page.
	std::vector<std::string> lines;
};

// After the commands.
const NoteHelp kAddOnNote = {"ADD-ONS",
	{"ADDON is a file name without extension (case ignored), a menu label, a",
		"manipulator name or a path to a shared object. Add-ons are taken from the",
		"folders of ADDON_HOST_ADDONS (a ':' list), then from the program's own",
		"(lib/addon-host/add-ons beside its bin/ where it is installed)."}};

// After the options.
const std::vector<NoteHelp> kClosingNotes = {
	{"NOTES",
		{"Add-on menu labels, control labels and menu items may be given in any letter",
			"case when that leaves only one of them."}},
	{"EXIT STATUS",
		{"Exit status: 0 success, 1 the add-on gave no result, 2 wrong usage, 3 an add-on",
			"that cannot be found or loaded, 4 an image that cannot be read or written."}},
};

// The order here is the order in the help, the man page and the scripts. The kind decides what the
// shells offer as the value, so an option that takes a value needs a kind other than kNone, or the
// bash script would take its value for the command or the add-on. The last string lists the
// commands the option belongs to, separated by spaces; --version has an empty one and so appears
// in no command's own help. An entry that leaves it off gets the member's default.
const std::vector<OptionHelp> kOptions = {
	{"--addons", "DIR", OptionValue::kFolder, false, {}, {"take add-ons from DIR alone"},
		"list describe run serve"},
	{"--json", "", OptionValue::kNone, false, {},
		{"list, describe: print each add-on as a JSON record (file, label,",
			"help, summary, category, interactive, controls, ...)"},
		"list describe"},
	{"--selection", "MASK", OptionValue::kFile, false, {},
		{"change only the pixels where the image MASK, of the input's size,",
			"is light: (red + green + blue) / 3 >= 128; every other pixel",
			"keeps its input value, whatever the add-on does. A MASK that",
			"selects no pixel writes the input unchanged and says so"}},
	{"--set", "LABEL=VALUE", OptionValue::kSetting, true, {},
		{"interactive add-ons: operate a control by its label: pick a",
			"menu item, type a number, or set a check box on/off"}},
	{"--click", "X,Y[,secondary]", OptionValue::kOther, true, {},
		{"interactive add-ons: press the mouse at pixel X,Y with the",
			"primary (default) or secondary button; in Interference the",
			"primary click places the first wave centre, the secondary", "the second"}},
	{"--preview", "", OptionValue::kNone, false, {},
		{"write the preview after the last change instead of the result"}},
	{"--rough", "", OptionValue::kNone, false, {}, {"ask for previews without full quality"}},
	{"--then", "ADDON", OptionValue::kAddOn, true, {},
		{"run ADDON on the result of the add-on before it"}},
	{"--progress", "", OptionValue::kNone, false, {},
		{"draw progress on standard error even when it is not a terminal"}},
	{"--no-progress", "", OptionValue::kNone, false, {}, {"never draw progress"}},
	{"--quiet", "", OptionValue::kNone, false, {},
		{"no progress and no notes (a profile made, a page chosen): errors", "and warnings only"}},
	{"--verbose", "", OptionValue::kNone, false, {},
		{"show what the add-ons print (kept off the terminal otherwise) and",
			"say how long reading, each add-on and writing took"}},
	{"--quality", "N", OptionValue::kOther, false, {},
		{"JPEG, AVIF, HEIF, WebP and JPEG XL quality, 1 to 100 (default",
			"90); WebP and JPEG XL are lossless unless --quality is given"}},
	{"--page", "N", OptionValue::kOther, false, {},
		{"read page N (from 1) of a multi-page TIFF, frame N of a GIF",
			"or animated WebP, or image N of a HEIF (default: the first,",
			"HEIF's primary image; a line says how many there are)"}},
	{"--strip", "", OptionValue::kNone, false, {},
		{"write no metadata (EXIF, IPTC, XMP, resolution, PNG text)", "but the colour profile"}},
	{"--strip-profile", "", OptionValue::kNone, false, {}, {"write no colour profile either"}},
	{"--fail-on-warning", "", OptionValue::kNone, false, {},
		{"an input the decoder reads past damage in (a truncated file, a",
			"bad checksum) fails with status 4 and nothing is written;",
			"without it the warning is one line and the result is written"}},
	{"--output-dir", "DIR", OptionValue::kFolder, false, {},
		{"many inputs: write each result into DIR under its input's name;",
			"DIR and the folders above it are made when missing"}},
	{"--suffix", "TEXT", OptionValue::kOther, false, {},
		{"put TEXT between the name and the extension of each result"}},
	{"--format", "F", OptionValue::kChoice, false, imageio::usual_written_extensions(),
		wrapped("write each result as " + listed(imageio::usual_written_extensions(), " or ")
				+ " (default: the input's own format; PNG for " + listed(format_names(true), " or ")
				+ ")",
			kTableTextWidth)},
	{"--jobs", "N", OptionValue::kOther, false, {},
		{"run N files at once, each in a process of its own (default 1;",
			"0 is one per processor this program may run on)"}},
	{"--overwrite", "", OptionValue::kNone, false, {},
		{"replace results that exist in DIR (they are kept otherwise)"}},
	{"--skip-existing", "", OptionValue::kNone, false, {},
		{"leave each input whose result exists in DIR and count it as",
			"done: the same command again finishes a stopped batch"}},
	{"--port", "N", OptionValue::kOther, false, {},
		{"serve: listen on port N (default: any free port)"}, "serve"},
	{"--open", "", OptionValue::kNone, false, {}, {"serve: open the page in the desktop's browser"},
		"serve"},
	{"--help", "", OptionValue::kNone, false, {},
		{"print this help; after a command, that command's own"}, "list describe run serve"},
	{"--version", "", OptionValue::kNone, false, {}, {"print the program's version"}, ""},
	{"--", "", OptionValue::kNone, false, {},
		{"ends the options: every later word is ADDON, INPUT or OUTPUT,",
			"even one that starts with '-'"}},
};

// The columns of the help's two lists: where the text of a command and of an option starts.
const size_t kCommandColumn = 19;
// Two spaces before the term and at least two after it come out of the column, so an option's term
// of up to 18 characters shares a line with its text. "--set LABEL=VALUE" has 17 and fits;
// "--click X,Y[,secondary]" has 23 and stands alone.
const size_t kOptionColumn = 22;
// The width of the help's lines.
const size_t kHelpWidth = 79;

// The value's name is joined on when there is one: "--jobs N", but plain "--json". An option
// without a value must hold an empty string and not a null pointer, because the first character is
// read.
std::string option_term(const OptionHelp& option)
{
	return *option.value == '\0' ? option.name : std::string(option.name) + " " + option.value;
}

// "  TERM   first line" and the further lines under it; a term too long for its column gets a
// line of its own.
void append_entry(const std::string& term, const std::vector<std::string>& lines, size_t column,
	std::string* text)
{
	std::string indent(column, ' ');
	std::string head = "  " + term;
	size_t first = 0;
	// The 2 keeps a gap between term and text, and it also keeps the subtraction below from going
	// under zero. An entry without lines takes the other branch, so lines[0] is not read from an
	// empty list.
	if (head.size() + 2 <= column && !lines.empty()) {
		*text += head + std::string(column - head.size(), ' ') + lines[0] + "\n";
		// The first line has been written beside the term, so the loop starts at the second.
		// Otherwise it stays 0 and every line goes under the term.
		first = 1;
	} else {
		*text += head + "\n";
	}
	for (size_t i = first; i < lines.size(); i++)
		*text += indent + lines[i] + "\n";
}

void append_lines(const std::vector<std::string>& lines, std::string* text)
{
	for (const std::string& line : lines)
		*text += line + "\n";
}

// Text for troff: backslashes and minus signs escaped, and a line that would start with a
// control character guarded.
std::string troff(const std::string& text)
{
	std::string escaped;
	for (char c : text) {
		// A bare backslash would start a troff escape, and a bare minus may be set as a hyphen,
		// which makes an option copied from the page useless. "--json" comes out as "\-\-json".
		if (c == '\\')
			escaped += "\\e";
		else if (c == '-')
			escaped += "\\-";
		else
			escaped += c;
	}
	// A line starting with a dot or a single quote is read as a request and would vanish from the
	// page; "\&" prints nothing but moves the character off the first place. Only the start of the
	// text is looked at, so the text must be a single line.
	if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\''))
		escaped = "\\&" + escaped;
	return escaped;
}

// `text` broken at spaces into lines of at most `width` characters (a longer word alone).
std::vector<std::string> wrapped(const std::string& text, size_t width)
{
	std::vector<std::string> lines;
	std::string line;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find(' ', start);
		// For the last word `end` is npos, and passing that as the length takes the rest of the
		// text.
		std::string word = text.substr(start, end == std::string::npos ? end : end - start);
		// The 1 is the space that would join the word to the line. With a width of 5, "aa bb cc"
		// gives "aa bb" (2 + 1 + 2 = 5 still fits) and then "cc". The test for an empty line stops
		// a first word longer than the width from pushing out a blank line before itself.
		if (!line.empty() && line.size() + 1 + word.size() > width) {
			lines.push_back(line);
			line.clear();
		}
		line += (line.empty() ? "" : " ") + word;
		// Without this the next step would add 1 to npos, which wraps round to 0, and the loop
		// would start over for ever.
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	// The loop pushes a line only when the next word does not fit, so the last one is still
	// waiting here. An empty text gives no lines at all.
	if (!line.empty())
		lines.push_back(line);
	return lines;
}

// Undoes the hand-made line breaks of the tables with single spaces, for output that does its own
// filling: the man page, the zsh descriptions, and a command's own help, which wraps the text
// again to another width.
std::string joined(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += (text.empty() ? "" : " ") + line;
	return text;
}

// Single quotes around `text` for a shell script, each quote inside written as '\''.
std::string shell_quoted(const std::string& text)
{
	std::string quoted = "'";
	// A single-quoted shell string cannot hold a quote, so the string is closed, an escaped quote
	// added and the string opened again: it's becomes 'it'\''s'.
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

// The names of the options whose value is of `kind`, as a pattern of a shell case: a|b|c.
std::string names_of_kind(OptionValue kind)
{
	std::string names;
	// The result is put straight before the ")" of a case branch in the bash script. A kind asked
	// for there needs at least one option in the table, since an empty pattern would be a syntax
	// error that stops the whole script from loading.
	for (const OptionHelp& option : kOptions) {
		if (option.kind == kind)
			names += (names.empty() ? "" : "|") + std::string(option.name);
	}
	return names;
}

// The parts of the bash and zsh scripts that ask the program: the add-ons' names from `list`
// and the controls of one from `describe`, each control as "LABEL<tab>VALUE<tab>VALUE...".
const char* const kAskTheProgram = R"SH(# The add-ons' names, lower case, from `list`.
_addon_host_addons() {
  "$1" list "${@:2}" 2>/dev/null | awk '{ name = $1; sub(/\.so$/, "", name); print tolower(name) }'
}

# One line a control of add-on $2: its label, then the values it takes, tab-separated.
_addon_host_controls() {
  "$1" describe "$2" "${@:3}" 2>/dev/null | awk '
    /^control: / {
      line = $0
      sub(/^control: +"/, "", line)
      label = line; sub(/" \(.*$/, "", label)
      kind = line; sub(/^[^(]*\(/, "", kind); sub(/\).*$/, "", kind)
      values = ""
      if (kind == "check box") values = "\ton\toff"
      else if (kind == "menu") {
        items = line; sub(/^[^)]*\) takes /, "", items); sub(/; shows .*$/, "", items)
        while (match(items, /"[^"]*"/)) {
          values = values "\t" substr(items, RSTART + 1, RLENGTH - 2)
          items = substr(items, RSTART + RLENGTH)
        }
      }
      print label values
    }'
}
)SH";

// Puts fixed shell text and lines made from the tables together in the order bash will run them.
// The generated function first scans the words before the cursor for the command, the add-on and
// --addons, then handles a --set value and returns, then looks at the previous word for an
// option's value, and last offers options, commands, add-ons or files. The pieces join in the
// middle of open case and if blocks, so a change to one has to keep the blocks of its neighbours
// balanced.
std::string bash_script()
{
	std::string options;
	for (const OptionHelp& option : kOptions)
		options += (options.empty() ? "" : " ") + std::string(option.name);
	std::string choices;
	// Builds one complete case branch for each option with a fixed set of values. The choices a
	// and b give a branch that offers the words of 'a b' starting with what has been typed.
	for (const OptionHelp& option : kOptions) {
		if (option.kind != OptionValue::kChoice)
			continue;
		std::string words;
		for (const std::string& choice : option.choices)
			words += (words.empty() ? "" : " ") + choice;
		choices += "    " + std::string(option.name) + ") COMPREPLY=($(compgen -W "
			+ shell_quoted(words) + " -- \"$cur\")); return ;;\n";
	}
	// Comes from command_names() and not from kCommands directly, so that run is offered once and
	// not once for each of its entries.
	std::string commands;
	for (const std::string& name : command_names())
		commands += (commands.empty() ? "" : " ") + name;

	std::string script = "# bash completion for addon-host, made by `addon-host --print-completion "
						 "bash` from its option table.\n";
	script += kAskTheProgram;
	script += R"SH(
# Strips the quotes and backslashes a word was typed with.
_addon_host_unquote() {
  local word=$1
  word=${word//\\/}
  word=${word//\"/}
  word=${word//\'/}
  printf '%s' "$word"
}

_addon_host() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local program=${COMP_WORDS[0]}
  COMPREPLY=()

  # The command, the add-on after it, and --addons DIR where given.
  local i word command="" addon="" after_options=0
  local -a folder=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((after_options == 0)); then
      case $word in
        --) after_options=1; continue ;;
        --addons) folder=(--addons "$(_addon_host_unquote "${COMP_WORDS[i+1]}")"); ((i++)); continue ;;
        # The options that follow --then B are B's.
        --then) addon=$(_addon_host_unquote "${COMP_WORDS[i+1]}"); ((i++)); continue ;;
)SH";
	// Options with a value: skip the value when looking for the command and the add-on.
	std::string withValue;
	// --then and --addons are left out because the fixed text just above has branches for them
	// that keep the value, in `addon` and `folder`. The name has to be compared as well as the
	// kind, since --output-dir is a folder option too and its value is to be skipped.
	for (const OptionHelp& option : kOptions) {
		if (option.kind != OptionValue::kNone && option.kind != OptionValue::kAddOn
			&& std::strcmp(option.name, "--addons") != 0)
			withValue += (withValue.empty() ? "" : "|") + std::string(option.name);
	}
	// This branch must stand before the "-*)" one that follows. That one matches any option and
	// steps over the option alone, so the DIR of "--output-dir DIR" would then be taken for the
	// command or the add-on.
	script += "        " + withValue + ") ((i++)); continue ;;\n";
	script += R"SH(        -*) continue ;;
      esac
    fi
    # '=' splits a word in bash: LABEL = VALUE after --set are one setting.
    [[ $word == = || ${COMP_WORDS[i-1]} == = ]] && continue
    if [[ -z $command ]]; then
      command=$word
    elif [[ -z $addon ]]; then
      addon=$(_addon_host_unquote "$word")
    fi
  done

  # The value of --set: LABEL=, then after the '=' the values of LABEL, in any letter case as
  # the command takes them. Bash splits a word at '=' and ':' (COMP_WORDBREAKS) outside quotes,
  # so the setting is read from the line as typed, and each offer is cut to the part readline
  # replaces: after an open quote the rest unquoted (readline closes the quote), else after the
  # last '=' or ':' with backslashes.
  local typing=${COMP_LINE:0:COMP_POINT}
  local pattern="(^|[[:space:]])--set[[:space:]]+((\\\\.|\"[^\"]*\"|'[^']*'|[^[:space:]\\\\\"'])*([\"'][^\"']*)?)\$"
  if [[ $typing =~ $pattern ]]; then
    [[ -z $addon ]] && return
    local raw=${BASH_REMATCH[2]} open=${BASH_REMATCH[4]} typed line value full rest before
    local -a values fulls=()
    local front
    if [[ -n $open ]]; then
      front=$((${#raw} - ${#open} + 1))
    else
      local word=${raw##*[=:]}
      front=$((${#raw} - ${#word}))
    fi
    before=$(_addon_host_unquote "${raw:0:front}")
    typed=$(_addon_host_unquote "$raw")
    typed=${typed,,}
    local -a labels=()
    while IFS= read -r line; do
      IFS=$'\t' read -r -a values <<< "$line"
      if [[ $typed != *=* ]]; then
        [[ ${values[0],,} == "$typed"* ]] && labels+=("$line") && fulls+=("${values[0]}=")
      elif [[ ${values[0],,} == "${typed%%=*}" ]]; then
        for value in "${values[@]:1}"; do
          [[ ${value,,} == "${typed#*=}"* ]] && fulls+=("${values[0]}=$value")
        done
      fi
    done < <(_addon_host_controls "$program" "$addon" "${folder[@]}")
    # One label: its settings, whose common part readline inserts ("LABEL=", a quote left
    # open) before it lists them.
    if ((${#labels[@]} == 1)); then
      IFS=$'\t' read -r -a values <<< "${labels[0]}"
      if ((${#values[@]} > 2)); then
        fulls=()
        for value in "${values[@]:1}"; do
          fulls+=("${values[0]}=$value")
        done
      fi
    fi
    for full in "${fulls[@]}"; do
      rest=${full:${#before}}
      if [[ -n $open ]]; then
        COMPREPLY+=("$rest")
      else
        COMPREPLY+=("$(printf '%q' "$rest")")
      fi
    done
    # A label is completed up to its '=', the value still to come: no space, no closing quote.
    if [[ $typed != *=* ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return
  fi

  case $prev in
)SH";
	// The filenames setting tells readline that the answers are paths, so it puts a slash after
	// folders and quotes special characters. The return keeps the later general rules from
	// replacing the answers.
	script += "    " + names_of_kind(OptionValue::kFolder)
		+ ") compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
	script += "    " + names_of_kind(OptionValue::kFile)
		+ ") compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
	// Already whole branches, each with its own ";;", so they are added without anything round
	// them.
	script += choices;
	// The folder found during the scan is passed on, so the names offered are those in the DIR
	// given earlier on the line and not those of the usual folders.
	script += "    " + names_of_kind(OptionValue::kAddOn)
		+ ") COMPREPLY=($(compgen -W \"$(_addon_host_addons \"$program\" \"${folder[@]}\")\" -- "
		  "\"$cur\")); return ;;\n";
	// Returns with COMPREPLY still empty. Without this branch, a number such as the N of --jobs
	// would reach the rules at the end and be offered commands, add-ons or file names. The --set
	// option needs no branch here, because its value was dealt with before this case.
	script += "    " + names_of_kind(OptionValue::kOther) + ") return ;;\n";
	script += "  esac\n\n";
	// After a bare "--" a word that starts with a minus is an ordinary argument, so it goes on to
	// the branches below instead of being offered options.
	script += "  if [[ $cur == -* ]] && ((after_options == 0)); then\n";
	script += "    COMPREPLY=($(compgen -W " + shell_quoted(options) + " -- \"$cur\"))\n";
	// The command is tested before the add-on, because the add-on's branch needs to know which
	// command it belongs to. Words after both, and the IMAGE of serve, end in the last branch with
	// file names.
	script += "  elif [[ -z $command ]]; then\n";
	script += "    COMPREPLY=($(compgen -W " + shell_quoted(commands) + " -- \"$cur\"))\n";
	script += R"SH(  elif [[ -z $addon && ( $command == run || $command == describe ) ]]; then
    COMPREPLY=($(compgen -W "$(_addon_host_addons "$program" "${folder[@]}")" -- "$cur"))
  else
    compopt -o filenames
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _addon_host addon-host
)SH";
	return script;
}

// Text inside a zsh _arguments description: brackets and colons escaped.
std::string zsh_description(const std::string& text)
{
	std::string escaped;
	for (char c : text) {
		// The backslash is added first and the character itself below, so "a: b" becomes "a\: b".
		// An unescaped colon would end the field early and an unescaped bracket would end the
		// description.
		if (c == '[' || c == ']' || c == ':' || c == '\\')
			escaped += '\\';
		// The callers put the result between single quotes in the script, so a quote closes the
		// string, is written escaped and opens it again, as in shell_quoted().
		if (c == '\'')
			escaped += "'\\''";
		else
			escaped += c;
	}
	return escaped;
}

// The text up to its first "; " or ". " outside parentheses, for a short description.
std::string first_sentence(const std::string& text)
{
	// Counts open parentheses, so that a "; " inside them does not cut the text. "quality, 1 to
	// 100 (default 90); WebP and" is cut after "90)", while the whole of "(default 1; 0 is one per
	// processor)" is kept. A closing parenthesis without an opening one is ignored.
	int depth = 0;
	// Stops one short of the end because the next character is read as well. A full stop that ends
	// the text is therefore kept, and an empty text skips the loop.
	for (size_t i = 0; i + 1 < text.size(); i++) {
		if (text[i] == '(')
			depth++;
		else if (text[i] == ')' && depth > 0)
			depth--;
		else if (depth == 0 && (text[i] == ';' || text[i] == '.') && text[i + 1] == ' ')
			return text.substr(0, i);
	}
	return text;
}

// Two parts of the script come from the tables: the list of commands with their descriptions, and
// one _arguments specification for each option. The fixed text round them works out `program`,
// `addon` and `folder` from the line, and the helper functions named in the specifications read
// these, so the names must agree across all the pieces.
std::string zsh_script()
{
	std::string script = "#compdef addon-host\n# zsh completion for addon-host, made by "
						 "`addon-host --print-completion zsh` from its option table.\n\n";
	script += kAskTheProgram;
	script += R"SH(
# The helpers below read $program, $addon and $folder of _addon-host.

# --set: LABEL= of the add-on's controls, then the values of LABEL.
_addon_host_settings() {
  local line label
  local -a labels values fields
  [[ -z $addon ]] && return 1
  # Labels and values in any letter case, as the command takes them; the label is written as
  # the add-on has it.
  local -a anycase=(-M 'm:{[:lower:][:upper:]}={[:upper:][:lower:]}')
  if [[ $PREFIX == *=* ]]; then
    label=${(Q)PREFIX%%=*}
    local value
    while IFS= read -r line; do
      fields=("${(@ps:\t:)line}")
      if [[ ${(L)fields[1]} == ${(L)label} ]]; then
        for value in "${(@)fields[2,-1]}"; do
          values+=("$fields[1]=$value")
        done
      fi
    done < <(_addon_host_controls $program $addon $folder)
    compadd "${anycase[@]}" -a values
  else
    while IFS= read -r line; do
      fields=("${(@ps:\t:)line}")
      labels+=("$fields[1]")
    done < <(_addon_host_controls $program $addon $folder)
    compadd "${anycase[@]}" -S '=' -a labels
  fi
}

# The add-ons' names, each with the host's line of what it does, from `list`.
_addon_host_addon_names() {
  local -a names
  names=(${(f)"$("$program" list $folder 2>/dev/null | awk '{
    name = $1; sub(/\.so$/, "", name)
    line = $0; sub(/^.*  version [0-9]+  /, "", line); sub(/; its help: .*$/, "", line)
    print tolower(name) ":" line }')"})
  _describe -t add-ons 'add-on' names
}

_addon-host() {
  local curcontext=$curcontext state line
  # The program as typed, the add-on the line names (the word after run or describe) and its
  # --addons DIR.
  local program=${(Q)words[1]} addon="" i
  local -a folder
  for ((i = 2; i < CURRENT; i++)); do
    case $words[i] in
      --addons) folder=(--addons ${(Q)words[i+1]}) ;;
      run|describe) [[ -z $addon ]] && addon=${(Q)words[i+1]} ;;
      # The options that follow --then B are B's.
      --then) addon=${(Q)words[i+1]} ;;
    esac
  done
  local -a commands
  commands=(
)SH";
	for (const std::string& name : command_names()) {
		for (const CommandHelp& command : kCommands) {
			if (command.name == name) {
				// _describe splits each item at its first unescaped colon, so the one between name
				// and description is added bare while those inside the two are escaped.
				script += "    '" + zsh_description(command.name) + ":"
					+ zsh_description(joined(command.lines)) + "'\n";
				// Stops at the first entry of that name; the further entries of run would
				// otherwise list it again.
				break;
			}
		}
	}
	// -S makes zsh stop offering options after a "--" on the line, and -C is needed by the
	// "->command" and "->second" actions further down. The backslash at the end of this line and
	// of each specification keeps them all one shell command, so nothing may be put between them
	// without one.
	script += "  )\n  _arguments -C -S \\\n";
	for (const OptionHelp& option : kOptions) {
		// "--" ends the options and takes no part as one here, as -S above already deals with it.
		if (std::strcmp(option.name, "--") == 0)
			continue;
		// zsh drops an option from its offers once it is on the line unless its specification
		// starts with "*". --set, --click and --then need that, as they may be given several
		// times.
		std::string entry = option.repeatable ? "*" : "";
		entry += option.name;
		entry += "[" + zsh_description(first_sentence(joined(option.lines))) + "]";
		// An option with a value gets ":message:action" after its description, where the action
		// says how to complete the value. For --addons that makes "--addons[take add-ons from DIR
		// alone]:DIR:_files -/", which offers folders alone. A kind added to the enumeration needs
		// a case here, or zsh would treat the option as one without a value.
		switch (option.kind) {
			case OptionValue::kNone:
				break;
			case OptionValue::kFolder:
				entry += ":" + zsh_description(option.value) + ":_files -/";
				break;
			case OptionValue::kFile:
				entry += ":" + zsh_description(option.value) + ":_files";
				break;
			// The action is a function of the fixed text above, which asks the program for the
			// controls of the add-on named on the line.
			case OptionValue::kSetting:
				entry += ":" + zsh_description(option.value) + ":_addon_host_settings";
				break;
			case OptionValue::kChoice: {
				std::string words;
				for (const std::string& choice : option.choices)
					words += (words.empty() ? "" : " ") + choice;
				entry += ":" + zsh_description(option.value) + ":(" + words + ")";
				break;
			}
			case OptionValue::kAddOn:
				entry += ":" + zsh_description(option.value) + ":_addon_host_addon_names";
				break;
			// An action of a single space makes zsh show the message and offer nothing, which
			// suits a number or free text. The space must stay.
			case OptionValue::kOther:
				entry += ":" + zsh_description(option.value) + ": ";
				break;
		}
		script += "    '" + entry + "' \\\n";
	}
	script += R"SH(    '1:command:->command' \
    '2:argument:->second' \
    '*:file:_files'
  # $line holds the words that are not options: the command first.
  case $state in
    command) _describe -t commands command commands ;;
    second)
      if [[ $line[1] == (run|describe) ]]; then
        _addon_host_addon_names
      else
        _files
      fi
      ;;
  esac
}

_addon-host "$@"
)SH";
	return script;
}

}  // namespace

std::vector<std::string> command_names()
{
	std::vector<std::string> names;
	for (const CommandHelp& command : kCommands) {
		// Compares with the last name taken and no earlier one, which is enough while the entries
		// of a command stand together in the table. The three run entries give one name, and the
		// result is list, describe, run, serve.
		if (names.empty() || names.back() != command.name)
			names.push_back(command.name);
	}
	return names;
}

// The reference stays valid for the life of the program. The table is filled during static
// initialisation, so another source file's static initialiser must not count on it being ready.
const std::vector<OptionHelp>& option_table()
{
	return kOptions;
}

std::string help_text()
{
	std::string text = "Usage:\n";
	for (const std::string& line : kSynopsis) {
		// A line that goes on from the one before is indented under it.
		bool goesOn = line[0] == ' ';
		// A continued line gets the length of the program's name plus one, 11 spaces, in place of
		// "addon-host ". Its own leading spaces then bring it under the arguments of the line
		// before.
		text += "  " + std::string(goesOn ? std::strlen(kProgramName) + 1 : 0, ' ')
			+ (goesOn ? "" : std::string(kProgramName) + " ") + line + "\n";
	}
	text += "\n" + kSummary + "\n\nCommands:\n";
	for (const CommandHelp& command : kCommands)
		append_entry(command.term, command.lines, kCommandColumn, &text);
	text += "\n";
	append_lines(kAddOnNote.lines, &text);
	text += "\nOptions:\n";
	for (const OptionHelp& option : kOptions) {
		// The help option is the usage line's own; the list shows the rest.
		if (std::strcmp(option.name, "--help") != 0)
			append_entry(option_term(option), option.lines, kOptionColumn, &text);
	}
	for (const NoteHelp& note : kClosingNotes) {
		text += "\n";
		append_lines(note.lines, &text);
	}
	return text;
}

bool option_belongs_to(const OptionHelp& option, const std::string& command)
{
	// The spaces on both sides make the search match whole words: "run" is found in "list describe
	// run serve", but "desc" is not. An empty `command` searches for two spaces and so matches an
	// option whose list is empty, such as --version.
	std::string commands = std::string(" ") + option.commands + " ";
	return commands.find(" " + command + " ") != std::string::npos;
}

std::string command_help_text(const std::string& command)
{
	std::vector<std::string> names = command_names();
	// An empty string tells the caller that there is no such command, as real help is never empty.
	if (std::find(names.begin(), names.end(), command) == names.end())
		return "";
	std::string text = "Usage:\n";
	bool inCommand = false;
	for (const std::string& line : kSynopsis) {
		bool goesOn = line[0] == ' ';
		// Decided on the first line of each usage form and kept for the lines that go on from it,
		// so a form is taken or left whole. The name must be followed by a space, and the length
		// is checked before that character is read. For run, both of its forms are collected.
		if (!goesOn)
			inCommand = line.compare(0, command.size(), command) == 0
				&& line.size() > command.size() && line[command.size()] == ' ';
		if (inCommand) {
			text += "  " + std::string(goesOn ? std::strlen(kProgramName) + 1 : 0, ' ')
				+ (goesOn ? "" : std::string(kProgramName) + " ") + line + "\n";
		}
	}
	// Goes through all entries of the name without stopping, so the help of run shows the single
	// run, the chain and the many-input form.
	for (const CommandHelp& entry : kCommands) {
		if (entry.name != command)
			continue;
		text += "\n";
		// The table's own line breaks are too wide or too narrow once the text is shortened, so it
		// is joined, cut at its first sentence and wrapped again to the 79 - 19 = 60 characters
		// right of the column.
		append_entry(entry.term,
			wrapped(first_sentence(joined(entry.lines)), kHelpWidth - kCommandColumn),
			kCommandColumn, &text);
	}
	text += "\nOptions:\n";
	for (const OptionHelp& option : kOptions) {
		if (option_belongs_to(option, command)) {
			// As for the commands, but with 79 - 22 = 57 characters for the text.
			append_entry(option_term(option),
				wrapped(first_sentence(joined(option.lines)), kHelpWidth - kOptionColumn),
				kOptionColumn, &text);
		}
	}
	text += "\n" + std::string(kProgramName) + " --help shows every command and option, and man "
		+ kProgramName + " the same at length.\n";
	return text;
}

std::string man_page(const std::string& version)
{
	std::string page = ".\\\" The manual page of addon-host, made by addon-host --print-man.\n";
	// The requests after the title turn off hyphenation and set the text flush left, so that
	// option names are not split at line ends and the gaps between words are not stretched.
	page += ".TH ADDON\\-HOST 1 \"\" \"" + troff(std::string(kProgramName) + " " + version)
		+ "\" \"User Commands\"\n.nh\n.ad l\n";
	// The "name \- description" form on one line is what whatis and apropos read, so the summary
	// must not contain a line break.
	page += ".SH NAME\n" + troff(kProgramName) + " \\- " + troff(kSummary) + "\n";
	// .nf keeps the usage lines broken as they are in the table until .fi below turns filling on
	// again. Without it they would run together into one paragraph.
	page += ".SH SYNOPSIS\n.nf\n";
	for (const std::string& line : kSynopsis) {
		// The program's name on every line but those that go on from the line before.
		bool goesOn = line[0] == ' ';
		// The 11 spaces stand for "addon-host " and are written out here, unlike in help_text(),
		// so they have to follow a change of the name's length.
		page += (goesOn ? std::string("           ") : "\\fB" + std::string(kProgramName) + "\\fR ")
			+ troff(line) + "\n";
	}
	page += ".fi\n.SH DESCRIPTION\n" + troff(kSummary) + "\n";
	page += ".SH COMMANDS\n";
	// .TP takes the next line as the term and sets what follows indented under it. The text is
	// joined first because man breaks the lines to the reader's own width.
	for (const CommandHelp& command : kCommands)
		page += ".TP\n.B " + troff(command.term) + "\n" + troff(joined(command.lines)) + "\n";
	page +=
		".SH " + std::string(kAddOnNote.section) + "\n" + troff(joined(kAddOnNote.lines)) + "\n";
	page += ".SH OPTIONS\n";
	for (const OptionHelp& option : kOptions) {
		// The font changes are added outside troff(), which would otherwise escape their
		// backslashes and print them.
		page += ".TP\n\\fB" + troff(option.name) + "\\fR";
		if (*option.value != '\0')
			page += " \\fI" + troff(option.value) + "\\fR";
		page += "\n" + troff(joined(option.lines)) + "\n";
	}
	for (const NoteHelp& note : kClosingNotes)
		page += ".SH " + std::string(note.section) + "\n" + troff(joined(note.lines)) + "\n";
	page += ".SH THE ADD-ONS\n";
	// These come from the summary table and not from loading add-ons, so the page can be made
	// without any add-on at hand.
	for (const auto& [file, summary] : known_add_on_summaries())
		page += ".TP\n.B " + troff(file) + "\n" + troff(summary) + "\n";
	page += ".SH ENVIRONMENT\n.TP\n.B ADDON_HOST_ADDONS\n"
		+ troff("Folders of add-ons, separated by ':', searched in order before the program's "
				"own; --addons replaces them all.")
		+ "\n";
	page += ".SH FILES\n.TP\n.I lib/addon\\-host/add\\-ons/\n"
		+ troff("The installed add-ons, beside the bin/ folder that holds the program.") + "\n";
	return page;
}

// Returns an empty string for a shell other than these two, which the caller has to tell from a
// script. The name must match exactly, in lower case and without a path.
std::string completion_script(const std::string& shell)
{
	if (shell == "bash")
		return bash_script();
	if (shell == "zsh")
		return zsh_script();
	return "";
}

}  // namespace host
