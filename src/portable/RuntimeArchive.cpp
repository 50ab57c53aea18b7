/*
 * Reads and writes the header in front of the packed runtime. WriteRuntimeHeader builds the index
 * first, because its size goes before it; ReadRuntimeHeader goes through the same fields with a
 * Reader and checks the entries as it meets them. The two must change together, field by field.
 */
#include "portable/RuntimeArchive.h"

#include <algorithm>
#include <set>

namespace valdmoor::portable {

namespace {

// Reads numbers and byte runs from the front on. After the first read past the end it stays failed
// and returns zeros and empty strings, so a caller may read several fields and ask Failed() once.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    T Number() {
        T value = 0;
        if (!Has(sizeof(T))) return 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= T(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += sizeof(T);
        return value;
    }
    std::string Bytes(std::uint64_t n) {
        if (!Has(n)) return {};
        std::string out(bytes_.substr(pos_, n));
        pos_ += n;
        return out;
    }
    bool Failed() const { return failed_; }
    std::size_t Position() const { return pos_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;

    bool Has(std::uint64_t n) {
        // pos_ never exceeds the size, so the subtraction cannot wrap, while pos_ + n could for a
        // huge n.
        if (failed_ || n > bytes_.size() - pos_) failed_ = true;
        return !failed_;
    }
};

template <typename T>
void Put(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

// Whether a folder on path is one of the links: an entry there would be written wherever the
// link points.
bool BeneathALink(const std::string& path, const std::set<std::string>& links) {
    // For "a/b/c" this looks up "a" and "a/b", but not the path itself.
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (links.count(path.substr(0, slash)) != 0) return true;
    return false;
}

}  // namespace

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The <= makes a slash at the end count: "bin/" gives the parts "bin" and "", and the empty
    // one is refused.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return path.find('\0') == std::string_view::npos;
}

std::optional<RuntimeHeader> ReadRuntimeHeader(std::string_view section) {
    Reader reader(section);
    if (reader.Bytes(8) != std::string_view(kRuntimeMagic, 8)) return std::nullopt;
    RuntimeHeader header;
    header.id = reader.Bytes(kRuntimeIdSize);
    const auto indexSize = reader.Number<std::uint64_t>();
    const std::size_t indexStart = reader.Position();
    const auto count = reader.Number<std::uint32_t>();
    std::set<std::string> paths, links;
    // Stopping at the first failed read keeps a huge count in a short section from running on.
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        RuntimeEntry entry;
        entry.kind = EntryKind(reader.Number<std::uint8_t>());
        entry.mode = reader.Number<std::uint32_t>() & 07777;
        entry.path = reader.Bytes(reader.Number<std::uint32_t>());
        entry.size = reader.Number<std::uint64_t>();
        // A path cut short comes back empty and is refused here too. Links are looked up among the
        // entries read so far.
        if (entry.kind > EntryKind::Link || !IsSafeRelativePath(entry.path) ||
            !paths.insert(entry.path).second || BeneathALink(entry.path, links))
            return std::nullopt;
        if (entry.kind == EntryKind::Link) links.insert(entry.path);
        header.entries.push_back(std::move(entry));
    }
    // One folder "bin" makes an index of 4 + 1 + 4 + 4 + 3 + 8 = 24 bytes. It starts at 8 + 16 + 8
    // = 32, so dataOffset becomes 56.
    if (reader.Failed() || reader.Position() - indexStart != indexSize) return std::nullopt;
    header.dataOffset = reader.Position();
    return header;
}

std::string WriteRuntimeHeader(const std::string& id, const std::vector<RuntimeEntry>& entries) {
    std::string index;
    Put<std::uint32_t>(index, std::uint32_t(entries.size()));
    for (const RuntimeEntry& entry : entries) {
        Put<std::uint8_t>(index, std::uint8_t(entry.kind));
        Put<std::uint32_t>(index, entry.mode);
        Put<std::uint32_t>(index, std::uint32_t(entry.path.size()));
        index += entry.path;
        Put<std::uint64_t>(index, entry.size);
    }
    std::string out(kRuntimeMagic, 8);
    // Appended as it is: id has to be exactly kRuntimeIdSize bytes, or the fields after it shift.
    out += id;
    Put<std::uint64_t>(out, index.size());
    return out + index;
}

std::string HexId(std::string_view id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : id) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

}  // namespace valdmoor::portable
