#pragma once
// The settings block that ties a launcher build to one game server, carried as the embedded
// entry "SETTINGS" and written by quillmark:
//
//   173 bytes, stored scrambled: byte i XOR settings key table[i mod 512]
//   plain := newsUrl | baseUrl | runCustom, each a u16 little-endian count of UTF-16 code units
//            followed by the units (UTF-16LE, no terminator); the rest is not read
//
// Three strings fit when 6 + 2 * (their units together) <= 173, so at most 83 units. The key
// table only has to be the same in the launcher and in quillmark. Pure functions.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace valdmoor {

inline constexpr qsizetype kSettingsBlockSize = 173;
inline constexpr qsizetype kSettingsKeySize = 512;
inline const QString kSettingsEntryName = QStringLiteral("SETTINGS");
// Beside the block: a build that carries this entry (quillmark --languages) shows its two
// language buttons; its content is not read.
inline const QString kLanguageButtonsEntryName = QStringLiteral("LANGUAGES");

struct SettingsStrings {
    QString newsUrl;
    QString baseUrl;
    QString runCustom;
};

const std::array<std::uint8_t, kSettingsKeySize>& SettingsKeyTable();

// The scrambled block; nullopt when the three strings do not fit.
std::optional<QByteArray> EncodeSettingsBlock(const SettingsStrings& strings);

// Descrambles and reads the three strings. A count that runs past the block's end yields the
// units that fit; a block cut short ends where its bytes end.
SettingsStrings DecodeSettingsBlock(const QByteArray& scrambled);

}  // namespace valdmoor
