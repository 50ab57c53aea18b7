/*
 * Keeps a short queue of deadlines: Add appends one, Take drops the expired ones and spends the
 * oldest left.
 */
#include "launcher/news/PlayerActions.h"

namespace valdmoor {

void TPlayerActions::Add() {
    if (FPending.size() == kMostPending) FPending.pop_front();
    FPending.emplace_back(kAnswerMs);
}

bool TPlayerActions::Take() {
    while (!FPending.empty() && FPending.front().hasExpired()) FPending.pop_front();
    if (FPending.empty()) return false;
    FPending.pop_front();
    return true;
}

}  // namespace valdmoor
