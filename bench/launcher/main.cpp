// bench_launcher_start: how long a player waits at the launcher's start, seen from outside the
// process, against the console updater on the same service and the same current client. In one
// loop, rotating which goes first, it times each launcher build from exec to its windows mapped,
// to the first paint of the control window and to the update run's first status text, and
// `valdmoor-update --dir CLIENT BASE_URL` from exec to its first status line on stdout. It prints
// the medians and spread, and what each window adds to the updater's time. Options in Options.h.

#include <cstdio>
#include <stdexcept>

#include "ConsoleStart.h"
#include "Faces.h"
#include "LauncherStart.h"
#include "Options.h"
#include "RunProgram.h"
#include "StalledService.h"
#include "Summary.h"
#include "TempTree.h"
#include "XSession.h"

using namespace valdmoor::bench;
namespace fs = std::filesystem;
namespace test = valdmoor::test;

namespace {

// What the window may add to the console's wait for the first status.
constexpr double kBudget = 300;

struct ConsoleSeries {
    std::vector<double> firstLine, exit;
};

// One launcher build's timings, and what it added to the updater's first line of the same run.
struct LauncherSeries {
    std::vector<double> mapped, painted, status, paintCost, statusCost;
    int seen[3] = {};  // runs by StatusSeen
};

void Brand(const BenchOptions& options, const std::string& base, const fs::path& target) {
    fs::create_directories(target.parent_path());
    const test::ProgramResult result = test::RunProgram(
        {options.quillmark.string(), "--news", base + "news.html", "--base", base, "--run",
         "client.sh", options.launchers.front().string(), target.string()});
    if (result.exitStatus != 0) throw std::runtime_error("quillmark failed: " + result.err);
}

void PrintLine(const char* what, const Spread& spread) {
    std::printf("  %-34s %s\n", what, Show(spread).c_str());
}

class StartBench {
  public:
    explicit StartBench(const BenchOptions& options);
    void Run();

  private:
    BenchOptions options_;
    test::TempTree work_;
    std::unique_ptr<test::XSession> x_;
    Faces faces_;
    ConsoleSeries console_;
    std::vector<LauncherSeries> launchers_;
    std::string consoleOutput_;

    LauncherCommand Launcher(const fs::path& program, const std::string& name) const;
    ConsoleCommand Console() const;
    void Learn();
    void Measure(int run, bool counted);
    void Report() const;
    void ReportLauncher(std::size_t index) const;
};

StartBench::StartBench(const BenchOptions& options)
    : options_(options), launchers_(options.launchers.size()) {
    for (const char* folder : {"home", "start", "logs"})
        fs::create_directories(work_.Path() / folder);
    test::XSessionOptions x;
    x.width = 1920;
    x.height = 1080;
    x.windowManager = options.windowManager;
    x.compositor = options.compositor ? test::Compositor::Xcompmgr : test::Compositor::None;
    x.log = work_.Path() / "logs/x.log";
    x_ = std::make_unique<test::XSession>(x);
}

LauncherCommand StartBench::Launcher(const fs::path& program, const std::string& name) const {
    LauncherCommand command;
    command.program = program;
    command.home = work_.Path() / "home";
    command.startFolder = work_.Path() / "start";
    command.log = work_.Path() / "logs" / (name + ".log");
    command.oneWindow = options_.windowManager || options_.compositor;
    return command;
}

ConsoleCommand StartBench::Console() const {
    ConsoleCommand command;
    command.arguments = {options_.update.string(), "--dir",
                         options_.launchers.front().parent_path().string(), options_.base};
    command.environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                           "HOME=" + (work_.Path() / "home").string()};
    command.log = work_.Path() / "logs/update.log";
    return command;
}

// The faces come from the first build; every other build must show exactly the same first
// paint and status, or its start is never seen.
void StartBench::Learn() {
    const StalledService stalled;
    const fs::path copy = work_.Path() / "stalled/valdmoor-launcher";
    Brand(options_, stalled.BaseUrl(), copy);
    Trace trace;
    faces_ = LearnFaces(*x_, Launcher(copy, "stalled"), &trace);
    if (!options_.trace.empty()) trace.Save(options_.trace, "learn");
}

