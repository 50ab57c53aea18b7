/*
 * Converts between the XML manifest and the publisher's structures. Reading goes through
 * ReadEntry, which normalizes separators and the case of digests, and gathers the entries in a map
 * by path along with the newest timestamp. Writing sorts pointers to the entries, builds a pugixml
 * document and saves it into a string. Paths have "/" in memory and "\\" in the XML, and both
 * directions must keep to that, or lookups by path would miss.
 */
#include "tools/publish/PublishedManifest.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <pugixml.hpp>
#include <sstream>

#include "tools/publish/PublishError.h"
#include "tools/publish/Timestamps.h"

namespace valdmoor::publish {
namespace {

std::string SlashPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ManifestPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Changes ASCII letters only, whatever the locale.
std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

PublishedFile ReadEntry(const pugi::xml_node& node, const std::filesystem::path& file) {
    PublishedFile entry;
    entry.path = SlashPath(node.attribute("path").value());
    // pugixml gives an empty string for a missing attribute, so none of these reads needs a check.
    // Digests are lowered because they are compared as text, as PatchMaker does with sha256.
    entry.hash = LowerCase(std::string(node.attribute("hash").value()).substr(0, 32));
    entry.sha256 = LowerCase(node.attribute("sha256").value());
    // A value of any other length counts as absent.
    if (entry.sha256.size() != 64) entry.sha256.clear();
    entry.size = node.attribute("size").as_llong(0);
    entry.critical = std::string(node.name()) == "critical";
    entry.once = !node.attribute("once").empty();
    // The default of -1 keeps a missing attribute apart from an empty file's 0; ManifestXml leaves
    // out negative values.
    entry.installedSize = node.attribute("installed-size").as_llong(-1);
    entry.chunks = node.attribute("chunks").value();
    entry.chunk = node.attribute("chunk").value();
    entry.patches = node.attribute("patches").value();
    // A missing timestamp leaves 0, while one that is present but unreadable stops the publish.
    if (pugi::xml_attribute ts = node.attribute("timestamp")) {
        auto bits = ParseTimestampHex(ts.value());
        if (!bits)
            throw PublishError(file.string() + ": unreadable timestamp \"" + ts.value() + "\"");
        entry.timestamp = *bits;
    }
    return entry;
}

// The entries in the order the launcher keeps them: by "\\" path, letter case ignored as Qt
// ignores it. A launcher that finds a list in that order has nothing to sort.
std::vector<const PublishedFile*> InLauncherOrder(const std::vector<PublishedFile>& files) {
    std::vector<QString> keys;
    keys.reserve(files.size());
    // The keys need the manifest's separator because it changes the order: "\\" sorts after
    // digits, so "a0" comes before "a\\b", whereas "/" would put "a/b" first.
    for (const PublishedFile& f : files)
        keys.push_back(QString::fromStdString(ManifestPath(f.path)));
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorts indexes, so keys and files stay in step without being moved: b, A, a gives 1, 2, 0.
    // Being stable, it keeps paths that differ only in case in their given order.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        return QString::compare(keys[a], keys[b], Qt::CaseInsensitive) < 0;
    });
    std::vector<const PublishedFile*> ordered;
    ordered.reserve(files.size());
    // These pointers hold only while files is neither resized nor destroyed.
    for (const std::size_t i : order) ordered.push_back(&files[i]);
    return ordered;
}

void NoteNewest(std::optional<double>& newest, std::uint64_t bits) {
    double value = BitsToDouble(bits);
    // A NaN taken as the first value would stay for good, since no number compares greater than
    // it.
    if (std::isnan(value)) return;
    if (!newest || value > *newest) newest = value;
}

}  // namespace

OldManifest ReadOldManifest(const std::filesystem::path& file) {
    OldManifest old;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return old;
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_file(file.c_str());
    if (!parsed)
        throw PublishError("cannot read the old " + file.string() + ": " + parsed.description() +
                           " (remove it to publish afresh)");
    old.serial = document.document_element().attribute("serial").as_ullong(0);
    old.dictionary = document.document_element().attribute("dictionary").as_string();
    pugi::xml_node node = document.document_element().first_child();
    // self is recognized only as the first child, which is where ManifestXml puts it. Its
    // timestamp is zeroed and does not take part in newest.
    if (node && std::string(node.name()) == "self") {
        PublishedFile self = ReadEntry(node, file);
        self.timestamp = 0;
        self.self = true;
        old.byPath.emplace(self.path, self);
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        PublishedFile entry = ReadEntry(node, file);
        // Without this check a missing timestamp would count as 0.0 and could become the newest.
        if (node.attribute("timestamp")) NoteNewest(old.newest, entry.timestamp);
        // emplace keeps the first entry for a path, so a later duplicate, or one with the path of
        // self, does not replace it.
        old.byPath.emplace(entry.path, entry);
    }
    return old;
}

namespace {

struct StringWriter : pugi::xml_writer {
    std::string text;
    // pugixml may deliver the document in several pieces, so each is appended.
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::string ManifestXml(const PublishedManifest& manifest) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node files = document.append_child("files");
    if (manifest.serial)
        files.append_attribute("serial") = static_cast<unsigned long long>(*manifest.serial);
    if (!manifest.published.empty())
        files.append_attribute("published") = manifest.published.c_str();
    if (!manifest.dictionary.empty())
        files.append_attribute("dictionary") = manifest.dictionary.c_str();
    if (manifest.self) {
        pugi::xml_node self = files.append_child("self");
        // pugixml copies the text it is assigned, so the temporary string may die at the end of
        // the statement.
        self.append_attribute("path") = ManifestPath(manifest.self->path).c_str();
        self.append_attribute("hash") = manifest.self->hash.c_str();
        self.append_attribute("size") = static_cast<long long>(manifest.self->size);
        if (!manifest.self->sha256.empty())
            self.append_attribute("sha256") = manifest.self->sha256.c_str();
    }
    for (const PublishedFile* entry : InLauncherOrder(manifest.files)) {
        const PublishedFile& f = *entry;
        pugi::xml_node node = files.append_child(f.critical ? "critical" : "normal");
        node.append_attribute("path") = ManifestPath(f.path).c_str();
        node.append_attribute("hash") = f.hash.c_str();
        node.append_attribute("size") = static_cast<long long>(f.size);
        node.append_attribute("timestamp") = TimestampHex(f.timestamp).c_str();
        if (!f.sha256.empty()) node.append_attribute("sha256") = f.sha256.c_str();
        if (f.once) node.append_attribute("once") = "1";
        if (f.executable) node.append_attribute("executable") = "1";
        // Zero is written, so an empty file still states its size.
        if (f.installedSize >= 0)
            node.append_attribute("installed-size") = static_cast<long long>(f.installedSize);
        if (!f.chunks.empty()) node.append_attribute("chunks") = f.chunks.c_str();
        if (!f.chunk.empty()) node.append_attribute("chunk") = f.chunk.c_str();
        if (!f.patches.empty()) node.append_attribute("patches") = f.patches.c_str();
    }
    StringWriter writer;
    document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.text;
}

}  // namespace valdmoor::publish
