#pragma once
// The exit status every command-line tool of the project ends with. A usage error is a command
// line that does not read (the tool names the argument and did nothing); a failure is anything
// that went wrong once the command line was understood.

namespace valdmoor::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailure = 2;

}  // namespace valdmoor::tools
