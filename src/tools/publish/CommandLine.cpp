/*
 * Turns the program's arguments into a CommandLine and holds the help text. The parser writes
 * flags and values through the pointers it is given and returns the indexes of the arguments left
 * over, which must be exactly the two folders. Those indexes then pick the folders out of the
 * original arguments. A line that does not parse and a wrong number of folders both leave as a
 * PublishError with the usage exit code, while a request for help or the version returns early
 * with the folders still unset.
 */
#include "tools/publish/CommandLine.h"

#include "tools/common/ArgumentParser.h"
#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be visible in this file alone. The text is fixed, so its "3 publishes" has
// to be changed by hand together with kKeptPublishes in ChunkStore.h.
const char kHelpText[] =
    R"(usage: valdmoor-publish [--self NAME] [--critical GLOB]... [--once GLOB]... [--sign KEY]
                        [--no-chunk-store] SOURCE_DIR OUTPUT_DIR

Turns the files under SOURCE_DIR into an update service tree in OUTPUT_DIR: one bzip2 stream
OUTPUT_DIR/<path>.bz2 per file (folders kept), download.php, and the manifest files.xml (written
last). Serve OUTPUT_DIR with a web server that runs PHP, e.g. php -S 127.0.0.1:8080 -t OUTPUT_DIR.

Beside them it writes the chunk store, OUTPUT_DIR/store/: every file cut into content-defined
chunks, each chunk compressed with zstd once (store/packs), an index per file (store/index), and
for large changed files a zstd patch from each earlier version kept (store/patches); files.xml
points into it (chunks, chunk and patches attributes, which older launchers ignore), so that an
update fetches only what changed. A republish adds only new chunks and keeps everything the last
3 publishes reference, so that a player whose update started just before it still finds what it
needs; the rest is removed.

Publishing again into the same OUTPUT_DIR compresses only new and changed files, keeps the
timestamp of every unchanged file, gives new and changed files a timestamp newer than all
earlier ones, and removes the files that left SOURCE_DIR.

Options:
  --self NAME       the file NAME (a path inside SOURCE_DIR) is the launcher's own build: it
                    becomes the manifest's self entry instead of a game file
  --critical GLOB   files matching GLOB are critical (examined first, hashed on every start)
  --once GLOB       files matching GLOB are fetched only while missing on the player's machine
  --sign KEY        sign files.xml with the Ed25519 private key in the PEM file KEY (made by
                    openssl genpkey -algorithm ed25519 -out KEY; only its owner may read it,
                    and it must lie outside SOURCE_DIR and OUTPUT_DIR): files.xml.sig is
                    published beside it, for launchers branded with quillmark --key
  --no-chunk-store  write no store attributes into files.xml and leave store/ as it is (players
                    then fetch whole .bz2 files, as launchers without the store always do)
  -h, --help        this text
  --version         the version of valdmoor-publish

GLOB is matched against the whole path inside SOURCE_DIR, with "/" between folders, and is
case-sensitive: "*" matches within one folder name, "**" across folders ("**/" also matches no
folder), "?" one character, "[abc]" "[a-z]" "[!abc]" one character of (not of) a set, "\c" the
character c. Quote globs so that the shell leaves them alone. Both options may be repeated.

Names that cannot be published: a "\" or "*" or a control character in a name, names that are
not UTF-8, and two names that differ only in letter case.

The new tree is prepared beside OUTPUT_DIR (in .NAME.valdmoor-new, unchanged files as hard
links) and switched in as one step once complete, so the parent folder of OUTPUT_DIR must be
writable and on the same file system. A failed or killed run leaves the previous tree served as
it was; the next run removes what it left. A link to OUTPUT_DIR stays a link.

Exit status: 0 published, 1 usage error, 2 failure.
)";

namespace {

// Check for the values of --self and --sign: returns the complaint, or an empty string to accept.
// An empty value has to be refused here because afterwards it would look the same as an option
// that was not given.
QString FileName(const QString& value) {
    return value.isEmpty() ? QStringLiteral("needs a file name") : QString();
}

// Why SOURCE_DIR and OUTPUT_DIR are not there as the two positional arguments.
std::string FoldersProblem(const QStringList& positional) {
    const QString problem = tools::PositionalProblem(
        positional, {QStringLiteral("SOURCE_DIR"), QStringLiteral("OUTPUT_DIR")});
    return "expected SOURCE_DIR and OUTPUT_DIR, but " + problem.toStdString();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    QStringList texts;
    // One text per argument, in the same order, so that an index into texts is also an index into
    // args. The conversion reads UTF-8 and replaces bytes that are not, so it cannot always be
    // undone.
    for (const std::string& arg : args) texts << QString::fromStdString(arg);

    CommandLine line;
    QString self;
    QString sign;
    bool noChunkStore = false;
    tools::ArgumentParser parser;
    // The parser keeps pointers, so these targets have to outlive ParsePositions. noChunkStore is
    // a local because the option says the opposite of options.chunkStore.
    parser.Flag({QStringLiteral("-h"), QStringLiteral("--help")}, &line.help)
        .Flag({QStringLiteral("--no-chunk-store")}, &noChunkStore)
        .Flag({QStringLiteral("--version")}, &line.version)
        .Value(QStringLiteral("--self"), &self, FileName)
        .Value(QStringLiteral("--sign"), &sign, FileName)
        .Values(QStringLiteral("--critical"), &line.options.critical)
        .Values(QStringLiteral("--once"), &line.options.once);
    QString error;
    const std::optional<std::vector<qsizetype>> positions = parser.ParsePositions(texts, error);
    // Comes before the look at help, so a line that does not parse is an error even when it also
    // asks for help.
    if (!positions) throw PublishError(error.toStdString(), tools::kExitUsage);
    // Returns before the folders are counted, so that --help and --version work without any.
    if (line.help || line.version) return line;

    QStringList positional;
    // For "--self a.exe in out" the positions are 2 and 3, which gives "in" and "out".
    for (qsizetype at : *positions) positional << texts[at];
    if (positional.size() != 2) throw PublishError(FoldersProblem(positional), tools::kExitUsage);
    line.options.self = self.toStdString();
    line.options.chunkStore = !noChunkStore;
    line.options.signingKey = sign.toStdString();
    // The folders keep the bytes they were given: a folder name need not be UTF-8.
    line.options.source = args[std::size_t(positions->at(0))];
    // Index 1 exists because anything but two positional arguments has thrown above.
    line.options.output = args[std::size_t(positions->at(1))];
    return line;
}

}  // namespace valdmoor::publish
