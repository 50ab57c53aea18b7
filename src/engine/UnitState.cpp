/*
 * Holds the single UnitState, built on the first Unit() call.
 */
#include "UnitState.h"

namespace valdmoor {

UnitState& Unit() {
    static UnitState state;
    return state;
}

}  // namespace valdmoor
