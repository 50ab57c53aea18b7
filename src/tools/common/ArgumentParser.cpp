/*
 * Turns each registered option into a closure that writes to the caller's variable, then walks the
 * arguments once. The registering calls append to options_ and return the parser, so they chain.
 * Parse builds on ParsePositions, which hands each option to Read and collects the indexes of the
 * other arguments. Registration must come first, since a name not yet in the list is refused as
 * unknown.
 */
#include "tools/common/ArgumentParser.h"

namespace valdmoor::tools {

ArgumentParser& ArgumentParser::Flag(const QStringList& names, bool* target) {
    options_.push_back({names, false, [target](const QString&) { *target = true; }, {}});
    return *this;
}

ArgumentParser& ArgumentParser::Value(const QString& name, QString* target, Check check) {
    options_.push_back(
        {{name}, true, [target](const QString& value) { *target = value; }, std::move(check)});
    return *this;
}

ArgumentParser& ArgumentParser::Value(const QString& name, std::optional<QString>* target,
                                      Check check) {
    options_.push_back(
        {{name}, true, [target](const QString& value) { *target = value; }, std::move(check)});
    return *this;
}

ArgumentParser& ArgumentParser::Values(const QString& name, QStringList* target, Check check) {
    options_.push_back({{name},
                        true,
                        [target](const QString& value) { target->append(value); },
                        std::move(check)});
    return *this;
}

const ArgumentParser::Option* ArgumentParser::Find(const QString& name) const {
    // The search runs in order of registration, so if two options share a name, the earlier one
    // answers to it.
    for (const Option& option : options_) {
        if (option.names.contains(name)) return &option;
    }
    return nullptr;
}

// Reads the option at args[i] (and its value), moving i past what it used.
bool ArgumentParser::Read(const QStringList& args, qsizetype& i, QString& error) const {
    const QString& arg = args[i];
    // Only the first "=" splits: "--dir=a=b" gives the name "--dir" and the value "a=b".
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? arg : arg.left(eq);
    const Option* option = Find(name);
    if (option == nullptr) {
        error = QStringLiteral("unknown option %1").arg(name);
        return false;
    }
    QString value;
    if (!option->takesValue) {
        if (eq >= 0) {
            error = QStringLiteral("%1 takes no value").arg(name);
            return false;
        }
    } else if (eq >= 0) {
        // "--dir=" gives an empty value here and does not reach for the next argument.
        value = arg.mid(eq + 1);
    } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--dir --fast" sets "--fast" as the
        // value. Advancing i keeps the caller's loop from reading it again.
        value = args[++i];
    } else {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    // The check runs before apply, so a refused value never reaches the target. Flags are
    // registered with an empty check and skip this.
    if (option->check) {
        const QString problem = option->check(value);
        if (!problem.isEmpty()) {
            error = name + QLatin1Char(' ') + problem;
            return false;
        }
    }
    option->apply(value);
    return true;
}

std::optional<std::vector<qsizetype>> ArgumentParser::ParsePositions(const QStringList& args,
                                                                     QString& error) const {
    std::vector<qsizetype> positions;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The first "--" looks like an option and so falls through to the next branch; a later one
        // is positional because optionsEnded is tested first.
        if (optionsEnded || !LooksLikeOption(arg)) {
            positions.push_back(i);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!Read(args, i, error)) {
            return std::nullopt;
        }
    }
    return positions;
}

std::optional<QStringList> ArgumentParser::Parse(const QStringList& args, QString& error) const {
    const std::optional<std::vector<qsizetype>> positions = ParsePositions(args, error);
    if (!positions) return std::nullopt;
    QStringList positional;
    for (qsizetype at : *positions) positional << args[at];
    return positional;
}

bool LooksLikeOption(const QString& arg) {
    // The size test guards arg[1], and leaves a lone "-" positional.
    return arg.startsWith(QLatin1String("--")) ||
           (arg.size() >= 2 && arg[0] == QLatin1Char('-') && arg[1].isLetter());
}

QString PositionalProblem(const QStringList& positional, const QStringList& names) {
    // The count doubles as an index: with two names and one argument, names[1] is the first one
    // missing.
    if (positional.size() < names.size())
        return QStringLiteral("%1 is missing").arg(names[positional.size()]);
    if (positional.size() > names.size())
        return QStringLiteral("unexpected argument \"%1\"").arg(positional[names.size()]);
    return {};
}

}  // namespace valdmoor::tools
