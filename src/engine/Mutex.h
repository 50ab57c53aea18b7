#pragma once
// TMutex: the lock the checker threads of one check share. Its holders keep it for a few
// instructions at a time while many threads want it, so a waiter spins briefly before it
// sleeps (an adaptive mutex) instead of paying a futex sleep and wake-up for every entry.
// Lockable: use it with std::lock_guard. Not recursive; any thread.

#include <pthread.h>

namespace valdmoor {

class TMutex {
  public:
    TMutex();
    ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    void lock();
    void unlock();

  private:
    pthread_mutex_t mutex_;
};

}  // namespace valdmoor
