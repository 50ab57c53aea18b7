#include "CommandLine.h"

#include "PublishError.h"

namespace valdmoor::publish {

const char kHelpText[] =
    R"(usage: valdmoor-publish [--self NAME] [--critical GLOB]... [--once GLOB]... SOURCE_DIR OUTPUT_DIR

Turns the files under SOURCE_DIR into an update service tree in OUTPUT_DIR: one bzip2 stream
OUTPUT_DIR/<path>.bz2 per file (folders kept), download.php, and the manifest files.xml (written
last). Serve OUTPUT_DIR with a web server that runs PHP, e.g. php -S 127.0.0.1:8080 -t OUTPUT_DIR.

Publishing again into the same OUTPUT_DIR compresses only new and changed files, keeps the
timestamp of every unchanged file, gives new and changed files a timestamp newer than all
earlier ones, and removes the files that left SOURCE_DIR.

Options:
  --self NAME       the file NAME (a path inside SOURCE_DIR) is the launcher's own build: it
                    becomes the manifest's self entry instead of a game file
  --critical GLOB   files matching GLOB are critical (examined first, hashed on every start)
  --once GLOB       files matching GLOB are fetched only while missing on the player's machine
  -h, --help        this text

GLOB is matched against the whole path inside SOURCE_DIR, with "/" between folders, and is
case-sensitive: "*" matches within one folder name, "**" across folders ("**/" also matches no
folder), "?" one character, "[abc]" "[a-z]" "[!abc]" one character of (not of) a set, "\c" the
character c. Quote globs so that the shell leaves them alone. Both options may be repeated.

Names that cannot be published: a "\" or "*" or a control character in a name, names that are
not UTF-8, and two names that differ only in letter case.

Exit status: 0 published, 1 usage error, 2 failure. files.xml is replaced only once every file
it names is in place; after a failure the old files.xml stays.
)";

namespace {

// "--name VALUE" or "--name=VALUE"; advances i past what it used.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value) {
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size()) throw PublishError(name + " needs a value", kUsage);
        value = args[++i];
        return true;
    }
    if (arg.starts_with(name + "=")) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (TakeValue(args, i, "--self", value)) {
            if (value.empty()) throw PublishError("--self needs a file name", kUsage);
            line.options.self = value;
        } else if (TakeValue(args, i, "--critical", value)) {
            line.options.critical.append(QString::fromStdString(value));
        } else if (TakeValue(args, i, "--once", value)) {
            line.options.once.append(QString::fromStdString(value));
        } else {
            throw PublishError("unknown option " + arg, kUsage);
        }
    }
    if (line.help) return line;
    if (positional.size() != 2) throw PublishError("expected SOURCE_DIR and OUTPUT_DIR", kUsage);
    line.options.source = positional[0];
    line.options.output = positional[1];
    return line;
}

}  // namespace valdmoor::publish
