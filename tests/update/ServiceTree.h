#pragma once
// An update service tree written by the test itself: files.xml, one .bz2 per entry and
// download.php, so that a test can choose what valdmoor-publish would never write (declared
// sizes, a stale digest, a broken stream, a missing file).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace valdmoor::test {

struct TreeEntry {
    QString path{};        // manifest path, "\" separators
    QByteArray content{};  // the file the client should end up with
    bool critical = false;
    bool once = false;
    double timestamp = 1.0;
    std::optional<std::int64_t> declaredSize{};  // size attribute; default: the real .bz2 size
    std::optional<QByteArray> served{};          // bytes of the .bz2 as served; default: bzip2
                                                 // of content
    bool publishFile = true;                     // false: the .bz2 is left out of the tree
};

class ServiceTree {
  public:
    explicit ServiceTree(QString root);

    void Add(TreeEntry entry);
    // The self entry (first child of the document element).
    void SetSelf(QString path, QByteArray content);
    // Writes files.xml, the .bz2 files and download.php into root.
    void Write() const;

    const QString& Root() const { return root_; }

  private:
    QString root_;
    std::vector<TreeEntry> entries_;
    std::optional<TreeEntry> self_;
};

QByteArray Bzip2Bytes(const QByteArray& data);  // one bzip2 stream
QByteArray Md5Hex(const QByteArray& data);
// The timestamp attribute for value: the 16 hexadecimal digits of its bits.
QByteArray TimestampHex(double value);
// Path of the repository's download.php.
QString DownloadPhp();

}  // namespace valdmoor::test
