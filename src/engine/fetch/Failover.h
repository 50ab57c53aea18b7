#pragma once
// How the fetch stage spreads its requests over the run's addresses (TransferState::mirrors)
// and moves the work of one that fails to the others.
//
// Each request is aimed at the address MirrorSet::Next chooses for its bytes. When it has
// ended, SettleRequest credits the address with what it delivered, or sets it aside when the
// failure was the address's: no connection, a broken-off or stalled transfer, a TLS failure, a
// status of 500 or more, a 404 or 410 (it lacks a file the manifest lists), a text or damaged
// bzip2 data or more than the list gives in place of a stream, or a file whose digest did not
// match (put aside in run.entries while another address could be asked). A failure of the
// client's own (a file that cannot be written, a full disk) is never the address's. With one
// address nothing is set aside: the stage fails as it always did.
//
// Threads: the run's worker.

#include <curl/curl.h>

#include <QString>
#include <cstdint>
#include <optional>

namespace valdmoor {

class TransferState;

struct AddressedRequest {
    std::size_t at = 0;               // index in run.mirrors
    std::int64_t started = 0;         // TransferProgress::Counter
    std::int64_t receivedBefore = 0;  // run.progress.Received()
    std::size_t damagedBefore = 0;    // run.entries.DamagedCount()
};

// The address for a request of bytes; none when every address has been set aside.
std::optional<AddressedRequest> AimRequest(TransferState& run, std::int64_t bytes);

enum class AfterRequest {
    Delivered,  // ended well, every file it brought matched
    MovedOn,    // its address was set aside; another serves what is left
    Failed,     // a failure that another address would not mend, or there is no other
    NoneLeft,   // its address was set aside, and it was the last one serving
};

// What becomes of the request's address once the request ended with code.
AfterRequest SettleRequest(TransferState& run, const AddressedRequest& request, CURLcode code);

// The failure was the address's, as the header says.
bool IsAddressFault(const TransferState& run, CURLcode code);

// The text of a stage that has no address left: each address and why it was set aside.
QString NoAddressLeftText(const TransferState& run);

}  // namespace valdmoor
