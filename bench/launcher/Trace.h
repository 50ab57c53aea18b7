#pragma once
// Every distinct picture each watched area showed during one launcher start, with the time it
// was first seen; saved as PNG files named after the run, the area and the time, to show what a
// measurement saw. One thread.

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "LauncherRun.h"

namespace valdmoor::bench {

struct Frame {
    double at = 0;
    QImage picture;
};

class Trace {
  public:
    void Add(const Sample& sample);
    // Writes NAME-startbtn-TIMEms.png and NAME-status-TIMEms.png into folder.
    void Save(const std::filesystem::path& folder, const std::string& name) const;
    const std::vector<Frame>& StartButton() const { return startButton_; }
    const std::vector<Frame>& Status() const { return status_; }

  private:
    std::vector<Frame> startButton_;
    std::vector<Frame> status_;
};

}  // namespace valdmoor::bench
