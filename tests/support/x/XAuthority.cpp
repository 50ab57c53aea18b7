/*
 * Makes the random secret for a test's X server and packs it into the binary entry that X clients
 * look up. The two functions share no state: the caller hands the result of MakeCookie to
 * WriteAuthorityFile. Both throw on failure.
 */
#include "XAuthority.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace valdmoor::test {
namespace {

constexpr std::uint16_t kFamilyWild = 0xffff;

// The high byte goes first: the 18 characters of kCookieName follow 0x00 0x12. Only 16 bits of the
// size are kept, so a field must stay below 65536 bytes.
void PutCounted(std::string& out, const std::string& field) {
    out.push_back(static_cast<char>(field.size() >> 8));
    out.push_back(static_cast<char>(field.size() & 0xff));
    out += field;
}

}  // namespace

std::string MakeCookie() {
    std::string cookie(16, '\0');
    std::size_t have = 0;
    while (have < cookie.size()) {
        ssize_t n = ::getrandom(cookie.data() + have, cookie.size() - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        have += static_cast<std::size_t>(n);
    }
    return cookie;
}

void WriteAuthorityFile(const std::filesystem::path& file, const std::string& cookie) {
    // Each field is a big-endian 16-bit length and its bytes: family, address, display number,
    // protocol name, data. The empty address and number match every display of a wild family.
    std::string entry;
    // The family is two bare bytes, with no length before them.
    entry.push_back(static_cast<char>(kFamilyWild >> 8));
    entry.push_back(static_cast<char>(kFamilyWild & 0xff));
    PutCounted(entry, "");
    PutCounted(entry, "");
    PutCounted(entry, kCookieName);
    PutCounted(entry, cookie);

    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + file.string());
    bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    // close comes first in the condition so that the descriptor is released after a short write
    // too.
    written = ::close(fd) == 0 && written;
    if (!written) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace valdmoor::test
