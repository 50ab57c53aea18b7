#pragma once
// The command line of valdmoor-update:
//   valdmoor-update [--dir DIR] [--run-custom PATH] [--full-check] [--launcher FILE]
//                   [--lang en|ar] [--ca-file FILE] [--stall-timeout SECONDS] [--key PUB]...
//                   [--mirror URL]... [--dry-run] [--json] BASE_URL
// Each option with a value takes it as the next argument or after "=" ("--dir=DIR").

#include <QString>
#include <QStringList>

#include "engine/display/StringTable.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

struct Options {
    QString dir = QStringLiteral(".");
    QString runCustom;
    bool fullCheck = false;
    QString launcher;                    // empty: the self entry is left alone
    int languageOffset = kEnglishTexts;  // string-table offset: kEnglishTexts or kArabicTexts
    QString caFile;
    int stallSeconds = kDefaultStallSeconds;  // a transfer that moves no byte this long ends
    QStringList keys;     // public key files: manifests must be signed with one of them
    QStringList mirrors;  // addresses serving the same tree, tried after the base address
    bool dryRun = false;  // check and plan, print what would be fetched, write nothing
    bool json = false;    // one JSON event per line on stdout instead of the texts
    QString baseUrl;
    bool help = false;     // --help: print the usage and stop
    bool version = false;  // --version: print the version and stop
};

// Reads args (without the program name). On a usage error returns false and sets error to a
// one-line description; the base address itself is not judged here (the engine does that).
bool ParseOptions(const QStringList& args, Options& options, QString& error);

// The usage text, ending with a line feed.
QString UsageText();
// What --help prints: the usage, the options, the outputs and the exit statuses.
QString HelpText();

}  // namespace valdmoor
