// --json: every line of stdout is one JSON object, for a fresh install, a quick check and runs
// that fail, ending with the result and the exit status the process ends with.

#include <QDir>

#include "ScriptOutput.h"
#include "UpdateFixture.h"

namespace valdmoor::test {
namespace {

using JsonOutput = UpdateFixture;

// Shared check of how a run ends: the last event is the result, it carries the process's own exit
// code, and stderr is empty. The fatal assertion leaves only this helper, not the test that called
// it, so a caller that indexes events needs its own guard.
void ExpectResult(const std::vector<QJsonObject>& events, const UpdateResult& run,
                  const char* outcome) {
    ASSERT_FALSE(events.empty());
    const QJsonObject result = events.back();
    EXPECT_EQ(result.value("event").toString(), "result");
    EXPECT_EQ(result.value("outcome").toString(), outcome);
    // A missing or non-numeric exit_status reads as -1, which matches neither the 0 nor the 2
    // these tests expect, so it cannot pass for success.
    EXPECT_EQ(result.value("exit_status").toInt(-1), run.exitCode);
    EXPECT_EQ(EventsNamed(events, "result").size(), 1u);
    EXPECT_EQ(run.err, QString()) << "nothing but JSON, and only on stdout";
}

// One entry for each way of judging a file: critical, plain and once, which the quick check
// expects to find by digest, timestamp and presence. The contents are 6, 20000 and 8 bytes long,
// and the byte figures in the tests rest on those lengths.
void Populate(ServiceTree& tree) {
    tree.Add({.path = "bin\\client.bin", .content = "client", .critical = true, .timestamp = 3.0});
    tree.Add({.path = "maps\\a.map", .content = QByteArray(20000, 'a'), .timestamp = 2.0});
    tree.Add({.path = "user.ini", .content = "defaults", .once = true, .timestamp = 1.0});
}

TEST_F(JsonOutput, FreshInstallReportsEachFileOnceAndTheResult) {
    ServiceTree tree(Service());
    Populate(tree);
    tree.Write();

    const UpdateResult run = Update({"--json"});

    EXPECT_EQ(run.exitCode, 0);
    const std::vector<QJsonObject> events = JsonEvents(run.out);
    ExpectResult(events, run, "updated");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().value("event").toString(), "status");
    EXPECT_EQ(events.front().value("text").toString(), kListText);
    const QStringList files{"bin/client.bin", "maps/a.map", "user.ini"};
    EXPECT_EQ(Joined(PathsOf(events, "planned")), Joined(files));
    EXPECT_EQ(Joined(PathsOf(events, "fetched")), Joined(files));
    EXPECT_TRUE(EventsNamed(events, "verified").empty());
    const QJsonObject map = EventsNamed(events, "fetched")[1];
    EXPECT_EQ(map.value("output_bytes").toInteger(), 20000);
    // bytes counts the compressed data, output_bytes the unpacked file. 20000 equal letters
    // compress to a tiny fraction, so a mix-up of the two figures would show.
    EXPECT_EQ(map.value("bytes").toInteger(), Bzip2Bytes(QByteArray(20000, 'a')).size());
    const QJsonObject result = events.back();
    EXPECT_EQ(result.value("files_fetched").toInteger(), 3);
    EXPECT_EQ(result.value("files_planned").toInteger(), 3);
    // "client" is 6 bytes and "defaults" is 8, so the total is 20014 uncompressed bytes.
    EXPECT_EQ(result.value("output_bytes").toInteger(), 6 + 20000 + 8);
    // The default is true so that a result without dry_run fails here instead of reading as false.
    EXPECT_EQ(result.value("dry_run").toBool(true), false);
    EXPECT_EQ(EventsNamed(events, "status").back().value("text").toString(), kCompleteText);
}

// Every file is verified, each in the way the check judged it; nothing is fetched.
TEST_F(JsonOutput, QuickCheckReportsHowEachFileWasFoundCurrent) {
    ServiceTree tree(Service());
    Populate(tree);
    tree.Write();
    // This first run installs the files and the state that the second run then judges; if it
    // failed, the checks below would say nothing about a quick check.
    ASSERT_EQ(Update().exitCode, 0);

    const UpdateResult run = Update({"--json"});

    EXPECT_EQ(run.exitCode, 0);
    const std::vector<QJsonObject> events = JsonEvents(run.out);
    ExpectResult(events, run, "current");
    std::map<QString, QString> by;
    for (const QJsonObject& e : EventsNamed(events, "verified"))
        by[e.value("path").toString()] = e.value("by").toString();
    EXPECT_EQ(by, (std::map<QString, QString>{{"bin/client.bin", "digest"},
                                              {"maps/a.map", "timestamp"},
                                              {"user.ini", "present"}}));
    EXPECT_TRUE(EventsNamed(events, "planned").empty());
    EXPECT_TRUE(EventsNamed(events, "fetched").empty());
    EXPECT_EQ(events.back().value("files_fetched").toInteger(-1), 0);
}

// However a run fails (a wrong digest, a file the service lacks, which closes the run at once,
// no service at all) its messages come as events and the result still ends the output.
TEST_F(JsonOutput, FailedRunsEndWithTheirMessagesAndAResult) {
    struct Case {
        const char* name;
        std::vector<TreeEntry> entries;
        bool closedPort;
        QString caption;
        QString text;  // what the message's text starts with
        QStringList fetched;
    };
    // A rejected file does not count as fetched: a.map arrives with the wrong content, so only
    // b.dat is listed. The last case has no entries because its run never reaches the service, and
    // its expected text stops before the port, which ClosedPortBase supplies.
    const Case cases[] = {
        {"wrong digest",
         {{.path = "a.map", .content = "promised", .served = Bzip2Bytes("other")},
          {.path = "b.dat", .content = "b"}},
         false,
         "a.map",
         "Hashes mismatch!",
         {"b.dat"}},
        {"missing on the service",
         {{.path = "a.dat", .content = "a"},
          {.path = "gone.dat", .content = "g", .publishFile = false}},
         false,
         "Unable to download...",
         "gone.dat\nPath is case-sensitive - try to correct it.",
         {"a.dat"}},
        {"no service", {}, true, "Unable to download...", "http://127.0.0.1:", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTree tree(Service());
        for (const TreeEntry& e : c.entries) tree.Add(e);
        tree.Write();
        // Emptying the client folder makes each case a fresh install, so files or state left by
        // the previous case cannot change what is fetched.
        QDir(Client()).removeRecursively();
        QDir().mkpath(Client());

        const UpdateResult run = c.closedPort
                                     ? RunUpdate({"--dir", Client(), "--json", ClosedPortBase()})
                                     : Update({"--json"});

        EXPECT_EQ(run.exitCode, 2);
        const std::vector<QJsonObject> events = JsonEvents(run.out);
        ExpectResult(events, run, "failed");
        const std::vector<QJsonObject> messages = EventsNamed(events, "message");
        // Fatal because messages[0] is read next; a count of one also means the failure is not
        // reported twice.
        ASSERT_EQ(messages.size(), 1u) << run.out.toStdString();
        EXPECT_EQ(messages[0].value("caption").toString(), c.caption);
        EXPECT_TRUE(messages[0].value("text").toString().startsWith(c.text))
            << messages[0].value("text").toString().toStdString();
        EXPECT_EQ(messages[0].value("icon").toString(), "error");
        EXPECT_EQ(Joined(PathsOf(events, "fetched")), Joined(c.fetched));
    }
}

}  // namespace
}  // namespace valdmoor::test
