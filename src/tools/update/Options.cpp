/*
 * Turns the command line of the updater into an Options value and holds the usage and help texts.
 * Small check functions judge single values: each returns an empty text for a value it takes and
 * the complaint otherwise. ParseOptions hands them to the parser, which fills options through
 * pointers, then converts the two values that arrive as text and counts what is left for the base
 * address. The parser chain, the usage and the help body are separate lists, so a new option has
 * to be entered in each of them.
 */
#include "tools/update/Options.h"

#include "engine/display/StringTable.h"
#include "tools/common/ArgumentParser.h"
#include "tools/common/ServiceAddress.h"

namespace valdmoor {

namespace {

// The complaint names no option and reads as the rest of a sentence about one, as those of
// Language and Seconds do.
QString NonEmpty(const QString& value) {
    return value.isEmpty() ? QStringLiteral("needs a non-empty value") : QString();
}

// The match is exact and minds case, so "AR" and an empty value are refused. ParseOptions relies
// on this when it reads whatever is not ar as English.
QString Language(const QString& value) {
    if (value == QLatin1String("en") || value == QLatin1String("ar")) return {};
    return QStringLiteral("takes en or ar, not \"%1\"").arg(value);
}

// A whole number of seconds from 1 to a day.
QString Seconds(const QString& value) {
    // ok turns false for text that is not a whole number, such as "60s" or "1.5", and for a number
    // too large for int, so the range test below sees real numbers only.
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (ok && seconds >= 1 && seconds <= 86400) return {};
    return QStringLiteral("takes a number of seconds from 1 to 86400, not \"%1\"").arg(value);
}

// What --help adds to the usage.
constexpr char kHelpBody[] =
    "\n"
    "Brings the game client in DIR up to date from the update service at BASE_URL\n"
    "(which ends with \"/\").\n"
    "\n"
    "  --dir DIR          the client folder (default: the current folder)\n"
    "  --run-custom PATH  the game client's path inside DIR; data.dat lives in its folder\n"
    "  --full-check       hash every file, whatever the stored timestamp\n"
    "  --launcher FILE    the launcher build the manifest's self entry describes; a new\n"
    "                     build replaces FILE (without it the self entry is left alone)\n"
    "  --lang en|ar       language of the texts printed (default en)\n"
    "  --ca-file FILE     an extra CA bundle to trust (the system store is always used)\n"
    "  --stall-timeout SECONDS\n"
    "                     give up on a transfer that moves no byte for SECONDS\n"
    "                     (default 60; a slow transfer that still moves goes on)\n"
    "  --key PUB          take only manifests signed with this Ed25519 public key (PEM);\n"
    "                     repeat it for a second, next key\n"
    "  --mirror URL       another address that serves the same tree as BASE_URL (http or\n"
    "                     https, ending with \"/\"); repeat it for more. Files come from\n"
    "                     every address, an address that fails is set aside for the run;\n"
    "                     the update list comes from the first that answers (with --key,\n"
    "                     any address whose list is signed; without, the base address)\n"
    "  --dry-run          fetch the manifest, check and plan, and print what a run would\n"
    "                     fetch; no file is fetched and nothing is written\n"
    "  --json             one JSON object per line on stdout for each event, instead of\n"
    "                     the texts\n"
    "  --help             print this text\n"
    "  --version          print the version\n"
    "\n"
    "stdout: each status text; stderr: each message as CAPTION: TEXT, and a progress line\n"
    "when stderr is a terminal. A dry run prints \"Would fetch PATH (N bytes)\" for each\n"
    "file, then \"N files to fetch, M bytes\".\n"
    "\n"
    "With --json, stdout has one object per event and nothing goes to stderr. Each has\n"
    "\"event\" and, by event:\n"
    "  status    text             the status text changed\n"
    "  verified  path, by         the check found a file current, by \"digest\",\n"
    "                             \"timestamp\" (quick check) or \"present\" (once entry)\n"
    "  reuse     path, bytes_reused, bytes_to_fetch, from (\"chunks\" or \"delta\")\n"
    "                             a file from the chunk store, before its planned line,\n"
    "                             whose bytes are then its bytes to fetch\n"
    "  planned   path, bytes      a file the run is about to fetch (dry run: would fetch)\n"
    "  fetched   path, bytes, output_bytes\n"
    "                             a file arrived with the right digest and is in place\n"
    "  message   caption, text, icon (\"error\", \"warning\", \"none\")\n"
    "  result    outcome, exit_status, dry_run, files_planned, bytes_planned,\n"
    "            files_fetched, bytes_fetched, output_bytes\n"
    "                             the last line; outcome \"current\", \"updated\",\n"
    "                             \"planned\", \"failed\" or \"handed-over\"\n"
    "bytes count as served (bzip2), output_bytes as written. A bad base address ends\n"
    "with its message and exit status 1, before any result.\n"
    "\n"
    "Exit status: 0 the client is current (a dry run: the plan was made); 1 usage error\n"
    "or bad base address; 2 the update failed.\n";

}  // namespace

// By the time the positional arguments are counted, options already holds the values read, so
// after a false return it may be partly filled and only error is of use.
bool ParseOptions(const QStringList& args, Options& options, QString& error) {
    // These two are kept as text because their fields in Options are ints. Language and Seconds
    // refuse an empty value, so empty after parsing means the option was not given and the default
    // in Options stays.
    QString language;
    QString stall;
    tools::ArgumentParser parser;
    // An option without a check, as --run-custom, may be given an empty value. --key and --mirror
    // use Values and fill lists.
    parser.Value(QStringLiteral("--dir"), &options.dir, NonEmpty)
        .Value(QStringLiteral("--run-custom"), &options.runCustom)
        .Flag({QStringLiteral("--full-check")}, &options.fullCheck)
        .Value(QStringLiteral("--launcher"), &options.launcher, NonEmpty)
        .Value(QStringLiteral("--lang"), &language, Language)
        .Value(QStringLiteral("--ca-file"), &options.caFile, NonEmpty)
        .Value(QStringLiteral("--stall-timeout"), &stall, Seconds)
        .Values(QStringLiteral("--key"), &options.keys, NonEmpty)
        .Values(QStringLiteral("--mirror"), &options.mirrors, tools::MirrorAddressProblem)
        .Flag({QStringLiteral("--dry-run")}, &options.dryRun)
        .Flag({QStringLiteral("--json")}, &options.json)
        .Flag({QStringLiteral("--help")}, &options.help)
        .Flag({QStringLiteral("--version")}, &options.version);
    const std::optional<QStringList> positional = parser.Parse(args, error);
    if (!positional) return false;
    // No ok flag is needed here: Seconds has taken the text, so "90" simply becomes 90.
    if (!stall.isEmpty()) options.stallSeconds = stall.toInt();
    if (!language.isEmpty())
        options.languageOffset = language == QLatin1String("ar") ? kArabicTexts : kEnglishTexts;
    // This comes before the count, so that --help works without a base address. baseUrl is then
    // still empty, and a caller has to look at help and version before using it, as main does.
    if (options.help || options.version) return true;
    // Exactly one positional argument is wanted: none and too many get different texts, and two
    // addresses end in "got 2".
    if (positional->size() != 1) {
        error = positional->isEmpty()
                    ? QStringLiteral("the base address is missing")
                    : QStringLiteral("one base address expected, got %1").arg(positional->size());
        return false;
    }
    options.baseUrl = positional->front();
    return true;
}

// Kept apart from the help body because main also gives it to ToolReport on its own.
QString UsageText() {
    return QStringLiteral(
        "usage: valdmoor-update [--dir DIR] [--run-custom PATH] [--full-check] [--launcher FILE]\n"
        "                       [--lang en|ar] [--ca-file FILE] [--stall-timeout SECONDS]\n"
        "                       [--key PUB]... [--mirror URL]... [--dry-run] [--json]\n"
        "                       BASE_URL\n");
}

// The usage ends with a line feed and kHelpBody starts with one, which leaves one blank line
// between them.
QString HelpText() {
    return UsageText() + QString::fromUtf8(kHelpBody);
}

}  // namespace valdmoor
