#pragma once
// The libcurl callbacks of an update run; userdata is the run's TransferState (Requests.h sets
// them up). Each returns size * count to go on, anything else to end the transfer with a write
// error. They run on the run's worker, inside curl_easy_perform, and only hand bytes on: to the
// manifest's buffer, or to the request's decoder (Decoding.h), whose Error ends the transfer.

#include <curl/curl.h>

#include <QString>
#include <cstddef>
#include <cstdint>

namespace valdmoor {

class TransferState;

// Content-Length (any case) sets both bars' maximum: the manifest's length as it travels (the
// compressed length when the service compresses it).
std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* state);
// Appends the manifest body to manifestBuffer and shows the bytes received as they travelled,
// against the Content-Length, or on bars of unknown length (kUnknownMax) where there is none,
// and the speed; a body that would pass the request's limit (TransferState::BodyLimit) ends the
// transfer.
std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* state);
// Hands the reply to the request's decoder, which writes and verifies the entries from the
// cursor on. With kept bytes (ResumeState.h) it keeps what arrives, and a reply that continues
// them first has them decoded again. A reply past the sizes its request was listed for
// (TransferProgress::ExpectListed) ends the transfer; its file and kept bytes go.
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* state);
// Both write callbacks take nothing from a reply with an HTTP status of 400 or more: its first
// bytes go to the reply's refused text, for the message, and nothing is parsed or decoded.

// After a transfer with FileWriteCallback: what the decoder still has in hand is finished and
// written; a fault found there gives CURLE_WRITE_ERROR (the reply says why), otherwise result.
CURLcode FinishFileTransfer(TransferState& run, CURLcode result);

// "%.0f B/s", "%.0f KB/s" or "%.1f MB/s", decimal units chosen from the unrounded speed.
QString SpeedText(double bytesPerSecond);
// ", N s left", ", N min left" or ", H h M min left" (rounded up) for bytesLeft at that speed;
// empty with nothing left or no speed.
QString TimeLeftText(std::int64_t bytesLeft, double bytesPerSecond);
// "N.N MB of M.M MB" as the manifest's fetch shows it, "N.N MB" without a length (expected < 0).
QString ManifestCountText(std::int64_t received, std::int64_t expected);
// "N MB of M MB (P%)" as file transfers show it; a total of 0 reads as 100%.
QString ByteCountText(std::int64_t received, std::int64_t total);

}  // namespace valdmoor
