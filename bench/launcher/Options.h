#pragma once
// The command line of bench_launcher_start:
//
//   bench_launcher_start --launcher FILE [--launcher FILE]... [--fresh-cache-launcher FILE]...
//                        --update FILE --quillmark FILE [--runs N] [--window-manager]
//                        [--compositor] [--trace DIR] BASE_URL
//
// Each --launcher FILE is a launcher build branded for BASE_URL and installed in the client folder
// of the first one, which is current with that service; more than one compares builds in the
// same loop. A --fresh-cache-launcher is one more, a portable file, whose every run starts
// without the user's cache of unpacked runtimes (removed before the run, not timed), so that it
// unpacks its runtime first. valdmoor-update runs as `valdmoor-update --dir CLIENT BASE_URL` on
// that folder. A bad command line throws std::invalid_argument with the reason.

#include <filesystem>
#include <string>
#include <vector>

namespace valdmoor::bench {

struct BenchOptions {
    std::vector<std::filesystem::path> launchers;
    std::vector<bool> freshCache;  // per launcher: its runs start without the runtime cache
    std::filesystem::path update;
    std::filesystem::path quillmark;
    std::string base;
    int runs = 15;
    bool windowManager = false;   // openbox on the X server
    bool compositor = false;      // xcompmgr on the X server
    std::filesystem::path trace;  // empty: no pictures saved
};

BenchOptions ParseOptions(int argc, char** argv);
extern const char kUsage[];

}  // namespace valdmoor::bench
