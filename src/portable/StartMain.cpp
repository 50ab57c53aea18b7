// The start program of the portable launcher file. The file is this program, with the
// launcher's embedded data in its ".valdmoor" section (which quillmark brands) and the runtime
// in ".valdmoor-runtime". It makes sure the runtime is unpacked in the user's cache, then
// becomes the launcher inside it (exec: the same process, so update.sh's process id holds),
// telling it through VALDMOOR_PORTABLE_FILE which file it was started as: the launcher reads
// its settings, pictures and fonts from that file, and replaces that file when it updates
// itself. Needs the C library only.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "portable/ElfSection.h"
#include "portable/RuntimeArchive.h"
#include "portable/RuntimeCache.h"

using namespace valdmoor::portable;

namespace {

// Variables of a desktop's own Qt that would make the bundled Qt load foreign plug-ins or
// web engine files.
constexpr const char* kForeignQtVariables[] = {
    "QT_PLUGIN_PATH",           "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QTWEBENGINEPROCESS_PATH",  "QTWEBENGINE_RESOURCES_PATH",
    "QTWEBENGINE_LOCALES_PATH", "QML2_IMPORT_PATH",
    "QML_IMPORT_PATH",
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "valdmoor-launcher: %s\n", why.c_str());
    return 2;
}

std::optional<RuntimeSource> OpenSource(const std::string& self) {
    RuntimeSource source;
    source.fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return std::nullopt;
    const std::optional<SectionSpan> span = FindElfSection(source.fd, kRuntimeSection);
    if (!span) return std::nullopt;
    source.sectionOffset = span->offset;
    source.sectionSize = span->size;
    // The index is read whole; it is a few kilobytes.
    char head[8 + kRuntimeIdSize + 8];
    if (span->size < off_t(sizeof head) ||
        ::pread(source.fd, head, sizeof head, span->offset) != ssize_t(sizeof head))
        return std::nullopt;
    std::uint64_t indexSize = 0;
    for (int i = 0; i < 8; ++i)
        indexSize |= std::uint64_t(static_cast<unsigned char>(head[8 + kRuntimeIdSize + i]))
                     << (8 * i);
    if (indexSize > std::uint64_t(span->size) - sizeof head) return std::nullopt;
    std::string bytes(sizeof head + indexSize, '\0');
    if (::pread(source.fd, bytes.data(), bytes.size(), span->offset) != ssize_t(bytes.size()))
        return std::nullopt;
    std::optional<RuntimeHeader> header = ReadRuntimeHeader(bytes);
    if (!header) return std::nullopt;
    source.header = std::move(*header);
    return source;
}

}  // namespace

int main(int, char** argv) {
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved) == nullptr)
        return Refuse("cannot find its own file (is /proc mounted?)");
    const std::string self = resolved;
    const std::optional<RuntimeSource> source = OpenSource(self);
    if (!source) return Refuse(self + " is damaged or no portable launcher: get it again");

    RuntimeCache cache(CacheFolder());
    const std::string runtime = cache.Ready(*source);
    if (runtime.empty())
        return Refuse("cannot unpack what it needs into the cache folder: " + cache.Error() +
                      ". Free some space there or set XDG_CACHE_HOME to a writable folder.");
    cache.RecordAndSweep(self, HexId(source->header.id));
    ::close(source->fd);

    for (const char* name : kForeignQtVariables) ::unsetenv(name);
    ::setenv("VALDMOOR_PORTABLE_FILE", self.c_str(), 1);
    const std::string launcher = runtime + "/bin/valdmoor-launcher";
    ::execv(launcher.c_str(), argv);
    return Refuse("cannot start " + launcher + ": " + std::strerror(errno));
}
