#pragma once
// A run's transfer state with a download list and the recording sink, and no thread: the
// transfer callbacks are driven directly (chunk by chunk) or through a real libcurl handle.

#include <bzlib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "RecordingSink.h"
#include "TestData.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor::test {

class TransferFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9/");
        settings.appDir = dir.path();
        settings.launcherPath = dir.filePath(QStringLiteral("launcher"));  // the running build
    }

    // Starts a stage on entries (an end marker is appended).
    void Begin(std::vector<File> entries) {
        list = std::move(entries);
        std::int64_t total = 0;
        for (const File& f : list) total += f.size;
        list.push_back(File());
        run.entries.Begin(list);
        run.progress.BeginStage();
        run.progress.SetTotal(total);
        NewRequest();
    }
    // A request for the entries from the cursor on, with the decoder Perform would choose.
    void NewRequest() {
        run.reply.Begin(nullptr);
        run.decoding.Choose(RequestKind::File, run.entries, run.reply);
    }
    // A chunk of the reply; after a chunk that ended the transfer, the first of the next
    // request's reply.
    std::size_t Feed(const QByteArray& chunk) {
        if (run.decoding.Decoder() == nullptr) NewRequest();
        return FileWriteCallback(const_cast<char*>(chunk.constData()), 1, std::size_t(chunk.size()),
                                 &run);
    }
    // What the stage would tell of a transfer a callback ended: its notice, as a message.
    void TellNotice() {
        if (run.reply.HasNotice()) run.ShowFailure(QString(), QString());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Content(const QString& name) const { return ReadAll(Path(name)); }
    // Temporary files the writers left in the client folder (and its sub-folders).
    QStringList Leftovers() const {
        QStringList found;
        QDir root(dir.path());
        QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders << QStringLiteral(".");
        for (const QString& sub : folders)
            for (const QString& name :
                 QDir(root.filePath(sub))
                     .entryList({QStringLiteral(".valdmoor-*")}, QDir::Files | QDir::Hidden))
                found << sub + QLatin1Char('/') + name;
        return found;
    }

    QTemporaryDir dir;
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    DownloadSettings settings;
    RunDisplay display{sink, strings};
    TransferState run{settings, display};
    std::vector<File> list;
};

}  // namespace valdmoor::test