// Program 0 is the updater, program i > 0 launcher i - 1; run r starts with program r mod n.
void StartBench::Measure(int run, bool counted) {
    const std::size_t programs = options_.launchers.size() + 1;
    ConsoleTimes console;
    std::vector<LauncherTimes> launchers(options_.launchers.size());
    for (std::size_t k = 0; k < programs; ++k) {
        const std::size_t program = (std::size_t(run) + k) % programs;
        if (program == 0) {
            console = TimeConsoleStart(Console());
            continue;
        }
        const std::string name =
            "run" + std::to_string(run) + "-launcher" + std::to_string(program);
        Trace trace;
        launchers[program - 1] =
            TimeLauncherStart(*x_, Launcher(options_.launchers[program - 1], name), faces_,
                              options_.trace.empty() ? nullptr : &trace);
        if (!options_.trace.empty()) trace.Save(options_.trace, name);
    }
    std::fprintf(stderr, "%s %2d: valdmoor-update first line %6.1f ms, exit %6.1f ms",
                 counted ? "run" : "warm-up", run, console.firstLine, console.exit);
    for (std::size_t i = 0; i < launchers.size(); ++i)
        std::fprintf(stderr, "; launcher %zu mapped %6.1f, painted %6.1f, first status %6.1f ms",
                     i + 1, launchers[i].mapped, launchers[i].painted, launchers[i].status);
    std::fprintf(stderr, "\n");
    if (!counted) {
        consoleOutput_ = console.output;
        return;
    }
    console_.firstLine.push_back(console.firstLine);
    console_.exit.push_back(console.exit);
    for (std::size_t i = 0; i < launchers.size(); ++i) {
        LauncherSeries& series = launchers_[i];
        series.mapped.push_back(launchers[i].mapped);
        series.painted.push_back(launchers[i].painted);
        series.status.push_back(launchers[i].status);
        series.paintCost.push_back(launchers[i].painted - console.firstLine);
        series.statusCost.push_back(launchers[i].status - console.firstLine);
        ++series.seen[static_cast<int>(launchers[i].seen)];
    }
}

void StartBench::Run() {
    Learn();
    Measure(0, false);
    for (int run = 1; run <= options_.runs; ++run) Measure(run, true);
    Report();
}

void StartBench::Report() const {
    std::printf(
        "\n%d interleaved runs of each (times from exec; the client is current: nothing "
        "to fetch)\n",
        options_.runs);
    std::printf("valdmoor-update --dir CLIENT BASE_URL printed, one status per line:\n");
    std::size_t begin = 0;
    for (std::size_t end; (end = consoleOutput_.find('\n', begin)) != std::string::npos;
         begin = end + 1)
        std::printf("    %s\n", consoleOutput_.substr(begin, end - begin).c_str());
    PrintLine("valdmoor-update first status line", SpreadOf(console_.firstLine));
    PrintLine("valdmoor-update exit", SpreadOf(console_.exit));
    for (std::size_t i = 0; i < launchers_.size(); ++i) ReportLauncher(i);
}

void StartBench::ReportLauncher(std::size_t index) const {
    const LauncherSeries& series = launchers_[index];
    const Spread firstLine = SpreadOf(console_.firstLine);
    const Spread status = SpreadOf(series.status);
    const Spread paintCost = SpreadOf(series.paintCost);
    const Spread statusCost = SpreadOf(series.statusCost);
    std::printf("launcher %zu: %s\n", index + 1, options_.launchers[index].c_str());
    PrintLine("windows mapped", SpreadOf(series.mapped));
    PrintLine("first paint (StartBtn's face)", SpreadOf(series.painted));
    PrintLine("first status text (lblStatus)", status);
    PrintLine("added to the first line: paint", paintCost);
    PrintLine("added to the first line: status", statusCost);
    std::printf(
        "  the first status text was on screen with the first paint in %d runs, after it "
        "in %d; in %d runs it never was, and the first paint's text gave way to a later one\n",
        series.seen[int(StatusSeen::WithFirstPaint)], series.seen[int(StatusSeen::AsLearnt)],
        series.seen[int(StatusSeen::LaterText)]);
    std::printf("  difference of the medians (status): %.1f ms, ratio %.2fx\n",
                status.median - firstLine.median, status.median / firstLine.median);
    std::printf("  budget %.0f ms added by the window: first paint %s, first status text %s\n",
                kBudget, paintCost.median <= kBudget ? "within" : "over",
                statusCost.median <= kBudget ? "within" : "over");
}

}  // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "bench_launcher_start: %s\n%s", e.what(), kUsage);
        return 1;
    }
    try {
        StartBench bench(options);
        bench.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_launcher_start: %s\n", e.what());
        return 2;
    }
    return 0;
}
