/*
 * Checks the values given for a branded build and words each objection for the operator, an empty
 * text meaning that there is none. The address, path and size checks stand alone and keep no
 * state. The pack check first builds the list of required ids, then collects those the pack lacks
 * and shortens them to runs, which relies on that list being in ascending order.
 */
#include "tools/quillmark/BrandingRules.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "skin/SkinIds.h"
#include "tools/common/ServiceAddress.h"

namespace valdmoor::quillmark {

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool IsHttp(const QUrl& url) {
    return url.scheme() == u"http" || url.scheme() == u"https";
}

}  // namespace

QString BaseAddressProblem(const QString& address) {
    const QString problem = tools::ServiceAddressProblem(address);
    // The launcher's own check at every start, before any request.
    if (address.isEmpty() || !address.endsWith(QLatin1Char('/')))
        return problem + QStringLiteral(": the launcher refuses it at every start");
    return problem;
}

QString NewsAddressProblem(const QString& address) {
    if (address.isEmpty()) return {};
    // Read as the news panel reads it.
    const QUrl url(address);
    const bool web = url.isValid() && IsHttp(url) && !url.host().isEmpty();
    if (web || (url.isValid() && url.scheme() == u"about")) return {};
    return Quoted(address) +
           QStringLiteral(
               " is not an http, https or about: address: the news panel shows no other");
}

QString ClientPathProblem(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("is empty: PLAY would have no game client to start");
    // Both kinds of slash count, and the later one wins. lastIndexOf gives -1 when there is none,
    // so mid(0) keeps the whole text. For "bin\game.exe" the separator is at 3 and the name is
    // "game.exe"; for "bin/" the name is empty.
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(separator + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return Quoted(path) + QStringLiteral(" names a folder, not the game client");
    return {};
}

QString BlockSizeProblem(const SettingsStrings& strings) {
    // The encoder itself decides whether the strings fit; the numbers below serve only the
    // message. size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (EncodeSettingsBlock(strings)) return {};
    const qsizetype units =
        strings.newsUrl.size() + strings.baseUrl.size() + strings.runCustom.size();
    // The three counts take two bytes each, 6 in all, and each unit of text takes two of the bytes
    // left.
    constexpr qsizetype kMostUnits = (kSettingsBlockSize - 3 * 2) / 2;  // after three counts
    return QStringLiteral(
               "--news, --base and --run take %1 UTF-16 code units together; the settings block "
               "holds %2")
        .arg(units)
        .arg(kMostUnits);
}

// Gives -1, then 50 to 58, then the same faces shifted to 150 to 158: 19 ids in ascending order,
// which PackIdsProblem needs to find its runs.
std::vector<std::int32_t> RequiredPackIds() {
    std::vector<std::int32_t> ids{skin::kBackground};
    for (const int offset : {0, skin::kSecondLanguageOffset})
        for (int id = skin::kFullCheckDisabled; id <= skin::kStartOver; ++id)
            ids.push_back(offset + id);
    return ids;
}

// The pack's ids may come in any order; duplicates and additional ids make no difference.
QString PackIdsProblem(const std::vector<std::int32_t>& packIds) {
    std::vector<std::int32_t> missing;
    for (const std::int32_t id : RequiredPackIds())
        if (std::find(packIds.begin(), packIds.end(), id) == packIds.end()) missing.push_back(id);
    if (missing.empty()) return QString();
    QStringList runs;
    // Each round takes one run of consecutive ids. With 50, 51, 52 and 150 missing, last moves
    // from index 0 to 2 and "50-52" is added; first then becomes 3 and "150" is added alone.
    for (std::size_t first = 0; first < missing.size();) {
        std::size_t last = first;
        while (last + 1 < missing.size() && missing[last + 1] == missing[last] + 1) ++last;
        runs << (last == first ? QString::number(missing[first])
                               : QStringLiteral("%1-%2").arg(missing[first]).arg(missing[last]));
        first = last + 1;
    }
    return QStringLiteral("lacks pictures the launcher cannot start without: ids ") +
           runs.join(QStringLiteral(", ")) +
           QStringLiteral(" (the background -1 and the main buttons' faces 50-58 and 150-158)");
}

}  // namespace valdmoor::quillmark
