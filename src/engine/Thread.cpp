#include "Thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace valdmoor {

namespace {

// Carries calls to the UI thread. The calls wait in a queue of our own, and an eventfd that the
// UI thread's event loop watches wakes it: no Qt data structure is touched from another thread.
// (Qt's own cross-thread calls synchronise inside Qt Core, where ThreadSanitizer cannot see it,
// so that every hand-over looked like a race.) Created on the UI thread as a child of the
// application object; calls still queued when the application ends are dropped, never run.
class UiDispatcher : public QObject {
public:
    explicit UiDispatcher(QCoreApplication* app) : QObject(app), wake_(eventfd(0, EFD_CLOEXEC)) {
        if (wake_ < 0) return;
        notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { RunPending(); });
    }
    ~UiDispatcher() override {
        if (wake_ >= 0) close(wake_);
    }
    bool Usable() const { return notifier_ != nullptr; }

    void Post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(fn));
        }
        const std::uint64_t one = 1;
        while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    void RunPending() {
        std::uint64_t count = 0;
        while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty()) return;
                fn = std::move(calls_.front());
                calls_.pop_front();
            }
            fn();
        }
    }

    int wake_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// The dispatcher of the current application object, made by its first TThread::Start on the UI
// thread; null before that and after the application object is gone.
std::atomic<UiDispatcher*>& CurrentDispatcher() {
    static std::atomic<UiDispatcher*> current{nullptr};
    return current;
}

void MakeDispatcherOnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    if (CurrentDispatcher().load() != nullptr) return;
    auto* dispatcher = new UiDispatcher(app);
    if (!dispatcher->Usable()) {
        delete dispatcher;
        return;
    }
    QObject::connect(dispatcher, &QObject::destroyed, [] { CurrentDispatcher().store(nullptr); });
    CurrentDispatcher().store(dispatcher);
}

// The UI thread is the application object's thread; without one the caller is its own UI.
QObject* UiContext() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) return nullptr;
    return app;
}

}  // namespace

TThread::~TThread() { WaitFor(); }

void TThread::Start() {
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true)) return;
    MakeDispatcherOnUiThread();
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    Execute();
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
    UiDispatcher* dispatcher = CurrentDispatcher().load();
    if (dispatcher == nullptr) {  // no thread was started on the UI thread
        QMetaObject::invokeMethod(ui, fn, Qt::BlockingQueuedConnection);
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    dispatcher->Post([&] {
        fn();
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void TThread::Queue(std::function<void()> fn) {
    QObject* ui = UiContext();
    if (ui == nullptr) {
        fn();
    } else if (UiDispatcher* dispatcher = CurrentDispatcher().load()) {
        dispatcher->Post(std::move(fn));
    } else {
        QMetaObject::invokeMethod(ui, std::move(fn), Qt::QueuedConnection);
    }
}

}  // namespace valdmoor
