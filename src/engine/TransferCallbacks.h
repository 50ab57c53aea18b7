#pragma once
// The libcurl callbacks of an update run; userdata is the TDownloaderThread. Each returns
// size * count to go on, anything else to end the transfer with a write error.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace valdmoor {

class TDownloaderThread;

constexpr std::size_t kOutputWindow = 65536;

// Content-Length (any case) sets both bars' maximum.
std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* worker);
// Appends the manifest body to manifestBuffer and shows bytes and speed.
std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* worker);
// Decodes the bzip2 streams of the entries from cursor on, writes and verifies each file.
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* worker);

// The speed read-out of file transfers at counter value now: a new speedText (bytes since the last
// sample over the time since it) only when more than one second of ticksPerSecond has passed.
void SampleSpeed(TDownloaderThread& run, std::int64_t now);

// "%.0f B/s", "%.0f KB/s" or "%.1f MB/s", decimal units chosen from the unrounded speed.
QString SpeedText(double bytesPerSecond);
// "N MB of M MB (P%)" as file transfers show it; a total of 0 reads as 100%.
QString ByteCountText(std::int64_t received, std::int64_t total);

// Peer and host verification on, against the system's store plus, when caFile is not empty, the
// certificates in that PEM bundle. caFile is read at each connection: it must outlive the
// transfers on the handle (pass run.settings.caFile). Set again after curl_easy_reset.
void ApplyTlsSettings(void* curlHandle, const QString& caFile);

}  // namespace valdmoor
