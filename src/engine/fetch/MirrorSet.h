#pragma once
// The addresses one update run may fetch from: the base address, then the mirrors in their
// order. Each is serving until it fails (no connection, a status of 500 or more, a stall, a
// damaged file, an update list it may not give), and is then set aside for the rest of the run
// with the reason, which the run's message names when no address is left.
//
// Requests are spread by what each address delivers: an address that was never asked gets the
// next request (in order, so the base address first), and after that a request goes to the
// address that would be done with everything it was given, this request included, soonest at
// the rate it has delivered so far. Over a run each address so serves a share in proportion to
// its speed, and a slow one is not left idle.
//
// Threads: the run's worker only. Pure bookkeeping: it makes no request itself.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace valdmoor {

class MirrorSet {
  public:
    MirrorSet(const QString& baseUrl, const QStringList& mirrorUrls);

    std::size_t Count() const { return addresses_.size(); }
    const QString& Address(std::size_t at) const { return addresses_[at].url; }
    bool Serving(std::size_t at) const { return !addresses_[at].failure; }
    bool AnyServing() const;
    // Another address than at is still serving: at's work can move there.
    bool CanMoveFrom(std::size_t at) const;

    // The address for a request of bytes (counted as given to it); none when every address
    // has been set aside.
    std::optional<std::size_t> Next(std::int64_t bytes);
    // at delivered bytes in seconds (a request that ended well).
    void Delivered(std::size_t at, std::int64_t bytes, double seconds);
    // at failed for why ("connection refused", "answered 503"): no request goes there again.
    // The first reason stays.
    void SetAside(std::size_t at, const QString& why);
    QString WhySetAside(std::size_t at) const;  // empty while it serves

    // One line per address that was set aside, "<address>: <why>", in the list's order.
    QString Failures() const;

  private:
    struct Entry {
        explicit Entry(QString address) : url(std::move(address)) {}
        QString url;
        std::optional<QString> failure;
        std::int64_t given = 0;  // bytes of the requests it was given
        std::size_t requests = 0;
        std::int64_t delivered = 0;
        double seconds = 0;
    };
    double RateOf(const Entry& entry, double fallback) const;

    std::vector<Entry> addresses_;
};

}  // namespace valdmoor
