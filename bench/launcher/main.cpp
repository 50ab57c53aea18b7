// bench_launcher_start: how long a player waits at the launcher's start, seen from outside the
// process, against the console updater on the same service and the same current client. In one
// loop, alternating which goes first, it times the branded launcher from exec to its windows
// mapped, to the first paint of the control window and to the update run's first status text,
// and `valdmoor-update --dir CLIENT BASE_URL` from exec to its first status line on stdout. It
// prints the medians and spread, and what the window adds. Options in Options.h.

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

struct Series {
    std::vector<double> firstLine, exit, mapped, painted, status, paintCost, statusCost;
};

void Brand(const BenchOptions& options, const std::string& base, const fs::path& target) {
    fs::create_directories(target.parent_path());
    const test::ProgramResult result =
        test::RunProgram({options.quillmark.string(), "--news", base + "news.html", "--base", base,
                          "--run", "client.sh", options.launcher.string(), target.string()});
    if (result.exitStatus != 0) throw std::runtime_error("quillmark failed: " + result.err);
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
    Series series_;
    std::string consoleOutput_;

    LauncherCommand Launcher(const fs::path& program, const std::string& name) const;
    ConsoleCommand Console() const;
    void Learn();
    void Measure(int run, bool counted);
    void Report() const;
};

StartBench::StartBench(const BenchOptions& options) : options_(options) {
    for (const char* folder : {"home", "start", "logs"})
        fs::create_directories(work_.Path() / folder);
    test::XSessionOptions x;
    x.width = 1920;
    x.height = 1080;
    x.windowManager = options.windowManager;
    x.compositor = options.compositor;
    x.log = work_.Path() / "logs/x.log";
    x_ = std::make_unique<test::XSession>(x);
}

LauncherCommand StartBench::Launcher(const fs::path& program, const std::string& name) const {
    LauncherCommand command;
    command.program = program;
    command.home = work_.Path() / "home";
    command.startFolder = work_.Path() / "start";
    command.log = work_.Path() / "logs" / (name + ".log");
    return command;
}

ConsoleCommand StartBench::Console() const {
    ConsoleCommand command;
    command.arguments = {options_.update.string(), "--dir",
                         options_.launcher.parent_path().string(), options_.base};
    command.environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                           "HOME=" + (work_.Path() / "home").string()};
    command.log = work_.Path() / "logs/update.log";
    return command;
}

void StartBench::Learn() {
    const StalledService stalled;
    const fs::path copy = work_.Path() / "stalled/valdmoor-launcher";
    Brand(options_, stalled.BaseUrl(), copy);
    Trace trace;
    faces_ = LearnFaces(*x_, Launcher(copy, "stalled"), &trace);
    if (!options_.trace.empty()) trace.Save(options_.trace, "learn");
}

void StartBench::Measure(int run, bool counted) {
    const bool launcherFirst = run % 2 == 0;
    LauncherTimes launcher;
    ConsoleTimes console;
    Trace trace;
    Trace* traced = options_.trace.empty() ? nullptr : &trace;
    const LauncherCommand command = Launcher(options_.launcher, "launcher-" + std::to_string(run));
    if (launcherFirst) launcher = TimeLauncherStart(*x_, command, faces_, traced);
    console = TimeConsoleStart(Console());
    if (!launcherFirst) launcher = TimeLauncherStart(*x_, command, faces_, traced);
    if (traced) trace.Save(options_.trace, counted ? "run" + std::to_string(run) : "warm-up");
    std::fprintf(stderr,
                 "%s %2d (%s first): valdmoor-update first line %6.1f ms, exit %6.1f ms; "
                 "launcher mapped %6.1f ms, painted %6.1f ms, first status %6.1f ms\n",
                 counted ? "run" : "warm-up", run, launcherFirst ? "launcher" : "updater",
                 console.firstLine, console.exit, launcher.mapped, launcher.painted,
                 launcher.status);
    if (!counted) {
        consoleOutput_ = console.output;
        return;
    }
    series_.firstLine.push_back(console.firstLine);
    series_.exit.push_back(console.exit);
    series_.mapped.push_back(launcher.mapped);
    series_.painted.push_back(launcher.painted);
    series_.status.push_back(launcher.status);
    series_.paintCost.push_back(launcher.painted - console.firstLine);
    series_.statusCost.push_back(launcher.status - console.firstLine);
}

void StartBench::Run() {
    Learn();
    Measure(0, false);
    for (int run = 1; run <= options_.runs; ++run) Measure(run, true);
    Report();
}

void StartBench::Report() const {
    const Spread firstLine = SpreadOf(series_.firstLine);
    const Spread status = SpreadOf(series_.status);
    const Spread statusCost = SpreadOf(series_.statusCost);
    std::printf(
        "\n%zu interleaved runs of each (times from exec; a current client, nothing to fetch)\n",
        firstLine.count);
    std::printf("valdmoor-update printed, one status per line:\n");
    std::size_t begin = 0;
    for (std::size_t end; (end = consoleOutput_.find('\n', begin)) != std::string::npos;
         begin = end + 1)
        std::printf("    %s\n", consoleOutput_.substr(begin, end - begin).c_str());
    std::printf("valdmoor-update  first status line   %s\n", Show(firstLine).c_str());
    std::printf("valdmoor-update  exit                %s\n", Show(SpreadOf(series_.exit)).c_str());
    std::printf("launcher         windows mapped      %s\n",
                Show(SpreadOf(series_.mapped)).c_str());
    std::printf("launcher         first paint         %s\n",
                Show(SpreadOf(series_.painted)).c_str());
    std::printf("launcher         first status text   %s\n", Show(status).c_str());
    std::printf("added by the window, per run (launcher minus the updater's first line):\n");
    std::printf("  first paint                        %s\n",
                Show(SpreadOf(series_.paintCost)).c_str());
    std::printf("  first status text                  %s\n", Show(statusCost).c_str());
    std::printf("difference of the medians (first status): %.1f ms, ratio %.2fx\n",
                status.median - firstLine.median, status.median / firstLine.median);
    std::printf("budget %.0f ms added by the window: first paint %s, first status text %s\n",
                kBudget, SpreadOf(series_.paintCost).median <= kBudget ? "within" : "over",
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
