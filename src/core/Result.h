#pragma once
// What a step that makes something returns: the thing made, or the Error that kept it from
// being made, instead of a null and an errno through an out-parameter.
//
//   Result<std::unique_ptr<EntryWriter>> opened = EntryWriter::Open(target, entry);
//   if (opened.Failed()) return Refuse(opened.Failure());
//   writer = opened.Take();

#include <utility>

#include "core/Assert.h"
#include "core/Error.h"

namespace valdmoor {

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts, as it is returned
    Result(Error error) : error_(std::move(error)) { VALDMOOR_ASSERT(error_.Failed()); }

    bool Failed() const { return error_.Failed(); }
    const Error& Failure() const { return error_; }
    // The value made; only of a Result that did not fail.
    T Take() {
        VALDMOOR_ASSERT(!Failed());
        return std::move(value_);
    }

  private:
    T value_{};
    Error error_;
};

}  // namespace valdmoor
