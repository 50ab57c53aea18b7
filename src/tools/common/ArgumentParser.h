#pragma once
// Reads a tool's command line. An argument is an option when it starts with "--", or with "-"
// and a letter ("-h"; "-1=a.png" stays positional); "--" ends the options. An option with a
// value takes it as the next argument or after "=" ("--dir=DIR"); a flag takes none. Every
// other argument is positional, in order.
//
// A refusal is one line that names the argument and says what was wrong with it:
//   unknown option --fast | --dir needs a value | --full-check takes no value |
//   --lang takes en or ar, not "fr" (the option's check said "takes en or ar, not ...")
// The targets the options write to belong to the caller and must outlive Parse. One thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace valdmoor::tools {

class ArgumentParser {
  public:
    // What is wrong with an option's value, said after the option's name ("needs a non-empty
    // value"); an empty text accepts it.
    using Check = std::function<QString(const QString& value)>;

    // A flag, under one or more names ("-h", "--help").
    ArgumentParser& Flag(const QStringList& names, bool* target);
    // An option with a value; the last one given wins.
    ArgumentParser& Value(const QString& name, QString* target, Check check = {});
    // The same, for an option the caller must tell apart from an empty one: left alone when the
    // option is not given.
    ArgumentParser& Value(const QString& name, std::optional<QString>* target, Check check = {});
    // An option that may be repeated; each value is appended.
    ArgumentParser& Values(const QString& name, QStringList* target, Check check = {});

    // The positional arguments, or nullopt with error set to the refusal. Options are applied
    // as they are read, so after a refusal the targets may hold some of them.
    std::optional<QStringList> Parse(const QStringList& args, QString& error) const;
    // The same, giving where in args the positional arguments are, for a caller that keeps the
    // arguments' own bytes (file names need not be UTF-8).
    std::optional<std::vector<qsizetype>> ParsePositions(const QStringList& args,
                                                         QString& error) const;

  private:
    struct Option {
        QStringList names;
        bool takesValue = false;
        std::function<void(const QString& value)> apply;
        Check check;
    };

    std::vector<Option> options_;

    const Option* Find(const QString& name) const;
    bool Read(const QStringList& args, qsizetype& i, QString& error) const;
};

// Whether an argument reads as an option under the rule above.
bool LooksLikeOption(const QString& arg);

// What is wrong with a count of positional arguments, naming the first one missing or the first
// one too many ("LAUNCHER_OUT is missing", "unexpected argument \"extra\""); empty when the
// count matches names.
QString PositionalProblem(const QStringList& positional, const QStringList& names);

}  // namespace valdmoor::tools
