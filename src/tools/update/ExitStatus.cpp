/*
 * Maps the end of a run to the exit status: a settings error is tested first and wins whatever the
 * outcome, then the outcome alone decides.
 */
#include "tools/update/ExitStatus.h"

#include "tools/common/ExitStatus.h"

namespace valdmoor {

int ExitStatusFor(const RunEnd& end) {
    if (end.cause.Kind() == ErrorKind::Settings) return tools::kExitUsage;
    switch (end.outcome) {
        case RunOutcome::Current:
        case RunOutcome::Updated:
        case RunOutcome::Planned:
            return tools::kExitOk;
        case RunOutcome::Failed:
        case RunOutcome::HandedOver:
            break;
    }
    return tools::kExitFailure;
}

}  // namespace valdmoor
