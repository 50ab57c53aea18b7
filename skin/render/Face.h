#pragma once

// The four faces every image button shows.
namespace valdmoor::skin {

enum class Face { Up, Over, Down, Disabled };

enum class Language { English, Arabic };

}  // namespace valdmoor::skin
