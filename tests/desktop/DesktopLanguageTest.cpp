/*
 * Checks DesktopLanguage() against a table of locale settings: each row sets or unsets three
 * variables, then compares the answer, a lower-case language code without country, encoding or
 * modifier.
 */
#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "desktop/DesktopLanguage.h"

namespace valdmoor::test {
namespace {

// LC_ALL before LC_MESSAGES before LANG, the first that is set and not empty.
TEST(DesktopLanguage, IsTheLanguagePartOfTheFirstLocaleSettingThatIsSet) {
    // A null setting leaves the variable unset, which is a different case from an empty string; an
    // empty language means none is expected.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ar_EG.UTF-8", "ar"},
        {nullptr, "ar_SA", "en_US.UTF-8", "ar"},
        {"en_GB.UTF-8", "ar_EG.UTF-8", "ar_EG.UTF-8", "en"},
        {"", nullptr, "ar", "ar"},  // an empty one counts as not set
        {nullptr, nullptr, "AR_eg@latin", "ar"},
        {nullptr, nullptr, "arn_CL.UTF-8", "arn"},  // Mapudungun, not Arabic
        {nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Made anew for each row, and the loop below touches all three variables, so no earlier
        // row or outside value decides the answer.
        ScopedEnvironment environment;
        const std::pair<const char*, const char*> settings[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : settings) {
            if (value == nullptr)
                environment.Unset(name);
            else
                environment.Set(name, value);
        }
        EXPECT_EQ(DesktopLanguage(), QString::fromLatin1(c.language))
            << (c.lang ? c.lang : "-") << " " << (c.lcMessages ? c.lcMessages : "-");
    }
}

}  // namespace
}  // namespace valdmoor::test
