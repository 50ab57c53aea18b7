#pragma once
// One run of the console updater, timed from outside: from just before its exec to the end of its
// first line on stdout (its first status text) and to its exit. It runs in a process group of its
// own with only the environment given, stdin from /dev/null and stderr appended to a log. The
// calling thread waits. Failure (it cannot be started, prints no line in time, ends with a status
// other than 0) kills what is left of its group and throws std::runtime_error naming what it
// printed.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace valdmoor::bench {

struct ConsoleCommand {
    std::vector<std::string> arguments;  // arguments[0] is the program's path
    std::vector<std::string> environment;
    std::filesystem::path log;
    std::chrono::milliseconds timeout{60000};
};

struct ConsoleTimes {
    double firstLine = 0;  // milliseconds from exec
    double exit = 0;
    std::string output;  // everything it printed on stdout
};

ConsoleTimes TimeConsoleStart(const ConsoleCommand& command);

}  // namespace valdmoor::bench
