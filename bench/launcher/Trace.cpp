/*
 * Keeps a picture only when it differs from the one before it in its area, then writes each area's
 * list as PNG files.
 */
#include "Trace.h"

#include <cstdio>

namespace valdmoor::bench {

namespace {

// Compares with the last frame only, so a picture that returns after another is kept again with
// its new time.
void AddIfNew(std::vector<Frame>& frames, double at, const QImage& picture) {
    if (frames.empty() || frames.back().picture != picture) frames.push_back({at, picture});
}

void SaveFrames(const std::vector<Frame>& frames, const std::filesystem::path& folder,
                const std::string& prefix) {
    for (const Frame& frame : frames) {
        char name[64];
        // Zero padding to seven characters, 412.3 as 00412.3, makes names sort by time.
        std::snprintf(name, sizeof name, "-%07.1fms.png", frame.at);
        frame.picture.save(QString::fromStdString((folder / (prefix + name)).string()));
    }
}

}  // namespace

void Trace::Add(const Sample& sample) {
    AddIfNew(startButton_, sample.at, sample.startButton);
    AddIfNew(status_, sample.at, sample.status);
}

void Trace::Save(const std::filesystem::path& folder, const std::string& name) const {
    std::filesystem::create_directories(folder);
    SaveFrames(startButton_, folder, name + "-startbtn");
    SaveFrames(status_, folder, name + "-status");
}

}  // namespace valdmoor::bench
