#include "Options.h"

#include "StringTable.h"

namespace valdmoor {

namespace {

enum class Kind { Flag, Value };

struct KnownOption {
    const char* name;
    Kind kind;
};

constexpr KnownOption kOptions[] = {
    {"--dir", Kind::Value},      {"--run-custom", Kind::Value}, {"--full-check", Kind::Flag},
    {"--launcher", Kind::Value}, {"--lang", Kind::Value},       {"--ca-file", Kind::Value},
    {"--help", Kind::Flag},
};

const KnownOption* FindOption(const QString& name) {
    for (const KnownOption& known : kOptions) {
        if (name == QLatin1String(known.name)) return &known;
    }
    return nullptr;
}

bool NeedsNonEmpty(const QString& name) {
    return name == QLatin1String("--dir") || name == QLatin1String("--launcher") ||
           name == QLatin1String("--ca-file");
}

bool Apply(const QString& name, const QString& value, Options& options, QString& error) {
    if (NeedsNonEmpty(name) && value.isEmpty()) {
        error = QStringLiteral("%1 needs a non-empty value").arg(name);
        return false;
    }
    if (name == QLatin1String("--dir")) {
        options.dir = value;
    } else if (name == QLatin1String("--run-custom")) {
        options.runCustom = value;
    } else if (name == QLatin1String("--launcher")) {
        options.launcher = value;
    } else if (name == QLatin1String("--ca-file")) {
        options.caFile = value;
    } else if (name == QLatin1String("--lang")) {
        if (value == QLatin1String("en")) {
            options.languageOffset = kEnglishTexts;
        } else if (value == QLatin1String("ar")) {
            options.languageOffset = kArabicTexts;
        } else {
            error = QStringLiteral("--lang takes en or ar, not \"%1\"").arg(value);
            return false;
        }
    } else if (name == QLatin1String("--full-check")) {
        options.fullCheck = true;
    } else if (name == QLatin1String("--help")) {
        options.help = true;
    }
    return true;
}

}  // namespace

bool ParseOptions(const QStringList& args, Options& options, QString& error) {
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const KnownOption* option = FindOption(name);
        if (option == nullptr) {
            error = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        QString value;
        if (option->kind == Kind::Flag) {
            if (eq >= 0) {
                error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
        } else if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = QStringLiteral("%1 needs a value").arg(name);
            return false;
        }
        if (!Apply(name, value, options, error)) return false;
    }
    if (options.help) return true;
    if (positional.size() != 1) {
        error = positional.isEmpty()
                    ? QStringLiteral("the base address is missing")
                    : QStringLiteral("one base address expected, got %1").arg(positional.size());
        return false;
    }
    options.baseUrl = positional.front();
    return true;
}

QString UsageText() {
    return QStringLiteral(
        "usage: valdmoor-update [--dir DIR] [--run-custom PATH] [--full-check] [--launcher FILE]\n"
        "                       [--lang en|ar] [--ca-file FILE] BASE_URL\n"
        "\n"
        "Brings the game client in DIR up to date from the update service at BASE_URL\n"
        "(which ends with \"/\").\n"
        "\n"
        "  --dir DIR          the client folder (default: the current folder)\n"
        "  --run-custom PATH  the game client's path inside DIR; data.dat lives in its folder\n"
        "  --full-check       hash every file, whatever the stored timestamp\n"
        "  --launcher FILE    the launcher build the manifest's self entry describes; a new\n"
        "                     build replaces FILE (without it the self entry is left alone)\n"
        "  --lang en|ar       language of the texts printed (default en)\n"
        "  --ca-file FILE     an extra CA bundle to trust (the system store is always used)\n"
        "  --help             print this text\n"
        "\n"
        "stdout: each status text; stderr: each message as CAPTION: TEXT, and a progress bar\n"
        "when stderr is a terminal.\n"
        "Exit status: 0 the client is current; 1 usage error or bad base address;\n"
        "2 the update failed.\n");
}

}  // namespace valdmoor
