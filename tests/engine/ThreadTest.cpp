#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/Exception.h"
#include "core/Thread.h"

namespace valdmoor {
namespace {

// Queues one call, then waits for another; records where and in which order they ran.
class Caller : public TThread {
  public:
    // Waits here because order and onUi are destroyed before the base class, while Execute may
    // still be using them.
    ~Caller() override { WaitFor(); }
    std::vector<int> order;  // touched on the UI thread only
    std::vector<bool> onUi;

  protected:
    void Execute() override {
        for (int i = 0; i < 50; ++i) {
            // Round i records 2i and 2i + 1: round 0 gives 0 and 1, round 49 gives 98 and 99. In
            // the right order each value therefore equals its index.
            Queue([this, i] { Record(2 * i); });
            Synchronize([this, i] { Record(2 * i + 1); });
        }
    }

  private:
    void Record(int value) {
        order.push_back(value);
        onUi.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
};

TEST(Thread, QueuedAndWaitedCallsRunOnTheUiThreadInOrder) {
    int argc = 1;
    char name[] = "engine_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Caller caller;
    caller.Start();
    caller.WaitFor();
    ASSERT_EQ(caller.order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(caller.order[std::size_t(i)], i);
    for (bool ui : caller.onUi) EXPECT_TRUE(ui);
    EXPECT_TRUE(caller.Finished());
}

TEST(Thread, WithoutAnApplicationCallsRunAtOnceOnTheCaller) {
    struct Direct : TThread {
        ~Direct() override { WaitFor(); }
        void Execute() override {
            worker = std::this_thread::get_id();
            Synchronize([this] { sameThread = std::this_thread::get_id() == worker; });
        }
        std::thread::id worker;
        bool sameThread = false;
    };
    Direct direct;
    direct.Start();
    direct.WaitFor();
    EXPECT_TRUE(direct.sameThread);
    EXPECT_NE(direct.worker, std::this_thread::get_id());
}

// What escapes Execute is kept for the owner, as the one error value, instead of ending the
// process: an exception of the library as an internal error of the thread, an Exception as its
// own error.
TEST(Thread, WhatEscapesExecuteIsKeptAsItsFailure) {
    struct Throwing : TThread {
        explicit Throwing(std::function<void()> fail) : fail(std::move(fail)) {}
        ~Throwing() override { WaitFor(); }
        void Execute() override { fail(); }
        std::function<void()> fail;
    };
    const struct {
        const char* name;
        std::function<void()> fail;
        QString text;  // of the failure; empty: none
    } cases[] = {
        {"nothing", [] {}, QString()},
        {"a library's exception", [] { throw std::logic_error("bad state"); },
         QStringLiteral("Internal error on the run thread: bad state")},
        {"the engine's exception", [] { throw Exception(QStringLiteral("Invalid hash: x")); },
         QStringLiteral("Invalid hash: x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Throwing thread(c.fail);
        thread.Start();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        EXPECT_EQ(thread.Failure().Text(), c.text);
    }
}

}  // namespace
}  // namespace valdmoor
