// One --json event line: whatever a path or a server's text holds, the line is one line of
// valid JSON that reads back as the same text, and nothing in it can drive a terminal.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tools/update/JsonSink.h"

namespace valdmoor {
namespace {

TEST(JsonEventLine, AnyTextReadsBackWholeAndStaysOffTheTerminal) {
    const QString texts[] = {
        QStringLiteral("plain/path.dat"),
        QStringLiteral("line\nfeed, tab\t, quote \" and backslash \\"),
        QStringLiteral("\x1b]0;title\x07\x1b[2J\r"),
        QString(QChar(0x7f)) + QChar(0x9b) + QStringLiteral("31m") + QChar(0x85),
        QStringLiteral("Żółw/ścieżka ąę 😀.txt"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray line = JsonEventLine(QStringLiteral("status"), {{"text", text}});
        EXPECT_FALSE(line.contains('\n'));
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 && u != 0x7f) << "byte " << int(u);
        }
        // C1 controls would be C2 80 .. C2 9F in UTF-8.
        for (qsizetype i = 0; i + 1 < line.size(); ++i) {
            EXPECT_FALSE(static_cast<unsigned char>(line[i]) == 0xc2 &&
                         static_cast<unsigned char>(line[i + 1]) < 0xa0);
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(document.object().value("event").toString(), QStringLiteral("status"));
        EXPECT_EQ(document.object().value("text").toString(), text);
    }
}

}  // namespace
}  // namespace valdmoor
