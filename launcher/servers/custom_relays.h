// The master relays the player adds beside the built-in ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::launcher {

// Appends the typed relay address, trimmed. A blank text adds nothing.
// No format or duplicate check: the relay list of a refresh skips blanks and
// addresses it already holds. Returns whether an entry was added.
bool add_custom_relay(std::vector<std::string>& relays, std::string_view typed);

// "Built-in relays: US-West (host:port) · EU-Central (...) · SA-East (...)"
std::string builtin_relays_line();

}  // namespace tovrik::launcher
