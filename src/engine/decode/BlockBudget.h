#pragma once
// The blocks that several ParallelStreamDecoders sharing one pool may have out at once beyond
// the few each may always have, so that together they hold no more than one decoder alone.
//
// Threads: any; Take and Give lock a mutex of the budget's own. The owner keeps the budget
// until every decoder that uses it is gone.

#include <cstddef>
#include <mutex>

namespace valdmoor {

class BlockBudget {
  public:
    explicit BlockBudget(std::size_t blocks) : left_(blocks) {}
    BlockBudget(const BlockBudget&) = delete;
    BlockBudget& operator=(const BlockBudget&) = delete;

    bool Take() {  // one block more, when the budget has one left
        std::lock_guard<std::mutex> lock(mutex_);
        if (left_ == 0) return false;
        --left_;
        return true;
    }
    void Give() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++left_;
    }
    std::size_t Left() {
        std::lock_guard<std::mutex> lock(mutex_);
        return left_;
    }

  private:
    std::mutex mutex_;
    std::size_t left_;
};

}  // namespace valdmoor
