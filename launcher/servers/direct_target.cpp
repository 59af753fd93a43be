#include "launcher/servers/direct_target.h"

#include <cstdlib>
#include <optional>

#include "proto/error.h"
#include "proto/text.h"
#include "proto/version.h"
#include "proto/wire.h"

namespace tovrik::launcher {

namespace {

// A port: an optional "+" and one or more ASCII digits, value 1 to 65535.
bool is_valid_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

bool is_room_code_char(char c) {
  return wire::kRoomCodeAlphabet.find(c) != std::string_view::npos;
}

// The code in display form when the text holds exactly six room-code
// characters, with blanks, tabs, line breaks and hyphens between them and
// lower-case letters taken as capitals.
std::optional<std::string> room_code_of(std::string_view s) {
  wire::RoomCode code{};
  std::size_t count = 0;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!is_room_code_char(c) || count == code.size()) return std::nullopt;
    code[count++] = static_cast<std::uint8_t>(c);
  }
  if (count != code.size()) return std::nullopt;
  return wire::room_code_display(code);
}

std::string address_of(std::string_view s) {
  const std::string text(s);
  if (s.front() == '[') {
    if (s.find("]:") != std::string_view::npos) return text;
    return cat(text, ":", kDefaultServerPort);
  }
  const auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return cat(text, ":", kDefaultServerPort);
  if (is_valid_port(s.substr(colon + 1))) return text;
  return cat("[", text, "]:", kDefaultServerPort);
}

}  // namespace

DirectTarget parse_direct_target(std::string_view target_text, std::string_view password_text) {
  const std::string_view s = text::trim(target_text);
  const std::string password(text::trim(password_text));
  if (s.empty()) return {DirectTarget::Rejected{"Enter an IP:Port or 6-character room code."}};

  auto as_address = [&] { return DirectTarget{DirectTarget::Address{address_of(s), password}}; };
  if (s.find('.') != std::string_view::npos || s.front() == '[') return as_address();

  std::size_t colons = 0;
  for (char c : s) colons += c == ':';
  if (colons >= 2) return as_address();

  if (colons == 0) {
    if (auto code = room_code_of(s)) return {DirectTarget::Room{std::move(*code), password}};
    return as_address();
  }

  const auto colon = s.find(':');
  const std::string_view left = text::trim(s.substr(0, colon));
  const std::string_view right = text::trim(s.substr(colon + 1));
  std::optional<std::string> code;
  if (left.find('-') != std::string_view::npos) {
    code = room_code_of(left);
  } else if (is_valid_port(right)) {
    return as_address();
  } else {
    code = room_code_of(left);
  }
  if (!code) return as_address();
  return {DirectTarget::Room{std::move(*code), right.empty() ? password : std::string(right)}};
}

DirectJoin direct_join_entry(DirectTarget target) {
  DirectJoin join;
  ServerEntry& e = join.entry;
  e.region = "Direct";
  e.version = cat("v", kVersion);
  e.tags = {"direct"};
  e.players = 0;
  if (auto* room = std::get_if<DirectTarget::Room>(&target.value)) {
    e.id = "direct-code-" + room->code;
    e.name = "Room " + room->code;
    e.description = "Direct Room Code join.";
    e.room_code = room->code;
    e.max_players = 8;
    join.password = std::move(room->password);
  } else if (auto* addr = std::get_if<DirectTarget::Address>(&target.value)) {
    e.id = "direct-ip-" + addr->address;
    e.name = addr->address;
    e.description = "Direct IP:Port join (Dedicated Server or LAN/VPN Host).";
    e.address = addr->address;
    e.max_players = 64;
    join.password = std::move(addr->password);
  } else {
    std::abort();  // a rejected target has no entry; callers show its message instead
  }
  e.password_required = !join.password.empty();
  return join;
}

}  // namespace tovrik::launcher
