#include "core/ThreadFailure.h"

#include <exception>
#include <new>

#include "core/Exception.h"

namespace valdmoor {

Error CaughtError(const char* threadKind) {
    const QString kind = QString::fromUtf8(threadKind);
    try {
        throw;
    } catch (const Exception& error) {
        return error.AsError();
    } catch (const std::bad_alloc&) {
        return Error(ErrorKind::Internal,
                     QStringLiteral("Out of memory on the %1 thread. Close other programs and "
                                    "try again.")
                         .arg(kind));
    } catch (const std::exception& error) {
        return Error(ErrorKind::Internal, QStringLiteral("Internal error on the %1 thread: %2")
                                              .arg(kind, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        return Error(
            ErrorKind::Internal,
            QStringLiteral("Internal error on the %1 thread: an unknown exception").arg(kind));
    }
}

void ThreadFailure::Hand(Error error) noexcept {
    std::lock_guard lock(mutex_);
    if (failed_.load(std::memory_order_relaxed)) return;
    first_ = std::move(error);
    failed_.store(true, std::memory_order_release);
}

Error ThreadFailure::First() const {
    std::lock_guard lock(mutex_);
    return first_;
}

}  // namespace valdmoor
