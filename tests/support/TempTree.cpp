/*
 * Gives a test its own folder, reads and writes files, and makes and unpacks bzip2 data. Failures
 * are thrown as exceptions, except in the destructor, which ignores them.
 */
#include "TempTree.h"

#include <bzlib.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace valdmoor::test {

TempTree::TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "valdmoor-test-XXXXXX");
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempTree::~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Incompressible(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    // Keeps the low 8 bits of each number; the standard fixes mt19937's sequence, so a seed gives
    // the same bytes on every platform.
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

std::string Bzip2(const std::string& content) {
    // bzip2 asks for room of 1% plus 600 bytes over the input. The extra byte covers the
    // rounded-down division: 250 bytes need 852.5 and get 250 + 2 + 601 = 853.
    std::vector<char> out(content.size() + content.size() / 100 + 601);
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(content.data()),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    return std::string(out.data(), length);
}

std::string Bunzip2(const std::string& data) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzDecompressInit failed");
    std::string result;
    std::vector<char> buffer(1 << 16);
    stream.next_in = const_cast<char*>(data.data());
    stream.avail_in = static_cast<unsigned int>(data.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned int>(buffer.size());
        rc = BZ2_bzDecompress(&stream);
        result.append(buffer.data(), buffer.size() - stream.avail_out);
        // Input used up with output room to spare means the stream is cut short, and further calls
        // would return BZ_OK for ever. A full buffer may hide more output, so the loop then goes
        // on. Empty data ends here too and is rejected below.
        if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    // Bytes left after the end mark, such as a second stream, make the data invalid.
    bool whole = rc == BZ_STREAM_END && stream.avail_in == 0;
    BZ2_bzDecompressEnd(&stream);
    if (!whole)
        throw std::runtime_error("not exactly one bzip2 stream (" + std::to_string(rc) + ")");
    return result;
}

}  // namespace valdmoor::test
