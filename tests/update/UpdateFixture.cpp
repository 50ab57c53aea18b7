/*
 * Sets up a client and a service folder under one temporary root, runs the updater against a local
 * PHP server and reads back what happened. The server is started by the first call that needs its
 * address and then serves the rest of the test. Update notes the length of the server log before
 * each run, and the request helpers parse only what was logged after that mark. The file helpers
 * are static and work on any path.
 */
#include "UpdateFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>

#include "Waiting.h"

namespace valdmoor::test {

UpdateFixture::UpdateFixture() {
    const QString root = QString::fromStdString(temp_.Path().string());
    client_ = root + QStringLiteral("/client");
    service_ = root + QStringLiteral("/service");
    QDir().mkpath(client_);
    QDir().mkpath(service_);
}

QString UpdateFixture::Base() {
    if (!server_) server_ = std::make_unique<PhpService>(service_.toStdString());
    return QString::fromStdString(server_->BaseUrl());
}

UpdateResult UpdateFixture::Update(const QStringList& extra) {
    // Base comes first because it creates server_, which the next line uses; the mark must be set
    // before the run, or its own requests would be cut off.
    const QString base = Base();
    logMark_ = server_->Log().size();
    return RunUpdate(QStringList{QStringLiteral("--dir"), client_} + extra + QStringList{base});
}

QStringList UpdateFixture::RequestsOfLastRun() const {
    if (!server_) return {};
    const QString log = QString::fromStdString(server_->Log().substr(logMark_));
    // Captures method and address after the status: a log line ending in "[200]: GET /files.xml"
    // gives "GET /files.xml".
    static const QRegularExpression line(QStringLiteral(R"(\]: ((?:GET|POST) \S+))"));
    QStringList requests;
    for (auto it = line.globalMatch(log); it.hasNext();) requests << it.next().captured(1);
    return requests;
}

int UpdateFixture::CountOfLastRun(const QString& request) const {
    return static_cast<int>(RequestsOfLastRun().count(request));
}

QString UpdateFixture::ClosedPortBase() {
    return QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
}

void UpdateFixture::Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray UpdateFixture::Read(const QString& path) {
    QFile file(path);
    // The marker keeps a missing file distinct from an empty one.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

std::optional<double> UpdateFixture::StateOf(const QString& folder) {
    QFile file(folder + QStringLiteral("/data.dat"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A data.dat of any length but 8 bytes counts as no state, like a missing one.
    if (bytes.size() != 8) return std::nullopt;
    double value = 0;
    std::memcpy(&value, bytes.constData(), 8);  // little-endian on this platform
    return value;
}

void UpdateFixture::WriteState(const QString& folder, double timestamp) {
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &timestamp, 8);
    Write(folder + QStringLiteral("/data.dat"), bytes);
}

QStringList PartFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

}  // namespace valdmoor::test
