#pragma once
// A worker thread in the manner the engine expects: Execute runs once, from Start(), and the owner
// waits with WaitFor. Synchronize runs a function on the UI thread (the thread of
// the QCoreApplication) and waits for it; Queue runs it there without waiting. Without an
// application object, or when called on the UI thread itself, both run the function at once on
// the calling thread.
//
// A derived class must call WaitFor() in its own destructor: the base destructor cannot wait for
// an Execute that uses the derived part. For the same reason a class that runs at once calls
// Start() at the end of its own constructor, never the base.
//
// What escapes Execute is caught on the thread and kept as Failure(), for the owner to show
// once it has waited: a worker thread never ends the process.

#include <atomic>
#include <functional>
#include <thread>

#include "core/ThreadFailure.h"

namespace valdmoor {

class TThread {
  public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; does nothing when it already runs or ran.
    void Start();
    // Asks Execute to stop; Execute looks at Terminated() where it can.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Blocks until Execute has returned (at once when it never started). Any thread but this one;
    // on the UI thread it keeps delivering Synchronize and Queue calls while it waits, so a
    // worker blocked in Synchronize can finish.
    void WaitFor();
    // True once Execute has returned.
    bool Finished() const { return finished_; }
    // What escaped Execute, once Finished; an empty Error when it returned.
    Error Failure() const { return failure_.First(); }

    // Runs fn on the UI thread and waits until it has run.
    static void Synchronize(const std::function<void()>& fn);
    // Runs fn on the UI thread later; the caller does not wait. fn must capture values, not the
    // thread object, which may be gone when it runs.
    static void Queue(std::function<void()> fn);

  protected:
    virtual void Execute() = 0;

  private:
    void Run();

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    ThreadFailure failure_;
};

}  // namespace valdmoor
