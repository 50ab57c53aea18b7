// Every file that arrives is reported exactly once, however the batch reply is cut into chunks:
// several streams ending inside one received chunk (the whole batch in one write) must each get
// their line, and a stream split over many chunks (one byte at a time) only one.

#include <QDir>

#include "ScriptOutput.h"
#include "TestServer.h"
#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using FetchedFiles = UpdateFixture;

TEST_F(FetchedFiles, AreEachReportedOnceWhateverTheChunking) {
    // Paths in the order the batch asks for them (no critical or large entries: manifest order).
    const QStringList paths{"a.dat", "b\\b.dat", "c.dat", "d.dat", "e.dat", "f.dat"};
    ServiceTree tree(Service());
    QByteArray batch;
    for (const QString& path : paths) {
        const QByteArray content = path.toUtf8().repeated(3);
        tree.Add({.path = path, .content = content});
        batch += Bzip2Bytes(content);
    }
    tree.Write();
    QStringList shown;
    for (const QString& path : paths) shown << QString(path).replace(u'\\', u'/');

    struct Case {
        const char* name;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {"the whole batch in one chunk", {}},
        {"one byte per chunk", std::vector<std::size_t>(std::size_t(batch.size()), 1)},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (json ? ", json" : ", text"));
            QDir(Client()).removeRecursively();
            QDir().mkpath(Client());
            TestServer server;
            Reply manifest;
            manifest.body = Read(Service() + "/files.xml");
            server.Serve("/files.xml", manifest);
            Reply reply;
            reply.body = batch;
            reply.chunks = c.chunks;
            server.Serve("/download.php", reply);

            QStringList args{"--dir", Client(), server.BaseUrl()};
            if (json) args.prepend("--json");
            const UpdateResult run = RunUpdate(args);

            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(server.Requests().size(), 2u);
            if (json) {
                EXPECT_EQ(Joined(PathsOf(JsonEvents(run.out), "fetched")), Joined(shown));
            } else {
                QStringList downloading = run.OutLines().filter(QStringLiteral("Downloading "));
                downloading.removeAll(kListText);
                QStringList expected;
                for (const QString& path : shown) expected << "Downloading " + path;
                EXPECT_EQ(Joined(downloading), Joined(expected));
            }
            for (const QString& path : paths) {
                EXPECT_EQ(Read(ClientFile(QString(path).replace(u'\\', u'/'))),
                          path.toUtf8().repeated(3));
            }
        }
    }
}

}  // namespace
}  // namespace valdmoor::test
