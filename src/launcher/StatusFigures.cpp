/*
 * Rewrites a figures line for Arabic by plain substitution, table words first and then single
 * characters; for any other language value the text passes through unchanged.
 */
#include "launcher/StatusFigures.h"

#include <array>
#include <utility>

#include "engine/display/StringTable.h"

namespace valdmoor {

namespace {

// Longest first, so that "MB/s" is not taken for "MB" and "/s".
constexpr std::array<std::pair<const char*, const char*>, 12> kArabicWords{{
    {"KB/s", "كيلوبايت/ث"},
    {"MB/s", "ميغابايت/ث"},
    {"B/s", "بايت/ث"},
    {" min left", " دقيقة متبقية"},
    {" s left", " ثانية متبقية"},
    {" h ", " ساعة "},
    {" of ", " من "},
    {"GB", "غيغابايت"},
    {"MB", "ميغابايت"},
    {"KB", "كيلوبايت"},
    {", ", "، "},
    {"%", "٪"},
}};

QString InArabic(const QString& text) {
    QString arabic = text;
    // Each pass works on the previous result, so an entry must precede any shorter one it
    // contains: "B/s" replaced first would strand the K of "KB/s".
    for (const auto& [english, words] : kArabicWords)
        arabic.replace(QString::fromUtf8(english), QString::fromUtf8(words));
    for (QChar& c : arabic) {
        // The target digits are contiguous, so '7' becomes 0x0660 + 7 = 0x0667.
        if (c >= u'0' && c <= u'9') c = QChar(char16_t(0x0660 + (c.unicode() - u'0')));
        // Changes every full stop, not just one between digits.
        if (c == u'.') c = QChar(char16_t(0x066B));  // the Arabic decimal separator
    }
    return arabic;
}

}  // namespace

QString FiguresIn(int language, const QString& text) {
    return language == kArabicTexts ? InArabic(text) : text;
}

}  // namespace valdmoor
