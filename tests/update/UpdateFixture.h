#pragma once
// What the end-to-end tests of valdmoor-update share: a temporary folder with a client folder
// and a service folder, a php -S serving the service folder, the requests it has logged, and
// small file helpers.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "PhpService.h"
#include "ServiceTree.h"
#include "TempTree.h"
#include "UpdateProcess.h"

namespace valdmoor::test {

class UpdateFixture : public ::testing::Test {
  protected:
    UpdateFixture();

    QString Client() const { return client_; }
    QString Service() const { return service_; }
    QString ClientFile(const QString& relative) const { return client_ + u'/' + relative; }

    // Starts php -S on the service folder (once); returns the base address.
    QString Base();
    // Runs valdmoor-update --dir Client() [extra...] Base(), remembering where the server log
    // stood, so that RequestsOfLastRun() sees this run's requests only.
    UpdateResult Update(const QStringList& extra = {});
    // "GET /files.xml", "POST /download.php", ... as the server logged them during the last run.
    QStringList RequestsOfLastRun() const;
    int CountOfLastRun(const QString& request) const;

    // A base address on a loopback port where nothing listens.
    static QString ClosedPortBase();

    static void Write(const QString& path, const QByteArray& bytes);
    static QByteArray Read(const QString& path);
    // The stored timestamp in data.dat of folder; nullopt when there is none.
    static std::optional<double> StateOf(const QString& folder);
    static void WriteState(const QString& folder, double timestamp);

    TempTree temp_;
    QString client_;
    QString service_;
    std::unique_ptr<PhpService> server_;
    std::size_t logMark_ = 0;
};

// The English texts the console prints as status lines.
// The temporary files of unfinished writes anywhere in folder.
QStringList PartFiles(const QString& folder);

inline const QString kListText = QStringLiteral("Downloading updates list");
inline const QString kCheckingText = QStringLiteral("Checking files, please wait...");
inline const QString kCompleteText = QStringLiteral("Download complete, You may start the game");
inline const QString kCurrentText =
    QStringLiteral("All files are up to date, You may start the game");
inline const QString kFailedText = QStringLiteral("Could not update files");

}  // namespace valdmoor::test
