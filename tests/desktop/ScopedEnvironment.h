#pragma once
// Environment variables changed for one test and put back as they were when it ends.

#include <QByteArray>
#include <map>
#include <optional>

namespace valdmoor::test {

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const char* name, const QByteArray& value);
    void Unset(const char* name);

  private:
    void Remember(const char* name);

    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

}  // namespace valdmoor::test
