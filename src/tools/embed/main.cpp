// valdmoor-embed: puts named data files into a finished executable (replacing entries of the
// same name), or lists what an executable carries. Used by the build as a POST_BUILD step.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "EmbeddedData.h"
#include "EmbeddedDataWriter.h"

namespace {

constexpr char kUsage[] =
    "usage: valdmoor-embed EXECUTABLE NAME=FILE [NAME=FILE ...]\n"
    "       valdmoor-embed --list EXECUTABLE\n"
    "Writes each FILE into EXECUTABLE as the embedded entry NAME (an entry of that name is\n"
    "replaced), or lists the entries: name, offset, size.\n";

int Fail(const QString& message) {
    std::fprintf(stderr, "valdmoor-embed: %s\n", qPrintable(message));
    return 1;
}

int List(const QString& path) {
    const valdmoor::EmbeddedData data = valdmoor::EmbeddedData::Open(path);
    using Status = valdmoor::EmbeddedData::Status;
    if (data.GetStatus() == Status::Damaged || data.GetStatus() == Status::Unreadable)
        return Fail(path + ": " + data.Error());
    for (const valdmoor::EmbeddedEntry& entry : data.Entries())
        std::printf("%s %lld %lld\n", qPrintable(entry.name), static_cast<long long>(entry.offset),
                    static_cast<long long>(entry.size));
    return 0;
}

int Embed(const QString& path, const QStringList& assignments) {
    valdmoor::EmbeddedDataWriter writer;
    if (!writer.Load(path)) return Fail(writer.Error());
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf('=');
        if (eq <= 0) return Fail("not NAME=FILE: " + assignment);
        QFile file(assignment.mid(eq + 1));
        if (!file.open(QIODevice::ReadOnly)) return Fail(file.fileName() + ": " + file.errorString());
        writer.Set(assignment.left(eq), file.readAll());
    }
    if (!writer.Save(path)) return Fail(writer.Error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "--list") return List(args[1]);
    if (args.size() < 2 || args[0].startsWith("--")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString path = args.takeFirst();
    return Embed(path, args);
}
