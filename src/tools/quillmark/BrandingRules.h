#pragma once
// What quillmark refuses to brand into a launcher build, because the build could never use it.
// Each function returns what is wrong with a value, to be said after the option's name
// ("--base \"ftp://u/\" is not an http or https address: ..."), or an empty text when the
// value is fine. Pure functions.
//
// - --base: the update service. The launcher refuses an empty address or one that does not end
//   with "/" at every start, and speaks only http and https; an address without a host, one
//   that does not parse, or one with a fragment (never sent to a server, so every request
//   would reach the same page) cannot reach a service either.
// - --mirror: another address of the same service, judged as --base is.
// - --news: the news page. The news panel shows only http, https (with a host) and about:
//   pages; empty means no news page, and the panel keeps its placeholder.
// - --run: the game client that PLAY starts, relative to the launcher's folder. It must name a
//   file: not empty, and not ending in a separator, "." or "..".
// - the three strings together must fit the settings block.
// - --pack: the launcher asks the pack for its background (-1) and the main buttons' faces of
//   both languages (50-58, 150-158) by number and cannot start without them; the pictures the
//   form stores (1000 on) are the build's own unless the pack replaces them.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/SettingsBlock.h"

namespace valdmoor::quillmark {

QString BaseAddressProblem(const QString& address);
QString NewsAddressProblem(const QString& address);
QString ClientPathProblem(const QString& path);
// Said on its own: the three options and how far over the block they are.
QString BlockSizeProblem(const SettingsStrings& strings);
// The ids a pack must carry, in order.
std::vector<std::int32_t> RequiredPackIds();
// Said after "--pack FILE": the required ids the pack's ids lack, runs written as "150-158".
QString PackIdsProblem(const std::vector<std::int32_t>& packIds);

}  // namespace valdmoor::quillmark
