#include "core/Thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace valdmoor {

namespace {

// The UI thread is the application object's thread; without one the caller is its own UI.
QObject* UiContext() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) return nullptr;
    return app;
}

// One function for the UI thread. A waiting caller keeps it on its stack and sleeps on ran
// until done; a queued one is owned by the hand-over and deleted once it has run.
struct UiRequest {
    std::function<void()> fn;
    bool wait = false;
    bool done = false;
    std::condition_variable ran;
};

// Requests travel to the UI thread through this queue, under its own lock, rather than inside
// Qt's queued calls: Qt hands those over through futexes that ThreadSanitizer cannot see, so
// every handover would look like a race and hide the real ones in the sinks. One per process,
// like the UI thread it feeds.
struct UiHandover {
    std::mutex lock;
    std::deque<UiRequest*> queue;
};

UiHandover& Handover() {
    static UiHandover handover;
    return handover;
}

void RunRequests(bool closingDown) {
    UiHandover& handover = Handover();
    std::deque<UiRequest*> taken;
    {
        std::lock_guard guard(handover.lock);
        taken.swap(handover.queue);
    }
    for (UiRequest* request : taken) {
        // While the application object is destroyed, requests are dropped as Qt drops queued
        // calls; a waiting caller is still released.
        if (!closingDown) request->fn();
        if (!request->wait) {
            delete request;
            continue;
        }
        std::lock_guard guard(handover.lock);
        request->done = true;
        request->ran.notify_all();  // under the lock: the caller may free request once it wakes
    }
}

// Posted to the application object, which does not know its type and ignores it. Qt deletes a
// posted event on the receiving thread once it has been delivered (or when the application
// object goes), so the destructor is where the UI thread takes the requests.
class RunRequestsEvent : public QEvent {
  public:
    RunRequestsEvent() : QEvent(QEvent::Type(QEvent::User + 0x5644)) {}
    ~RunRequestsEvent() override { RunRequests(QCoreApplication::closingDown()); }
};

void HandOver(QObject* ui, UiRequest* request) {
    RunRequestsEvent* wake = nullptr;
    {
        std::lock_guard guard(Handover().lock);
        // A non-empty queue already has its wake-up on the way: the UI thread takes the whole
        // queue at once, so one event per batch is enough.
        // The event is made before the unlock, so the UI thread's first look at it, under this
        // lock, follows its making.
        if (Handover().queue.empty()) wake = new RunRequestsEvent;
        Handover().queue.push_back(request);
    }
    if (wake != nullptr) QCoreApplication::postEvent(ui, wake);
}

}  // namespace

TThread::~TThread() {
    WaitFor();
}

void TThread::Start() {
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true)) return;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    failure_.Guard("run", [this] { Execute(); });
    finished_ = true;
}

void TThread::WaitFor() {
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        while (!finished_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
    }
    thread_.join();
}

void TThread::Synchronize(const std::function<void()>& fn) {
    QObject* ui = UiContext();
    if (ui == nullptr) {
        fn();
        return;
    }
    UiRequest request;
    request.fn = fn;
    request.wait = true;
    HandOver(ui, &request);
    std::unique_lock guard(Handover().lock);
    request.ran.wait(guard, [&request] { return request.done; });
}

void TThread::Queue(std::function<void()> fn) {
    QObject* ui = UiContext();
    if (ui == nullptr) {
        fn();
        return;
    }
    auto* request = new UiRequest;
    request->fn = std::move(fn);
    HandOver(ui, request);
}

}  // namespace valdmoor
