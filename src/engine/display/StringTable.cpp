/*
 * Holds the texts of each language and turns ids into them. LanguageTexts collects one language's
 * block through LoadStr and Lookup; WithValue then puts a value into such a text, and ValueOf
 * takes it out again by the same rule for where the value stands.
 */
#include "engine/display/StringTable.h"

#include <array>

namespace valdmoor {

namespace {
// One block per language, in StringId order; index = id - offset.
constexpr std::array<const char*, kTextCount> kEnglish = {
    "Inter|Inter Medium",
    "Checking files, please wait...",
    "Checking ",
    "Could not update files",
    "Downloading ",
    "Extracting ",
    "Download complete, You may start the game",
    "All files are up to date, You may start the game",
    "Downloading updates list",
    "Update Failed",
    "Loading...",
    "File Progress",
    "Total Progress",
    "Login",
    "Password",
    "Remember me",
    "FILE IN USE!\n\nYour game is running or file is being used by a different application. Please "
    "close the game first and try again!",
    "Path is case-sensitive - try to correct it.",
    "Waiting for another update of \"%s\" to end...",
};
// An index has to mean the same text as in kEnglish. An entry too many does not compile, but one
// too few leaves a null pointer at the end, which LoadStr turns into an empty text.
constexpr std::array<const char*, kTextCount> kArabic = {
    "Inter|Inter Medium",
    "فحص الملفات",
    "جاري التحقق %s",
    "لم يتم تحديث الملفات",
    "تحميل %s",
    "إستخراج %s",
    "يمكنك أن تبدأ اللعبة",
    "جميع الملفات محدثة",
    "تحميل قائمة التحديثات",
    "فشل التحديث",
    "جاري التحميل...",
    "حميل",
    "جاري ال",
    "e-فات",
    "تحقق",
    "للعبة",
    "FILE IN USE!\n\nYour game is running or file is being used by a different application. Please "
    "close the game first and try again!",
    "Path is case-sensitive - try to correct it.",
    "بانتظار انتهاء تحديث آخر للمجلد \"%s\"...",
};

const char* Lookup(int id) {
    if (id >= kEnglishTexts && id < kEnglishTexts + kTextCount) return kEnglish[id - kEnglishTexts];
    if (id >= kArabicTexts && id < kArabicTexts + kTextCount) return kArabic[id - kArabicTexts];
    return nullptr;
}

}  // namespace

QString LoadStr(int id) {
    const char* text = Lookup(id);
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

// Stops at the first empty text, so an empty entry would cut the list short, and the id after a
// block must have no text or the list would run on into it.
QStringList LanguageTexts(int offset) {
    QStringList texts;
    for (int id = offset;; ++id) {
        QString text = LoadStr(id);
        if (text.isEmpty()) break;
        texts.append(text);
    }
    return texts;
}

namespace {
const QString kValueMark = QStringLiteral("%s");
}  // namespace

// Without a mark the value goes at the end: "Checking " and "a.dat" give "Checking a.dat". Only
// the first mark is replaced, and a "%s" inside the value stays as it is.
QString WithValue(const QString& entry, const QString& value) {
    const qsizetype mark = entry.indexOf(kValueMark);
    if (mark < 0) return entry + value;
    return entry.left(mark) + value + entry.mid(mark + kValueMark.size());
}

// A caption that does not fit the entry comes back whole. The length test keeps the two ends from
// overlapping: for entry "ab%sba", the caption "aba" passes both end tests but is shorter than the
// four characters they need.
QString ValueOf(const QString& entry, const QString& caption) {
    const qsizetype mark = entry.indexOf(kValueMark);
    const QString before = mark < 0 ? entry : entry.left(mark);
    const QString after = mark < 0 ? QString() : entry.mid(mark + kValueMark.size());
    if (!caption.startsWith(before) || caption.size() < before.size() + after.size() ||
        !caption.endsWith(after))
        return caption;
    return caption.mid(before.size(), caption.size() - before.size() - after.size());
}

}  // namespace valdmoor
