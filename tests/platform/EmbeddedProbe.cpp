// Reads the entries embedded in its own executable, as the launcher does at start, and prints
// one line per entry: NAME=CONTENT. Exit 0 when the data reads, 3 when it is missing or damaged.

#include <cstdio>

#include "platform/EmbeddedData.h"

int main() {
    const valdmoor::EmbeddedData data = valdmoor::EmbeddedData::OfRunningExecutable();
    if (data.GetStatus() != valdmoor::EmbeddedData::Status::Ok) {
        std::printf("status %d: %s\n", static_cast<int>(data.GetStatus()),
                    data.Error().toUtf8().constData());
        return 3;
    }
    for (const valdmoor::EmbeddedEntry& entry : data.Entries())
        std::printf("%s=%s\n", entry.name.toUtf8().constData(),
                    data.Read(entry.name).value_or("(unreadable)").constData());
    return 0;
}
