/*
 * Turns the font pairs of the string table into fonts registered with Qt. RegisterLanguageFonts
 * takes the resource part of each pair and passes it to LoadFontResource, which reads the font
 * files out of the executable, hands them to QFontDatabase and ties the fallback to the face
 * through QFont's substitution list. A failed step goes through EndWithFailure, which does not
 * return, so the code behind a check relies on its success. Nothing is kept here: the result lives
 * in Qt's application-wide font tables.
 */
#include "launcher/fonts/LanguageFonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSet>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/EmbeddedData.h"

namespace valdmoor {

namespace {

constexpr QChar kPairSeparator = u'|';

QString FaceEntryName(const QString& resourceName) {
    return QStringLiteral("RCDATA/") + resourceName;
}

QString FallbackEntryName(const QString& resourceName) {
    return FaceEntryName(resourceName) + QStringLiteral(".fallback");
}

[[noreturn]] void EndWithFailure(const TFailureBox& failureBox, const QString& step) {
    failureBox(QStringLiteral("Failure"), step);
    // quit() comes back to its caller, so _Exit is what makes [[noreturn]] hold.
    QCoreApplication::quit();
    std::_Exit(1);
}

QByteArray ReadEntry(const EmbeddedData& resources, const QString& entryName,
                     const TFailureBox& failureBox) {
    std::optional<QByteArray> bytes = resources.Read(entryName);
    if (!bytes) EndWithFailure(failureBox, QStringLiteral("LoadResource"));
    return std::move(*bytes);
}

// The families Qt found in the font file.
QStringList AddFont(const QByteArray& fontFile, const TFailureBox& failureBox) {
    const int id = QFontDatabase::addApplicationFontFromData(fontFile);
    if (id < 0) EndWithFailure(failureBox, QStringLiteral("AddFontMemResourceEx"));
    return QFontDatabase::applicationFontFamilies(id);
}

}  // namespace

void ShowFailureBox(const QString& text, const QString& caption) {
    // QMessageBox takes the title before the text, the reverse of TFailureBox.
    QMessageBox::critical(nullptr, caption, text);
}

QString FontResourceName(const QString& fontPair) {
    const qsizetype bar = fontPair.indexOf(kPairSeparator);
    return bar < 0 ? QString() : fontPair.left(bar);
}

QString FontFace(const QString& fontPair) {
    const qsizetype bar = fontPair.indexOf(kPairSeparator);
    // For "Inter|Inter Medium" bar is 5, so the face starts at 6. A pair without a bar is all
    // face; its empty resource name leads to the "FindResource" failure.
    return bar < 0 ? fontPair : fontPair.mid(bar + 1);
}

QStringList LanguageFontPairs(const std::function<QString(int)>& loadStr) {
    QStringList pairs;
    // The bound leaves room for one more stride, so the addition cannot overflow even if loadStr
    // never returns an empty string.
    for (int id = 0; id <= std::numeric_limits<int>::max() - kLanguageStride;
         id += kLanguageStride) {
        QString pair = loadStr(id);
        if (pair.isEmpty()) break;
        pairs.append(std::move(pair));
    }
    return pairs;
}

void RegisterLanguageFonts(const TFailureBox& failureBox) {
    const EmbeddedData resources = EmbeddedData::OfRunningExecutable();
    QSet<QString> registered;  // both shipped languages name the same resource
    for (const QString& pair : LanguageFontPairs()) {
        const QString name = FontResourceName(pair);
        if (registered.contains(name)) continue;
        LoadFontResource(resources, name, failureBox);
        registered.insert(name);
    }
}

void LoadFontResource(const QString& name, const TFailureBox& failureBox) {
    LoadFontResource(EmbeddedData::OfRunningExecutable(), name, failureBox);
}

void LoadFontResource(const EmbeddedData& resources, const QString& name,
                      const TFailureBox& failureBox) {
    const QString faceEntry = FaceEntryName(name);
    if (name.isEmpty() || !resources.Find(faceEntry))
        EndWithFailure(failureBox, QStringLiteral("FindResource"));
    // Both files are read before either is registered. A missing fallback is accepted, but one
    // that is present and cannot be read is fatal.
    const QByteArray face = ReadEntry(resources, faceEntry, failureBox);
    const QString fallbackEntry = FallbackEntryName(name);
    std::optional<QByteArray> fallback;
    if (resources.Find(fallbackEntry)) fallback = ReadEntry(resources, fallbackEntry, failureBox);

    const QStringList faceFamilies = AddFont(face, failureBox);
    if (!fallback) return;
    const QStringList fallbackFamilies = AddFont(*fallback, failureBox);
    // Qt 6.4 has no application-wide fallback list; substitutes of a family are tried, in order,
    // for the characters it lacks. insertSubstitutions adds each name once.
    for (const QString& family : faceFamilies) QFont::insertSubstitutions(family, fallbackFamilies);
}

}  // namespace valdmoor
