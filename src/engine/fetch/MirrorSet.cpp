/*
 * Picks the address for each request from what every address was given, what it delivered and how
 * long that took. Next books the bytes and the request at once, and Delivered adds the measured
 * result later, which steers the choices after it. SetAside takes an address out of the choice,
 * and nothing here brings it back. Positions are fixed by the constructor, and callers must pass
 * valid ones.
 */
#include "engine/fetch/MirrorSet.h"

#include <algorithm>

namespace valdmoor {

namespace {

// A request shorter than this tells little about a line's speed.
constexpr double kShortestSeconds = 0.001;

}  // namespace

MirrorSet::MirrorSet(const QString& baseUrl, const QStringList& mirrorUrls) {
    addresses_.emplace_back(baseUrl);
    for (const QString& url : mirrorUrls) addresses_.emplace_back(url);
}

bool MirrorSet::AnyServing() const {
    return std::any_of(addresses_.begin(), addresses_.end(),
                       [](const Entry& entry) { return !entry.failure; });
}

bool MirrorSet::CanMoveFrom(std::size_t at) const {
    for (std::size_t i = 0; i < addresses_.size(); ++i)
        if (i != at && Serving(i)) return true;
    return false;
}

double MirrorSet::RateOf(const Entry& entry, double fallback) const {
    if (entry.delivered <= 0) return fallback;
    // The floor also keeps a time of 0 from dividing by zero.
    return double(entry.delivered) / std::max(entry.seconds, kShortestSeconds);
}

std::optional<std::size_t> MirrorSet::Next(std::int64_t bytes) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < addresses_.size() && !chosen; ++i)
        if (Serving(i) && addresses_[i].requests == 0) chosen = i;
    if (!chosen) {
        // An address that has delivered nothing yet is taken to be as fast as the others.
        double known = 0;
        std::size_t measured = 0;
        for (const Entry& entry : addresses_)
            if (!entry.failure && entry.delivered > 0) {
                known += RateOf(entry, 0);
                ++measured;
            }
        // With nothing measured, all share the rate 1.0, so the address given the fewest bytes
        // wins.
        const double fallback = measured == 0 ? 1.0 : known / double(measured);
        double soonest = 0;
        for (std::size_t i = 0; i < addresses_.size(); ++i) {
            if (!Serving(i)) continue;
            const Entry& entry = addresses_[i];
            // Given 30 MB at 10 MB/s against 5 MB at 2 MB/s, a request of 10 MB would be done
            // after 4 s or 7.5 s, so the first gets it. On a tie the earlier address stays chosen.
            const double done = double(entry.given + bytes) / RateOf(entry, fallback);
            if (!chosen || done < soonest) {
                chosen = i;
                soonest = done;
            }
        }
    }
    if (!chosen) return std::nullopt;
    // This is not taken back when the request fails.
    addresses_[*chosen].given += bytes;
    ++addresses_[*chosen].requests;
    return chosen;
}

void MirrorSet::Delivered(std::size_t at, std::int64_t bytes, double seconds) {
    addresses_[at].delivered += bytes;
    addresses_[at].seconds += seconds;
}

void MirrorSet::SetAside(std::size_t at, const QString& why) {
    if (!addresses_[at].failure) addresses_[at].failure = why;
}

QString MirrorSet::WhySetAside(std::size_t at) const {
    return addresses_[at].failure.value_or(QString());
}

QString MirrorSet::Failures() const {
    QStringList lines;
    for (const Entry& entry : addresses_)
        if (entry.failure) lines << entry.url + QStringLiteral(": ") + *entry.failure;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace valdmoor
