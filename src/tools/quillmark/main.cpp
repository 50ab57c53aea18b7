// quillmark: brands a copy of a launcher build with the settings block of one game server and,
// on request, a new image pack; or shows the strings a build carries. Nothing is written unless
// every value is one the launcher can use and the input is a launcher build.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"
#include "platform/ManifestKeys.h"
#include "platform/MirrorList.h"
#include "platform/NewsSandbox.h"
#include "platform/PngPackCheck.h"
#include "platform/SettingsBlock.h"
#include "tools/common/ArgumentParser.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/PublicKeyFile.h"
#include "tools/common/ServiceAddress.h"
#include "tools/common/ToolReport.h"
#include "tools/quillmark/BrandingRules.h"

namespace {

using valdmoor::EmbeddedData;
namespace tools = valdmoor::tools;
namespace quillmark = valdmoor::quillmark;

// kHelp starts with this text, so a new option gets its synopsis here once and its explanation in
// kHelp.
const QString kUsage = QStringLiteral(
    "usage: quillmark --news URL --base URL --run PATH [--mirror URL]... [--pack FILE]\n"
    "                 [--key PUB [--next-key PUB]] [--news-without-sandbox] [--languages]\n"
    "                 LAUNCHER_IN LAUNCHER_OUT\n"
    "       quillmark --show LAUNCHER\n");

// Built from kUsage during static initialisation, which runs in order of definition within one
// source file, so kUsage has to stay above it.
const QString kHelp =
    kUsage +
    QStringLiteral(
        "Writes a copy of LAUNCHER_IN with the news page, the update service's base address and\n"
        "the game client's path (and, with --pack, a new image pack) to LAUNCHER_OUT; --show\n"
        "prints the three strings of a build and its version (empty for a build that does not\n"
        "carry one), and its mirrors and keys when it carries any. The three strings share 83\n"
        "UTF-16 code units.\n"
        "\n"
        "  --news URL   the news page: http, https or about: (empty: no news page)\n"
        "  --base URL   the update service: an http or https address ending with \"/\"\n"
        "  --run PATH   the game client, relative to the launcher's folder (\"\\\" or \"/\")\n"
        "  --mirror URL another address that serves the same update tree, tried after the\n"
        "               base address (http or https, ending with \"/\"); repeat it for more, in\n"
        "               order; without it a build keeps the mirrors it has\n"
        "  --pack FILE  an image pack to carry instead of the build's own; it must hold ids -1,\n"
        "               50-58 and 150-158, and may replace the form's pictures (1000-1111)\n"
        "  --key PUB    take only update lists signed with this Ed25519 public key (a PEM file,\n"
        "               openssl pkey -in KEY -pubout); without it a build keeps the keys it has\n"
        "  --next-key PUB  also take lists signed with PUB, the key that comes next (rotation)\n"
        "  --news-without-sandbox  where the web engine's sandbox cannot start, show the news\n"
        "               page without it (otherwise the news panel stays hidden there); off\n"
        "               unless given at each branding\n"
        "  --languages  show the window's two language buttons (English, Arabic); a build\n"
        "               branded again without it keeps what it had\n"
        "  --version    print quillmark's version\n"
        "\n"
        "Exit status: 0 done; 1 usage error or a value the launcher could not use; 2 failure\n"
        "(not a launcher build, a pack that valdmoor-pngpack list refuses, a file that cannot be\n"
        "written).\n");

// Where --pack puts the new pack, and also the mark by which OpenLauncher tells a launcher build
// from other files.
const QString kPackEntry = QStringLiteral("RCDATA/1");
// Written by the launcher's build (src/launcher/CMakeLists.txt); kept through every branding.
const QString kVersionEntry = QStringLiteral("VERSION");

// The parser fills these members through pointers. The optionals keep an option that was not given
// apart from one given an empty value: an empty --news means no news page, while a missing --news
// is refused.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool show = false;
    bool newsWithoutSandbox = false;
    bool languages = false;
    std::optional<QString> news, base, run, pack, key, nextKey;
    QStringList mirrors;
    // Once CombinationProblem has passed: the one launcher with --show, otherwise the input and
    // then the output.
    QStringList files;
};

// A check in the form the parser takes: an empty result accepts the value, any other text is the
// problem to report. Whether the file can be opened shows only when it is read.
QString NonEmpty(const QString& value) {
    return value.isEmpty() ? QStringLiteral("needs a non-empty value") : QString();
}

