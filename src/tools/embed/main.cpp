// valdmoor-embed: puts named data files into a finished executable (replacing entries of the
// same name), or lists what an executable carries. Used by the build as a POST_BUILD step.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"
#include "tools/common/ArgumentParser.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/ToolReport.h"

namespace {

namespace tools = valdmoor::tools;

const QString kUsage = QStringLiteral(
    "usage: valdmoor-embed EXECUTABLE NAME=FILE [NAME=FILE ...]\n"
    "       valdmoor-embed --list EXECUTABLE\n");

// Built from kUsage, which must stay defined above it: objects in one source file are initialised
// in order of definition.
const QString kHelp =
    kUsage +
    QStringLiteral(
        "Writes each FILE into EXECUTABLE as the embedded entry NAME (an entry of that name is\n"
        "replaced), or lists the entries: name, offset, size. --version prints the version.\n"
        "Exit status: 0 done; 1 usage error; 2 failure (a file that cannot be read or written,\n"
        "damaged embedded data).\n");

// One NAME=FILE argument split in two; ParseEntries lets neither part be empty.
struct Entry {
    QString name;
    QString file;
};

// The entries of "NAME=FILE" arguments, or nullopt with error naming the first that is not.
std::optional<std::vector<Entry>> ParseEntries(const QStringList& assignments, QString& error) {
    std::vector<Entry> entries;
    for (const QString& assignment : assignments) {
        // The first '=' splits, so a file name may contain one but an entry name may not: "a=b=c"
        // is the name "a" and the file "b=c".
        const qsizetype eq = assignment.indexOf('=');
        // eq is -1 without any '=' and 0 with an empty name; the second test catches an empty
        // file, as in "a=", where eq + 1 and the size are both 2.
        if (eq <= 0 || eq + 1 == assignment.size()) {
            error = QStringLiteral("\"%1\" is not NAME=FILE").arg(assignment);
            return std::nullopt;
        }
        entries.push_back({assignment.left(eq), assignment.mid(eq + 1)});
    }
    return entries;
}

int List(const tools::ToolReport& report, const QString& path) {
    const valdmoor::EmbeddedData data = valdmoor::EmbeddedData::Open(path);
    using Status = valdmoor::EmbeddedData::Status;
    // Only these two statuses are failures. With any other the loop below runs, and an executable
    // without entries prints nothing and ends with kExitOk.
    if (data.GetStatus() == Status::Damaged || data.GetStatus() == Status::Unreadable)
        return report.Failure(path + ": " + data.Error());
    // The casts make the arguments match %lld whatever integer type the fields have.
    for (const valdmoor::EmbeddedEntry& entry : data.Entries())
        std::printf("%s %lld %lld\n", entry.name.toUtf8().constData(),
                    static_cast<long long>(entry.offset), static_cast<long long>(entry.size));
    return tools::kExitOk;
}

// Loads what the executable carries, sets each entry in the order given, and saves once at the
// end. A FILE that cannot be opened returns before Save is reached.
int Embed(const tools::ToolReport& report, const QString& path, const std::vector<Entry>& entries) {
    valdmoor::EmbeddedDataWriter writer;
    if (!writer.Load(path)) return report.Failure(writer.Error());
    for (const Entry& entry : entries) {
        QFile file(entry.file);
        if (!file.open(QIODevice::ReadOnly))
            return report.Failure(file.fileName() + ": " + file.errorString());
        writer.Set(entry.name, file.readAll());
    }
    if (!writer.Save(path)) return report.Failure(writer.Error());
    return tools::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before arguments() is called below; mid(1) there drops the program's own name.
    QCoreApplication app(argc, argv);
    const tools::ToolReport report(QStringLiteral("valdmoor-embed"), kUsage, kHelp);
    bool help = false, version = false, list = false;
    tools::ArgumentParser parser;
    parser.Flag({QStringLiteral("-h"), QStringLiteral("--help")}, &help)
        .Flag({QStringLiteral("--version")}, &version)
        .Flag({QStringLiteral("--list")}, &list);
    QString error;
    const std::optional<QStringList> positional = parser.Parse(app.arguments().mid(1), error);
    if (!positional) return report.UsageError(error);
    // Help and version come before any count of positional arguments, so "--help" works alone. A
    // command line the parser refuses is still a usage error, even with --help in it.
    if (help) return report.Help();
    if (version) return report.Version();
    if (list) {
        error = tools::PositionalProblem(*positional, {QStringLiteral("EXECUTABLE")});
        if (!error.isEmpty()) return report.UsageError(error);
        // The empty problem text above proves there is exactly one positional argument, so front()
        // is valid.
        return List(report, positional->front());
    }
    // Only too few is an error here, as NAME=FILE may repeat. Below two, PositionalProblem always
    // has a text: with just the executable given it is "NAME=FILE is missing".
    if (positional->size() < 2) {
        error = tools::PositionalProblem(
            *positional, {QStringLiteral("EXECUTABLE"), QStringLiteral("NAME=FILE")});
        return report.UsageError(error);
    }
    // All assignments are split before Embed starts, so a malformed one is a usage error and no
    // file has been opened.
    const std::optional<std::vector<Entry>> entries = ParseEntries(positional->mid(1), error);
    if (!entries) return report.UsageError(error);
    return Embed(report, positional->front(), *entries);
}
