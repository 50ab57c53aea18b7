/*
 * Decides whether a shell-style pattern covers a whole relative path. Both texts are first turned
 * into UTF-32, so that one element is one code point. A recursive matcher then eats pattern and
 * path from the left in step; at a star it tries the rest of the pattern against each tail the
 * star may leave. No state is kept between calls.
 */
#include "tools/publish/Glob.h"

#include <string>

namespace valdmoor::publish {
namespace {

using Text = std::u32string_view;

// Matches a "[...]" set at pattern[0]; sets `length` to the set's length in the pattern, or 0
// when the "[" opens no complete set (it then stands for itself).
bool MatchSet(Text pattern, char32_t c, size_t& length) {
    size_t i = 1;
    bool negate = i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^');
    if (negate) ++i;
    bool found = false;
    bool first = true;
    // A "]" right after the opening or the negation is a member, so "[]a]" holds "]" and "a".
    while (i < pattern.size() && (first || pattern[i] != U']')) {
        first = false;
        char32_t low = pattern[i];
        if (low == U'\\' && i + 1 < pattern.size()) low = pattern[++i];
        char32_t high = low;
        // A "-" just before the closing "]" is a plain member. For "[a-c]" i goes from 1 to 3
        // here, then to 4, and the length becomes 5.
        if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
            high = pattern[i + 2];
            i += 2;
        }
        if (low <= c && c <= high) found = true;
        ++i;
    }
    if (i >= pattern.size()) {
        length = 0;
        return false;
    }
    length = i + 1;
    // A "/" is refused even by a negated set or by a range that spans it, such as "[+-9]".
    return found != negate && c != U'/';
}

bool Match(Text p, Text s) {
    while (!p.empty()) {
        if (p.substr(0, 2) == U"**") {
            Text rest = p.substr(2);
            // "**/" may also stand for no folder at all.
            if (!rest.empty() && rest[0] == U'/' && Match(rest.substr(1), s)) return true;
            for (size_t i = 0; i <= s.size(); ++i)
                if (Match(rest, s.substr(i))) return true;
            return false;
        }
        if (p[0] == U'*') {
            Text rest = p.substr(1);
            for (size_t i = 0; i <= s.size(); ++i) {
                if (Match(rest, s.substr(i))) return true;
                if (i < s.size() && s[i] == U'/') break;
            }
            return false;
        }
        if (s.empty()) return false;
        if (p[0] == U'?') {
            if (s[0] == U'/') return false;
            p.remove_prefix(1);
        } else if (p[0] == U'[') {
            size_t length = 0;
            bool in = MatchSet(p, s[0], length);
            // An unclosed "[" uses up one pattern character, itself.
            if (length == 0) {
                if (s[0] != U'[') return false;
                length = 1;
            } else if (!in) {
                return false;
            }
            p.remove_prefix(length);
        } else {
            char32_t want = p[0];
            if (want == U'\\' && p.size() > 1) {
                want = p[1];
                p.remove_prefix(1);
            }
            if (s[0] != want) return false;
            p.remove_prefix(1);
        }
        s.remove_prefix(1);
    }
    return s.empty();
}

}  // namespace

bool GlobMatch(const QString& pattern, const QString& path) {
    std::u32string p = pattern.toStdU32String();
    std::u32string s = path.toStdU32String();
    return Match(p, s);
}

}  // namespace valdmoor::publish
