/*
 * Walks the source folder and returns its regular files sorted by relative path, or throws one
 * PublishError that lists the name problems found. ListSourceTree puts each file's name through
 * NameProblem, then has CheckCollisions compare the accepted names with one another; both add to
 * the same list, so a publisher can mend them in one go. IsSafeRelative is no part of the walk: it
 * judges paths from elsewhere, such as an old manifest, before they are joined to a folder.
 */
#include "tools/publish/SourceTree.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;

namespace {

// The launcher keeps paths up to 4,095 UTF-8 bytes in its batch list (with ".bz2").
constexpr std::size_t kMaxListName = 4095;

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

std::optional<std::string> NameProblem(const std::string& relative) {
    // Stateless makes a sequence cut off at the end of the name an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArray::fromStdString(relative));
    if (decoder.hasError()) return "is not valid UTF-8";
    for (char32_t c : text.toStdU32String()) {
        if (c == U'\\') return "contains \"\\\", the manifest's folder separator";
        if (c == U'*') return "contains \"*\", the batch list's separator";
        if (IsControl(c)) return "contains a control character";
    }
    // Counted in bytes with the 4 of ".bz2": 4091 passes, 4092 does not.
    if (relative.size() + 4 > kMaxListName) return "is too long for the launcher";
    return std::nullopt;
}

bool IsSafeRelative(const std::string& slashPath) {
    if (slashPath.empty() || slashPath.front() == '/' || slashPath.find('\0') != std::string::npos)
        return false;
    if (slashPath.size() >= 2 && slashPath[1] == ':') return false;
    // getline yields no empty part after a final separator, so "a/" would pass as "a"; with the
    // added "/" it becomes "a//", whose empty second part is refused.
    std::istringstream parts(slashPath + "/");
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

namespace {

void Warn(const std::string& text) {
    std::fprintf(stderr, "warning: %s\n", text.c_str());
}

std::string Printable(const std::string& name) {
    std::string out;
    // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged; as negative chars they would
    // count as below 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Names equal but for case, and a published file "x.bz2" that is also a folder "x.bz2/".
void CheckCollisions(const std::vector<SourceFile>& files, std::vector<std::string>& problems) {
    std::map<QString, const std::string*> folded;
    std::set<std::string> folders;
    for (const SourceFile& f : files) {
        QString key = QString::fromStdString(f.relative).toCaseFolded();
        // emplace keeps the first name for a folded key, so at->second is the earlier of the two.
        auto [at, fresh] = folded.emplace(key, &f.relative);
        if (!fresh)
            problems.push_back("\"" + f.relative + "\" differs from \"" + *at->second +
                               "\" only in letter case");
        // Collects each parent folder: "a/b/c" gives "a" and "a/b".
        for (size_t slash = f.relative.find('/'); slash != std::string::npos;
             slash = f.relative.find('/', slash + 1))
            folders.insert(f.relative.substr(0, slash));
    }
    // A second pass, since the folders of all files must be known first: "x" is served as "x.bz2",
    // which "x.bz2/y" needs as a folder.
    for (const SourceFile& f : files)
        if (folders.count(f.relative + ".bz2"))
            problems.push_back("\"" + f.relative + ".bz2\" would be both a file and a folder");
}

}  // namespace

std::vector<SourceFile> ListSourceTree(const fs::path& root) {
    std::vector<SourceFile> files;
    std::vector<std::string> problems;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::string relative = entry.path().lexically_relative(root).generic_string();
        std::error_code statError;
        // status follows links: a link to a regular file is listed like a file, a dangling one is
        // skipped with a warning.
        fs::file_status status = entry.status(statError);
        if (fs::is_directory(status)) {
            if (entry.is_symlink()) Warn("skipped linked folder " + Printable(relative));
            continue;
        }
        if (!fs::is_regular_file(status)) {
            Warn("skipped " + Printable(relative) + " (not a regular file)");
            continue;
        }
        if (auto problem = NameProblem(relative)) {
            problems.push_back("\"" + Printable(relative) + "\" " + *problem);
            continue;
        }
        files.push_back({relative, entry.path()});
    }
    // A walk that broke off ends the loop too, and must not pass for a complete list.
    if (error) throw PublishError("cannot read " + root.string() + ": " + error.message());
    // Directory order is unspecified; sorting gives the same list and messages on every run.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
    CheckCollisions(files, problems);
    if (!problems.empty()) {
        std::string text = "these names cannot be published:";
        for (const std::string& p : problems) text += "\n  " + p;
        throw PublishError(text);
    }
    return files;
}

}  // namespace valdmoor::publish
