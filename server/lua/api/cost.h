// What the scripting API's own work counts as against the instruction budgets
// of runtime.h, so that no script buys work past its budget by handing large
// texts and tables to the server, by asking for large results, or by asking
// for database statements by the thousand. The rates charge about one
// instruction per 25 ns of the server's work on the build machine
// (bench/api_costs prints both), where a Lua instruction itself takes a few
// nanoseconds: a raise of an event that spends the highest event budget
// (4 x 10,000,000) on API calls holds the worker for about a second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/lua/runtime.h"

struct lua_State;

namespace tovrik::lua {

// Every call through the API frame: the lock, the frame, the results.
inline constexpr std::uint64_t kApiCallInstructions = 20;
// A text argument, charged before it is checked or read.
inline constexpr std::size_t kTextBytesPerInstruction = 4;
// One call that runs database statements (besides what it reads and writes).
inline constexpr std::uint64_t kDatabaseCallInstructions = 3000;
// JSON: each value written or read, and the text written or read.
inline constexpr std::uint64_t kJsonValueInstructions = 8;
inline constexpr std::size_t kJsonBytesPerInstruction = 1;
// One row handed back (a player, an inventory item, a vehicle) as a table.
inline constexpr std::uint64_t kResultRowInstructions = 100;
// Source text compiled by load, for each byte.
inline constexpr std::uint64_t kChunkInstructionsPerByte = 2;

// For phase 1 of an API function (they raise the limit error).
inline void charge_text(lua_State* L, std::size_t bytes) { charge_instructions(L, bytes / kTextBytesPerInstruction); }
inline void charge_database_call(lua_State* L) { charge_instructions(L, kDatabaseCallInstructions); }

// For bodies (they do not raise; the frame does after the body).
inline void count_json(lua_State* L, std::uint64_t values, std::size_t bytes) {
  count_instructions(L, values * kJsonValueInstructions + bytes / kJsonBytesPerInstruction);
}
inline void count_result_rows(lua_State* L, std::size_t rows) { count_instructions(L, rows * kResultRowInstructions); }

}  // namespace tovrik::lua
