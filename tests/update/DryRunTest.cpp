// --dry-run: the manifest is fetched, the files checked and the fetch planned, and what a run
// would fetch is printed; nothing in the client folder changes, and the real run that follows
// fetches exactly that.

#include <QDir>

#include "ScriptOutput.h"
#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using DryRun = UpdateFixture;

// Each row makes three runs on one folder: a dry run as text, one as JSON, then the real one. The
// real run must come last, since it changes the folder that the plan was made for.
TEST_F(DryRun, ChangesNothingAndNamesExactlyWhatTheRealRunFetches) {
    struct Case {
        const char* name;
        bool oldClient;     // false: an empty client folder
        QStringList extra;  // more options for all three runs
        // The order counts, as the joined lists are compared. Paths are expected with forward
        // slashes although the tree is given some with backslashes.
        QStringList plan;   // what the dry run names, in fetch order
    };
    // The old client's state says 2.0. The quick check therefore passes over maps/old.map at 2.0
    // and plans maps/new.map at 3.0, while the full check also finds that the content of
    // maps/old.map differs. The critical bin/client.bin is planned either way.
    const Case cases[] = {
        {"fresh install",
         false,
         {},
         {"bin/client.bin", "config.ini", "maps/new.map", "maps/old.map"}},
        {"quick check", true, {}, {"bin/client.bin", "config.ini", "maps/new.map"}},
        {"full check",
         true,
         {"--full-check"},
         {"bin/client.bin", "config.ini", "maps/new.map", "maps/old.map"}},
        {"a new launcher build first",
         true,
         {"--launcher", "LAUNCHER"},
         {"launcher", "bin/client.bin", "config.ini", "maps/new.map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());
        ServiceTree tree(Service());
        // Differs from the build 1 written into the old client. Only the row that passes
        // --launcher expects it in the plan.
        tree.SetSelf("launcher", "launcher build 2");
        tree.Add({.path = "bin\\client.bin", .content = "client", .critical = true});
        // No row puts a config.ini into the client folder, so this file is planned in all of them.
        tree.Add({.path = "config.ini", .content = "defaults", .once = true});
        tree.Add({.path = "maps\\old.map", .content = "old map", .timestamp = 2.0});
        tree.Add({.path = "maps\\new.map", .content = "new map", .timestamp = 3.0});
        tree.Write();
        if (c.oldClient) {
            Write(ClientFile("bin/client.bin"), "tampered");  // critical: hashed even so
            // The content does not match the manifest, yet the quick check is expected to leave it
            // alone because of its timestamp.
            Write(ClientFile("maps/old.map"), "stale but trusted");
            Write(ClientFile("maps/new.map"), "older than the manifest says");
            Write(ClientFile("launcher"), "launcher build 1");
            WriteState(Client(), 2.0);
        }
        QStringList extra = c.extra;
        // Replaces the placeholder inside the list entries with the real path. The match is
        // case-sensitive, so the option --launcher itself is untouched.
        extra.replaceInStrings(QStringLiteral("LAUNCHER"), ClientFile("launcher"));
        // Taken after the old client is set up and before the first run, so the later comparison
        // shows only what the dry runs did.
        const std::map<QString, QString> before = FolderState(Client());

        const UpdateResult text = Update(extra + QStringList{"--dry-run"});
        const UpdateResult json = Update(extra + QStringList{"--dry-run", "--json"});

        EXPECT_EQ(FolderState(Client()), before);
        EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
        EXPECT_EQ(text.err, QString());
        EXPECT_EQ(Joined(PlannedPaths(text.OutLines())), Joined(c.plan));
        // The byte count comes from the JSON run and not from a fixed number, so this also checks
        // that both outputs report the same total.
        EXPECT_EQ(text.OutLines().back(),
                  QStringLiteral("%1 files to fetch, ").arg(c.plan.size()) +
                      QString::number(EventsNamed(JsonEvents(json.out), "result")
                                          .back()
                                          .value("bytes_planned")
                                          .toInteger()) +
                      " bytes");
        // The last run at this point is the JSON dry run. It asked for the manifest and made no
        // download request.
        EXPECT_EQ(RequestsOfLastRun(), QStringList{"GET /files.xml"});
        const std::vector<QJsonObject> planned = JsonEvents(json.out);
        EXPECT_EQ(Joined(PathsOf(planned, "planned")), Joined(c.plan));
        EXPECT_TRUE(PathsOf(planned, "fetched").isEmpty());
        EXPECT_EQ(planned.back().value("outcome").toString(), "planned");
        EXPECT_EQ(planned.back().value("dry_run").toBool(), true);

        const UpdateResult real = Update(extra + QStringList{"--json"});

        EXPECT_EQ(real.exitCode, 0) << real.out.toStdString();
        const std::vector<QJsonObject> events = JsonEvents(real.out);
        // Compared with the same list as the plan, so a file too many, a missing one or another
        // order fails here.
        EXPECT_EQ(Joined(PathsOf(events, "fetched")), Joined(c.plan));
        EXPECT_EQ(events.back().value("outcome").toString(), "updated");
    }
}

// With nothing to fetch the plan is empty and the run is current.
TEST_F(DryRun, OfACurrentClientPlansNothing) {
    ServiceTree tree(Service());
    tree.Add({.path = "a.dat", .content = "a", .timestamp = 2.0});
    tree.Write();
    // Brings the client up to date first. If this run fails, the checks below would say nothing
    // about a current client, so the test stops.
    ASSERT_EQ(Update().exitCode, 0);
    const std::map<QString, QString> before = FolderState(Client());

    const UpdateResult text = Update({"--dry-run"});
    const UpdateResult json = Update({"--dry-run", "--json"});

    EXPECT_EQ(FolderState(Client()), before);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.OutLines().back(), QStringLiteral("0 files to fetch, 0 bytes"));
    const std::vector<QJsonObject> events = JsonEvents(json.out);
    // Calling back on an empty vector is undefined, so the test must stop here when no event was
    // read.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("outcome").toString(), "current");
    EXPECT_EQ(events.back().value("exit_status").toInt(), 0);
}

// A dry run that cannot reach the service fails as a real run does, and writes nothing either.
TEST_F(DryRun, ThatCannotFetchTheManifestFails) {
    const std::map<QString, QString> before = FolderState(Client());

    // Calls RunUpdate with the full argument list, because the base address has to be the one with
    // the closed port.
    const UpdateResult run = RunUpdate({"--dir", Client(), "--dry-run", ClosedPortBase()});

    // 2 sets a failed fetch apart from a usage error, which exits with 1.
    EXPECT_EQ(run.exitCode, 2);
    // The whole output is compared, so a plan summary such as "0 files to fetch, 0 bytes" must not
    // appear after a failure.
    EXPECT_EQ(Joined(run.OutLines()), Joined({kListText, kFailedText}));
    EXPECT_EQ(FolderState(Client()), before);
}

}  // namespace
}  // namespace valdmoor::test
