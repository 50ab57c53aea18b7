/*
 * Turns the command line into BenchOptions in one pass from left to right. Options that need a
 * value take the next argument, flags stand alone, and a single bare argument is the base URL. Bad
 * input is reported by throwing std::invalid_argument, and the required options are checked only
 * after the whole line has been read, so their order is free.
 */
#include "Options.h"

#include <stdexcept>
#include <string_view>

namespace valdmoor::bench {

const char kUsage[] =
    "usage: bench_launcher_start --launcher FILE [--launcher FILE]... [--fresh-cache-launcher "
    "FILE]...\n"
    "                            --update FILE\n"
    "                            --quillmark FILE [--runs N] [--window-manager] [--compositor]\n"
    "                            [--trace DIR] BASE_URL\n";

namespace {

int RunsFrom(const std::string& text) {
    std::size_t used = 0;
    int runs = 0;
    try {
        runs = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoi stops at the first character it cannot use: "12x" leaves used at 2 of 3 and is refused.
    // Empty text is caught by runs still being 0.
    if (used != text.size() || runs < 1)
        throw std::invalid_argument("--runs wants a count: " + text);
    return runs;
}

}  // namespace

BenchOptions ParseOptions(int argc, char** argv) {
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Moves i itself, so the loop does not see the value again as an argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(std::string(argument) + " wants a value");
            return argv[++i];
        };
        if (argument == "--launcher" || argument == "--fresh-cache-launcher") {
            // Both lists grow together, so freshCache[n] belongs to launchers[n].
            options.launchers.push_back(value());
            options.freshCache.push_back(argument == "--fresh-cache-launcher");
        } else if (argument == "--update") {
            options.update = value();
        } else if (argument == "--quillmark") {
            options.quillmark = value();
        } else if (argument == "--runs") {
            options.runs = RunsFrom(value());
        } else if (argument == "--window-manager") {
            options.windowManager = true;
        } else if (argument == "--compositor") {
            options.compositor = true;
        } else if (argument == "--trace") {
            // Optional: left out of the final check.
            options.trace = value();
        } else if (argument.starts_with("--") || !options.base.empty()) {
            throw std::invalid_argument("unexpected argument " + std::string(argument));
        } else {
            options.base = argument;
        }
    }
    if (options.launchers.empty() || options.update.empty() || options.quillmark.empty() ||
        options.base.empty())
        throw std::invalid_argument("--launcher, --update, --quillmark and BASE_URL are needed");
    return options;
}

}  // namespace valdmoor::bench
