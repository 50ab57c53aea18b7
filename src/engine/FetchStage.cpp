#include "FetchStage.h"

#include "DownloaderThread.h"

namespace valdmoor {

// Placeholder until the fetch stage lands: nothing is fetched.
FetchResult FetchFiles(TDownloaderThread& run, std::vector<File>& list) {
    if (!list.empty()) return FetchResult::Failed;
    run.SetStatusId(7);
    run.fields.statusText = run.Text(7);
    run.ApplyFields();
    return FetchResult::Success;
}

}  // namespace valdmoor
