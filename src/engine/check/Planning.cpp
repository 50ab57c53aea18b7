#include "engine/check/Planning.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>

#include "engine/check/CheckMethod.h"
#include "engine/check/CheckProgress.h"
#include "engine/check/Checker.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

// What hashing the entry reads: its installed size where the manifest gives one, otherwise its
// compressed size, which grows with it.
std::int64_t HashedBytes(const File& entry) {
    return entry.installedSize >= 0 ? entry.installedSize : entry.size;
}

// Moves every entry that matches to the front, keeping their relative order, by swapping each
// with the first entry that does not match.
template <typename Pred>
void SwapToFront(std::vector<File>& list, Pred matches) {
    std::size_t k = 0;
    while (k < list.size() && matches(list[k])) ++k;
    for (std::size_t p = k + 1; p < list.size(); ++p) {
        if (matches(list[p])) {
            std::swap(list[k], list[p]);
            ++k;
        }
    }
}

void RunCheckers(TransferState& run, std::vector<File>& list, bool quick, double storedTimestamp) {
    const std::vector<std::uint32_t> order = HandOutOrder(list, quick);
    // A full check hashes every entry; a quick one only the critical entries, which lead.
    const std::size_t hashed =
        quick ? std::size_t(std::count_if(list.begin(), list.end(),
                                          [](const File& entry) { return entry.critical; }))
              : list.size();
    std::atomic<std::size_t> nextIndex{0};
    list.emplace_back();  // the end marker the checkers stop at
    const std::shared_ptr<CheckProgress> progress = CheckProgress::Create(run.display.Sink());
    const std::size_t count = run.workers.Width();
    run.workers.ForEach(count, [&](std::size_t) {
        Checker(run.display, *progress, run.settings.appDir, nextIndex, list, order, hashed, quick,
                storedTimestamp, count)
            .Run();
    });
}

// The entries the checkers found current (size 0), the end marker left out.
std::vector<VerifiedFile> CurrentEntries(const std::vector<File>& list, bool quick) {
    std::vector<VerifiedFile> current;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i].size == 0)
            current.push_back({ShownPath(list[i].path), MethodFor(list[i], quick)});
    }
    return current;
}

// Erases current entries and the end marker in one pass, keeping the others in order, and sums
// what is left to fetch.
std::int64_t SweepCurrent(std::vector<File>& list) {
    const auto current = [](const File& entry) { return entry.size == 0; };
    list.erase(std::remove_if(list.begin(), list.end(), current), list.end());
    std::int64_t total = 0;
    for (const File& entry : list) total += entry.size;
    return total;
}

}  // namespace

void CriticalFirst(std::vector<File>& list) {
    SwapToFront(list, [](const File& entry) { return entry.critical; });
}

std::vector<std::uint32_t> HandOutOrder(const std::vector<File>& list, bool quick) {
    // A quick check hashes only critical entries, and stats are all alike: the list's order.
    if (quick) return {};
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&list](std::uint32_t a, std::uint32_t b) {
        const File& x = list[a];
        const File& y = list[b];
        if (x.critical != y.critical) return x.critical;
        return HashedBytes(x) > HashedBytes(y);
    });
    return order;
}

void CheckLocalFiles(TransferState& run, std::vector<File>& list, bool quick,
                     double storedTimestamp) {
    if (run.StopRequested()) return;
    CriticalFirst(list);
    const auto n = static_cast<std::int64_t>(list.size());

    RunDisplay& display = run.display;
    display.SetStatus(kTextCheckingFiles);
    display.fields.totalMax = n;
    display.fields.totalPosition = 0;
    display.ApplyFields();

    RunCheckers(run, list, quick, storedTimestamp);
    if (display.Sink().ListsVerifiedFiles())
        display.ReportVerifiedFiles(CurrentEntries(list, quick));

    run.progress.SetTotal(SweepCurrent(list));
    if (!list.empty()) list.emplace_back();

    display.fields.statusText = QString();  // the status id stays
    display.ApplyFields();
}

void OrderForFetch(std::vector<File>& list) {
    SwapToFront(list, [](const File& entry) { return entry.size > LargeFileThreshold; });
}

std::vector<File> PlannedFiles(const std::vector<File>& list) {
    if (list.empty()) return {};
    return std::vector<File>(list.begin(), list.end() - 1);
}

std::optional<double> NewestTimestamp(const std::vector<File>& list) {
    if (list.empty()) return std::nullopt;
    double newest = list.front().Timestamp();
    for (const File& entry : list) {
        if (entry.Timestamp() > newest) newest = entry.Timestamp();
    }
    return newest;
}

}  // namespace valdmoor
