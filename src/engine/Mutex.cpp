/*
 * Wraps a pthread mutex of glibc's adaptive type, which std::mutex offers no way to select.
 */
#include "engine/Mutex.h"

#include "engine/Assert.h"

namespace valdmoor {

TMutex::TMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    const int rc = pthread_mutex_init(&mutex_, &attributes);
    // The initialised mutex no longer depends on the attributes, so they can go before rc is
    // checked.
    pthread_mutexattr_destroy(&attributes);
    VALDMOOR_ASSERT(rc == 0);
}

TMutex::~TMutex() {
    pthread_mutex_destroy(&mutex_);
}

void TMutex::lock() {
    pthread_mutex_lock(&mutex_);
}

void TMutex::unlock() {
    pthread_mutex_unlock(&mutex_);
}

}  // namespace valdmoor
