#pragma once
// A small tmpfs of the test's own, mounted over a temporary folder while the object lives,
// empty and optionally read-only: a disk that fills, or one where nothing can be made. Only
// root may mount one; elsewhere Mounted() is false and the test skips.

#include <QString>
#include <QTemporaryDir>

namespace valdmoor::test {

class ScratchDisk {
  public:
    enum class Access { ReadWrite, ReadOnly };
    explicit ScratchDisk(Access access = Access::ReadWrite, const char* size = "1m");
    ~ScratchDisk();
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // The errno of a mount that failed, for the skip's reason.
    int MountError() const { return error_; }
    QString Path() const { return folder_.path(); }
    QString FilePath(const QString& name) const { return folder_.filePath(name); }

  private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace valdmoor::test