// The first problem with a command line that parsed: an option missing or out of place, or the
// wrong number of files.
QString CombinationProblem(const CommandLine& line) {
    // Both modes read this table, with opposite tests: with --show the first option given is the
    // problem, without it the first one missing. A command line that has only --run is therefore
    // told about --news.
    const std::pair<const char*, bool> branding[] = {{"--news", line.news.has_value()},
                                                     {"--base", line.base.has_value()},
                                                     {"--run", line.run.has_value()}};
    if (line.show) {
        for (const auto& [name, given] : branding)
            if (given) return QStringLiteral("%1 cannot be combined with --show").arg(name);
        if (line.pack) return QStringLiteral("--pack cannot be combined with --show");
        if (!line.mirrors.isEmpty())
            return QStringLiteral("--mirror cannot be combined with --show");
        if (line.key) return QStringLiteral("--key cannot be combined with --show");
        if (line.nextKey) return QStringLiteral("--next-key cannot be combined with --show");
        if (line.newsWithoutSandbox)
            return QStringLiteral("--news-without-sandbox cannot be combined with --show");
        if (line.languages) return QStringLiteral("--languages cannot be combined with --show");
        return tools::PositionalProblem(line.files, {QStringLiteral("LAUNCHER")});
    }
    for (const auto& [name, given] : branding)
        if (!given) return QStringLiteral("the option %1 is missing").arg(name);
    // ReadKeys skips an option that was not given, so a lone next key would become the first in
    // its list and take the place of the current key.
    if (line.nextKey && !line.key) return QStringLiteral("--next-key needs --key");
    return tools::PositionalProblem(
        line.files, {QStringLiteral("LAUNCHER_IN"), QStringLiteral("LAUNCHER_OUT")});
}

// Gives nullopt with error set for a bad command line. error must come in empty, because it is
// tested again after a successful parse.
std::optional<CommandLine> ReadCommandLine(const QStringList& args, QString& error) {
    CommandLine line;
    tools::ArgumentParser parser;
    // Each call hands over the address of a member of line, so line must stay in place until Parse
    // returns. The last argument of an option with a value is the check that value has to pass.
    parser.Flag({QStringLiteral("-h"), QStringLiteral("--help")}, &line.help)
        .Flag({QStringLiteral("--version")}, &line.version)
        .Flag({QStringLiteral("--show")}, &line.show)
        .Flag({QStringLiteral("--news-without-sandbox")}, &line.newsWithoutSandbox)
        .Flag({QStringLiteral("--languages")}, &line.languages)
        .Value(QStringLiteral("--news"), &line.news, quillmark::NewsAddressProblem)
        .Value(QStringLiteral("--base"), &line.base, quillmark::BaseAddressProblem)
        .Value(QStringLiteral("--run"), &line.run, quillmark::ClientPathProblem)
        .Values(QStringLiteral("--mirror"), &line.mirrors, tools::MirrorAddressProblem)
        .Value(QStringLiteral("--pack"), &line.pack, NonEmpty)
        .Value(QStringLiteral("--key"), &line.key, NonEmpty)
        .Value(QStringLiteral("--next-key"), &line.nextKey, NonEmpty);
    std::optional<QStringList> files = parser.Parse(args, error);
    if (!files) return std::nullopt;
    line.files = *files;
    // Help and version need none of the branding options, so they skip this test. The line they
    // return may then have no files and unset optionals, which main has to respect.
    if (!line.help && !line.version) error = CombinationProblem(line);
    if (!error.isEmpty()) return std::nullopt;
    return line;
}

// The embedded data of a launcher build: one that carries an image pack.
std::optional<EmbeddedData> OpenLauncher(const QString& path, QString* error) {
    EmbeddedData data = EmbeddedData::Open(path);
    // A file that cannot be read keeps its own error text. Every other status but Ok, and a
    // readable file without a pack entry, gets the same "not a launcher build" answer.
    if (data.GetStatus() == EmbeddedData::Status::Unreadable) {
        *error = path + ": " + data.Error();
        return std::nullopt;
    }
    if (data.GetStatus() != EmbeddedData::Status::Ok || !data.Find(kPackEntry)) {
        *error = path + ": not a launcher build (no embedded image pack)";
        return std::nullopt;
    }
    return data;
}

