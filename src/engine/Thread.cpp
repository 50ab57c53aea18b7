#include "Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace valdmoor {

namespace {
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
    if (QObject* ui = UiContext()) {
        QMetaObject::invokeMethod(ui, fn, Qt::BlockingQueuedConnection);
    } else {
        fn();
    }
}

void TThread::Queue(std::function<void()> fn) {
    if (QObject* ui = UiContext()) {
        QMetaObject::invokeMethod(ui, std::move(fn), Qt::QueuedConnection);
    } else {
        fn();
    }
}

}  // namespace valdmoor
