#pragma once
// What is wrong with the chunk store of a served tree, as a client would find it: for every
// entry of a manifest (files.xml, or a kept copy of an earlier one) that points into the store,
// its index must match its digest and decode, every frame must lie in a pack whose bytes match
// its name and decode to its chunk, the file must reassemble to the entry's MD5, and every
// offered patch must be there with the offered size and SHA-256; a dictionary the manifest
// names must be there and match its digest.

#include <filesystem>
#include <string>
#include <vector>

namespace valdmoor::test {

std::vector<std::string> StoreProblems(const std::filesystem::path& www,
                                       const std::filesystem::path& manifest);

// Entries of the manifest with store attributes (chunks or chunk).
std::size_t StoredEntries(const std::filesystem::path& manifest);

}  // namespace valdmoor::test
