// The command-line reader shared by the tools, on its own: what is an option, where values
// come from, and how each refusal names the argument.

#include <gtest/gtest.h>

#include "tools/common/ArgumentParser.h"

namespace valdmoor::tools {
namespace {

struct Parsed {
    bool flag = false;
    QString value;
    std::optional<QString> maybe;
    QStringList many;
    QStringList positional;
    QString error;
};

Parsed Parse(const QStringList& args) {
    Parsed p;
    ArgumentParser parser;
    parser.Flag({"-f", "--flag"}, &p.flag)
        .Value(
            "--value", &p.value,
            [](const QString& v) { return v == "bad" ? QString("takes no \"bad\"") : QString(); })
        .Value("--maybe", &p.maybe)
        .Values("--many", &p.many);
    const std::optional<QStringList> positional = parser.Parse(args, p.error);
    if (positional) p.positional = *positional;
    return p;
}

TEST(ArgumentParser, ReadsOptionsValuesAndPositionalArguments) {
    const Parsed p = Parse({"a", "--value", "v1", "-f", "--value=v=2", "--many", "x", "-",
                            "--many=", "-1=img.png", "--", "--flag", "-f"});
    EXPECT_EQ(p.error, "");
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(p.value, "v=2");  // the last one wins, split at the first "="
    EXPECT_EQ(p.many, QStringList({"x", ""}));
    EXPECT_FALSE(p.maybe.has_value());
    // "-" and "-1=..." are not options; after "--" nothing is.
    EXPECT_EQ(p.positional, QStringList({"a", "-", "-1=img.png", "--flag", "-f"}));

    EXPECT_EQ(Parse({"--maybe="}).maybe, QString(""));        // given, and empty
    EXPECT_EQ(Parse({"--value", "--flag"}).value, "--flag");  // a value may look like an option
}

TEST(ArgumentParser, EachRefusalNamesTheArgument) {
    const std::pair<QStringList, const char*> cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--flagged"}, "unknown option --flagged"},
        {{"a", "--value"}, "--value needs a value"},
        {{"--flag=yes"}, "--flag takes no value"},
        {{"--value", "bad"}, "--value takes no \"bad\""},
        {{"--value=bad"}, "--value takes no \"bad\""},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(Parse(args).error, error) << qPrintable(args.join(' '));
    }
}

TEST(ArgumentParser, PositionalProblemNamesTheFirstMissingOrExtraArgument) {
    const QStringList names{"IN", "OUT"};
    EXPECT_EQ(PositionalProblem({}, names), "IN is missing");
    EXPECT_EQ(PositionalProblem({"a"}, names), "OUT is missing");
    EXPECT_EQ(PositionalProblem({"a", "b"}, names), "");
    EXPECT_EQ(PositionalProblem({"a", "b", "c", "d"}, names), "unexpected argument \"c\"");
}

}  // namespace
}  // namespace valdmoor::tools
