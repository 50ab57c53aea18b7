// Linked into valdmoor-update-faults only: installs, as the program starts, a fault hook that
// throws at the FaultPoint named by VALDMOOR_TEST_FAULT ("writer", "digest", ...), every time
// that point is passed. Without the variable the program is valdmoor-update itself.

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/FaultPoint.h"

namespace {

const char* chosen = nullptr;

void ThrowAtChosen(const char* point) {
    if (std::strcmp(point, chosen) == 0)
        throw std::runtime_error(std::string("injected fault at ") + point);
}

const bool installed = [] {
    chosen = std::getenv("VALDMOOR_TEST_FAULT");
    if (chosen != nullptr) valdmoor::InstallFaultHook(ThrowAtChosen);
    return chosen != nullptr;
}();

}  // namespace
