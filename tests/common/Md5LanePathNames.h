#pragma once
// Md5LanePath in test output: PrintTo for gtest's messages, and the parameter's name for the
// tests' names (Paths/Md5LanesPath.X/Avx2).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/Md5Lanes.h"

namespace valdmoor {

inline const char* Md5LanePathName(Md5LanePath path) {
    switch (path) {
        case Md5LanePath::Portable:
            return "Portable";
        case Md5LanePath::Avx2:
            return "Avx2";
        case Md5LanePath::Avx512:
            return "Avx512";
    }
    return "Unknown";
}

inline void PrintTo(Md5LanePath path, std::ostream* out) {
    *out << Md5LanePathName(path);
}

inline std::string Md5LanePathParamName(const testing::TestParamInfo<Md5LanePath>& info) {
    return Md5LanePathName(info.param);
}

}  // namespace valdmoor
