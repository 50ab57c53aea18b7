#pragma once
// Runs a program to its end for a test, with its stdout and stderr captured. The program gets
// the test's environment and no stdin.

#include <string>
#include <vector>

namespace valdmoor::test {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it ended on a signal
    std::string out;
    std::string err;
};

// arguments[0] is the program's path. Throws std::runtime_error when it cannot be started.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

}  // namespace valdmoor::test