// Collects the whole output in text and prints it once at the end, so a build with damaged keys
// ends in a failure with nothing on stdout.
int Show(const tools::ToolReport& report, const QString& path) {
    QString error;
    const std::optional<EmbeddedData> data = OpenLauncher(path, &error);
    if (!data) return report.Failure(error);
    // Stays an optional, because BrandedManifestKeys below takes it as it was read; only the
    // decoding replaces a missing entry with an empty one.
    const std::optional<QByteArray> block = data->Read(valdmoor::kSettingsEntryName);
    const valdmoor::SettingsStrings strings = valdmoor::DecodeSettingsBlock(block.value_or(""));
    const QString version = QString::fromUtf8(data->Read(kVersionEntry).value_or("")).trimmed();
    // All four values go into one arg call, which replaces the markers in a single pass. With
    // chained calls, a "%20" inside an address could be taken for a marker by the next call.
    QString text = QStringLiteral("news: %1\nbase: %2\nrun: %3\nversion: %4\n")
                       .arg(strings.newsUrl, strings.baseUrl, strings.runCustom, version);
    for (const QString& mirror :
         valdmoor::DecodeMirrorList(data->Read(valdmoor::kMirrorsEntryName).value_or("")))
        text += QStringLiteral("mirror: ") + mirror + '\n';
    // No value means damaged keys; an empty list means a build that carries none, and then no key
    // line is printed.
    const auto keys =
        valdmoor::BrandedManifestKeys(block, data->Read(valdmoor::kManifestKeysEntryName));
    if (!keys) return report.Failure(path + ": its keys are damaged");
    // Names by position, in the order ReadKeys gathers the keys: the current one, then the next. A
    // third kind of key would need a third name here.
    const QString names[] = {QStringLiteral("key"), QStringLiteral("next key")};
    for (std::size_t i = 0; i < keys->size(); ++i)
        text += names[i] + QStringLiteral(": ") + tools::PublicKeyText((*keys)[i]) + '\n';
    // Only the exact content Brand writes counts. A missing entry compares unequal, so it prints
    // nothing.
    if (data->Read(valdmoor::kNewsWithoutSandboxEntryName) == QByteArray("1"))
        text += QStringLiteral("news without sandbox: allowed\n");
    // Here the entry's presence decides, whatever it contains.
    if (data->Find(valdmoor::kLanguageButtonsEntryName) != nullptr)
        text += QStringLiteral("languages: buttons\n");
    std::fputs(text.toUtf8().constData(), stdout);
    return tools::kExitOk;
}

