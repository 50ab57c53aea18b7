/*
 * Packs three strings into one fixed-size scrambled block and reads them back. Encoding appends
 * the strings, checks the size, pads with zeros and scrambles last; decoding undoes the XOR first,
 * then moves one cursor through the strings. Nothing tags a string, so both sides must keep the
 * same order.
 */
#include "platform/SettingsBlock.h"

#include <QtEndian>

namespace valdmoor {

namespace {

// A fixed byte sequence (xorshift32 from a constant seed); its only duty is to be the same
// on both sides.
constexpr std::array<std::uint8_t, kSettingsKeySize> MakeKeyTable() {
    std::array<std::uint8_t, kSettingsKeySize> table{};
    std::uint32_t state = 0x56a1d300u;
    for (auto& byte : table) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = std::uint8_t(state >> 24);
    }
    return table;
}

constexpr std::array<std::uint8_t, kSettingsKeySize> kKeyTable = MakeKeyTable();

// XOR undoes itself, so the same call scrambles and descrambles, provided the block starts at key
// index 0 both times.
void Scramble(QByteArray& block) {
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(std::uint8_t(block[i]) ^ kKeyTable[size_t(i % kSettingsKeySize)]);
}

void AppendString(QByteArray& block, const QString& text) {
    char count[2];
    // Above 65535 units the count wraps, but the units appended below then far exceed the block
    // size and EncodeSettingsBlock refuses the result.
    qToLittleEndian<quint16>(quint16(text.size()), count);
    block.append(count, 2);
    for (QChar unit : text) {
        char bytes[2];
        qToLittleEndian<quint16>(unit.unicode(), bytes);
        block.append(bytes, 2);
    }
}

// Reads one string at cursor and moves the cursor past it, never past the block's end.
QString ReadString(const QByteArray& block, qsizetype& cursor) {
    if (block.size() - cursor < 2) {
        cursor = block.size();
        return {};
    }
    const quint16 count = qFromLittleEndian<quint16>(block.constData() + cursor);
    cursor += 2;
    const qsizetype units = std::min<qsizetype>(count, (block.size() - cursor) / 2);
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(block.constData() + cursor + 2 * i));
    // Advances by the stored count, not by the units read. In a 173-byte block, a first count of
    // 100 yields (173 - 2) / 2 = 85 units, then min(2 + 200, 173) puts the cursor at the end and
    // the later strings come back empty.
    cursor = std::min<qsizetype>(cursor + 2 * qsizetype(count), block.size());
    return text;
}

}  // namespace

const std::array<std::uint8_t, kSettingsKeySize>& SettingsKeyTable() {
    return kKeyTable;
}

std::optional<QByteArray> EncodeSettingsBlock(const SettingsStrings& strings) {
    QByteArray block;
    AppendString(block, strings.newsUrl);
    AppendString(block, strings.baseUrl);
    AppendString(block, strings.runCustom);
    if (block.size() > kSettingsBlockSize) return std::nullopt;
    block.append(kSettingsBlockSize - block.size(), '\0');
    Scramble(block);
    return block;
}

SettingsStrings DecodeSettingsBlock(const QByteArray& scrambled) {
    QByteArray block = scrambled.left(kSettingsBlockSize);
    Scramble(block);
    qsizetype cursor = 0;
    SettingsStrings strings;
    strings.newsUrl = ReadString(block, cursor);
    strings.baseUrl = ReadString(block, cursor);
    strings.runCustom = ReadString(block, cursor);
    return strings;
}

}  // namespace valdmoor
