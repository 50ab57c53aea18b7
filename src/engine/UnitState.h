#pragma once
// The transfer state shared by every part of the update engine, and therefore limited to one run
// at a time: the window keeps a second run from starting while one runs. Kept here, in one place.

#include <bzlib.h>
#include <curl/curl.h>

#include <QString>

namespace valdmoor {

struct UnitState {
    CURL* sharedHandle = nullptr;  // the run's handle: manifest, batches, the launcher's own file
    bz_stream bzStream{};          // decoder of the entry being written (default allocator)
    QString lastServerText;        // body of the last reply that was not a bzip2 stream
};

UnitState& Unit();

}  // namespace valdmoor
