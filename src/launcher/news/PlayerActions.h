#pragma once
// What the player did over the news panel (a click, a key) that a navigation may answer. A page
// may navigate or open windows on its own at any time; only a navigation that follows an action
// of the player leaves the panel. Each action answers at most one navigation, and only one asked
// for within kAnswerMs of it, so a page that navigates in a loop gets at most one address out
// per click. Two seconds leave room for a slow machine between the click and the engine's
// request, where a browser's user activation lasts five. UI thread only.

#include <QDeadlineTimer>
#include <cstddef>
#include <deque>

namespace valdmoor {

class TPlayerActions {
  public:
    static constexpr int kAnswerMs = 2000;
    static constexpr std::size_t kMostPending = 4;  // more clicks at once are one burst

    // The player released a mouse button, ended a touch or pressed a key over the panel.
    void Add();
    // True, and the action is used up, when an action of the last kAnswerMs is still unanswered.
    bool Take();

  private:
    std::deque<QDeadlineTimer> FPending;  // oldest first
};

}  // namespace valdmoor