// The keys of --key and --next-key, in that order; a file that holds no key is a usage error.
std::optional<std::vector<valdmoor::Ed25519PublicKey>> ReadKeys(const CommandLine& line,
                                                                QString* error) {
    // Stays empty when neither option was given. That is a success, which Brand reads as "keep the
    // build's keys"; nullopt is left for a file that gave no key.
    std::vector<valdmoor::Ed25519PublicKey> keys;
    for (const std::optional<QString>& file : {line.key, line.nextKey}) {
        if (!file) continue;
        const std::optional<valdmoor::Ed25519PublicKey> key =
            tools::ReadPublicKeyFile(*file, error);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

// The pack's bytes and the ids of its entries.
std::optional<QByteArray> ReadPack(const QString& path, std::vector<std::int32_t>* ids,
                                   QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return std::nullopt;
    }
    const QByteArray pack = file.readAll();
    // A pack the launcher would refuse would end it silently at every start, and one whose
    // entries are no pictures would leave its window without them.
    const valdmoor::PngPackCheck check = valdmoor::CheckPngPack(pack);
    if (!check.problem.isEmpty()) {
        *error = path + ": " + check.problem;
        return std::nullopt;
    }
    // An empty problem is taken to mean that entries is set, so this has to stay behind the test
    // above. The ids are appended, so the caller passes an empty vector.
    for (const valdmoor::CheckedEntry& entry : *check.entries) ids->push_back(entry.entry.Id);
    return pack;
}

// Checks and reads first and writes last: Save is the only call that gets LAUNCHER_OUT, so each
// earlier return leaves that file as it was.
int Brand(const tools::ToolReport& report, const CommandLine& line) {
    // CombinationProblem has refused a branding without these three options or with the wrong
    // number of files, so neither the optionals nor the two indexes below are tested again.
    const valdmoor::SettingsStrings strings{*line.news, *line.base, *line.run};
    // The parser judged each value alone, but the limit is on their sum: strings of 40, 30 and 20
    // code units pass one by one, yet their 90 exceed the 83 they share.
    const QString tooLong = quillmark::BlockSizeProblem(strings);
    if (!tooLong.isEmpty()) return report.UsageError(tooLong);
    const QString& in = line.files[0];
    const QString& out = line.files[1];

    QString error;
    // Read before the launcher, so a bad key file is reported as a usage error even when
    // LAUNCHER_IN is unusable too.
    const std::optional<std::vector<valdmoor::Ed25519PublicKey>> keys = ReadKeys(line, &error);
    if (!keys) return report.UsageError(error);
    const std::optional<EmbeddedData> input = OpenLauncher(in, &error);
    if (!input) return report.Failure(error);
    // Without --key a build keeps its keys, which must read: a copy must not lose them.
    std::optional<std::vector<valdmoor::Ed25519PublicKey>> carried = *keys;
    // Given keys replace the build's list as a whole: --key alone drops a next key the build
    // carried. The old keys are not read in that case, so damaged ones do not stop a branding that
    // brings new ones.
    if (keys->empty())
        carried = valdmoor::BrandedManifestKeys(input->Read(valdmoor::kSettingsEntryName),
                                                input->Read(valdmoor::kManifestKeysEntryName));
    if (!carried) return report.Failure(in + ": its keys are damaged");
    // input serves for checking and reading; the writer loads the file itself as the base of the
    // copy, so entries not touched below, such as the version, are carried over.
    valdmoor::EmbeddedDataWriter writer;
    if (!writer.Load(in)) return report.Failure(writer.Error());
    if (line.pack) {
        std::vector<std::int32_t> ids;
        const std::optional<QByteArray> pack = ReadPack(*line.pack, &ids, &error);
        if (!pack) return report.Failure(error);
        // An intact pack can still lack pictures the launcher needs. That counts as a wrong value
        // for --pack, while a pack that cannot be read or fails its check is a failure.
        const QString lacking = quillmark::PackIdsProblem(ids);
        if (!lacking.isEmpty())
            return report.UsageError(QStringLiteral("--pack ") + *line.pack + ' ' + lacking);
        writer.Set(kPackEntry, *pack);
    }
    // Decided anew at each branding: without the option the entry is removed, unlike mirrors, keys
    // and language buttons, which stay.
    if (line.newsWithoutSandbox)
        writer.Set(valdmoor::kNewsWithoutSandboxEntryName, QByteArrayLiteral("1"));
    else
        writer.Remove(valdmoor::kNewsWithoutSandboxEntryName);
    // The dereference relies on BlockSizeProblem having accepted these same strings above.
    QByteArray settings = *valdmoor::EncodeSettingsBlock(strings);
    // Kept keys pass through here as well as new ones, because the settings block was just built
    // afresh and has no key record yet. Record and entry come from the same bytes and must be
    // written together, since BrandedManifestKeys reads both.
    if (!carried->empty()) {
        const QByteArray entry = valdmoor::EncodeManifestKeys(*carried);
        writer.Set(valdmoor::kManifestKeysEntryName, entry);
        settings += valdmoor::ManifestKeysRecord(entry);
    }
    writer.Set(valdmoor::kSettingsEntryName, settings);
    // Set but never removed here, so a build that has the buttons keeps them when branded again
    // without the option.
    if (line.languages) writer.Set(valdmoor::kLanguageButtonsEntryName, QByteArray("1"));
    // Without --mirror the build keeps its mirrors, as it keeps its keys.
    if (!line.mirrors.isEmpty())
        writer.Set(valdmoor::kMirrorsEntryName, valdmoor::EncodeMirrorList(line.mirrors));
    if (!writer.Save(out)) return report.Failure(writer.Error());
    return tools::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const tools::ToolReport report(QStringLiteral("quillmark"), kUsage, kHelp);
    QString error;
    // The first argument is the program's own name, which the parser must not count as a file.
    const std::optional<CommandLine> line = ReadCommandLine(app.arguments().mid(1), error);
    if (!line) return report.UsageError(error);
    // Help and version come before the other modes because their command lines skipped the
    // combination test: files may be empty here, and Show and Brand index into it. When both are
    // given, help wins.
    if (line->help) return report.Help();
    if (line->version) return report.Version();
    if (line->show) return Show(report, line->files[0]);
    return Brand(report, *line);
}
