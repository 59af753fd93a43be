// Character presets made from the form, and the selection kept sound when a
// preset is deleted.
#include "launcher/lists/character_presets.h"

#include <gtest/gtest.h>

namespace tl = tovrik::launcher;

namespace {

// An empty string passes too, as it holds no character outside the set. The caller therefore pins
// the length of the whole id before it checks the tail.
bool is_lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The selection is stored without checking that it names one of the ids, which is what lets a
// table row below select "ghost" in a profile holding only a and b. Each preset is named after its
// id, so "a" becomes "name a", with model hash and notes empty.
tl::LauncherProfile profile_with(std::initializer_list<const char*> ids, std::optional<std::string> selected) {
  tl::LauncherProfile p;
  for (const char* id : ids) p.characters.push_back({id, std::string("name ") + id, "", ""});
  p.selected_character_id = std::move(selected);
  return p;
}

std::vector<std::string> ids_of(const tl::LauncherProfile& p) {
  std::vector<std::string> out;
  for (const auto& c : p.characters) out.push_back(c.id);
  return out;
}

}  // namespace

TEST(CharacterPresets, FormTextsAreTrimmedAndTheIdIsFresh) {
  auto a = tl::preset_from_form("  Street Racer\t", " not-hex 0xZZ ", "  night loadout ");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Street Racer");
  EXPECT_EQ(a->model_hash, "not-hex 0xZZ");  // stored as typed, only trimmed
  EXPECT_EQ(a->notes, "night loadout");
  // Five characters of "char-" plus eight hex digits make 13. The assertion has to stop the test
  // on a wrong length, because substr(5) throws on an id shorter than five characters.
  ASSERT_EQ(a->id.size(), 13u);
  EXPECT_EQ(a->id.substr(0, 5), "char-");
  EXPECT_TRUE(is_lower_hex(a->id.substr(5)));

  auto b = tl::preset_from_form("Street Racer", "", "");
  ASSERT_TRUE(b);
  // Both names trim to "Street Racer", so an id derived from the name alone would fail here.
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(b->model_hash, "");

  // Only the name decides whether a preset is made: the filled hash and notes do not rescue a
  // blank one. The last string is the three UTF-8 bytes of one character, so trimming that looked
  // at single ASCII bytes would take it for a name.
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {  // U+3000 is white space too
    EXPECT_FALSE(tl::preset_from_form(blank, "0x1", "n")) << blank;
  }
}

TEST(CharacterPresets, ANewPresetIsAppendedAndActive) {
  auto p = profile_with({"char-a", "char-b"}, "char-a");
  tl::add_and_select_preset(p, {"char-new", "New", "", ""});
  EXPECT_EQ(ids_of(p), (std::vector<std::string>{"char-a", "char-b", "char-new"}));
  EXPECT_EQ(p.selected_character_id, "char-new");
  EXPECT_TRUE(tl::is_active_preset(p, p.characters[2]));
  EXPECT_FALSE(tl::is_active_preset(p, p.characters[0]));
}

TEST(CharacterPresets, DeletingKeepsTheSelectionOnAPreset) {
  struct Case {
    const char* what;
    tl::LauncherProfile profile;
    std::size_t index;
    std::vector<std::string> ids_after;
    std::optional<std::string> selected_after;
  };
  // The selection moves only when the deleted preset is the selected one, and then to the front of
  // what remains, not to the neighbour. Deleting index 1 of a, b, c with b selected leaves a, c
  // and selects a, not c.
  Case cases[] = {
      {"active middle one: first remaining becomes active", profile_with({"a", "b", "c"}, "b"), 1,
       {"a", "c"}, "a"},
      {"active first one: the next becomes first and active", profile_with({"a", "b", "c"}, "a"), 0,
       {"b", "c"}, "b"},
      {"another one: selection stays", profile_with({"a", "b", "c"}, "c"), 0, {"b", "c"}, "c"},
      {"selection naming no preset stays as it is", profile_with({"a", "b"}, "ghost"), 0, {"b"}, "ghost"},
      {"no selection stays none", profile_with({"a", "b"}, std::nullopt), 1, {"a"}, std::nullopt},
      {"the last preset: no selection left", profile_with({"a"}, "a"), 0, {}, std::nullopt},
  };
  // The reference is not const because deletion edits the profile held in the table row.
  for (Case& c : cases) {
    EXPECT_TRUE(tl::delete_character_preset(c.profile, c.index)) << c.what;
    EXPECT_EQ(ids_of(c.profile), c.ids_after) << c.what;
    EXPECT_EQ(c.profile.selected_character_id, c.selected_after) << c.what;
  }

  auto p = profile_with({"a", "b"}, "b");
  // Index 2 equals the list's size, the first one out of range. The call reports false and leaves
  // both list and selection alone.
  EXPECT_FALSE(tl::delete_character_preset(p, 2));
  EXPECT_EQ(ids_of(p), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.selected_character_id, "b");
}

TEST(CharacterPresets, TwoPresetsWithTheSameIdAreBothActive) {
  // Ids are not checked for uniqueness; a hand-edited profile may repeat one.
  auto p = profile_with({"dup", "dup", "x"}, "dup");
  EXPECT_TRUE(tl::is_active_preset(p, p.characters[0]));
  EXPECT_TRUE(tl::is_active_preset(p, p.characters[1]));
  ASSERT_TRUE(tl::delete_character_preset(p, 1));
  // Deleting the second "dup" counts as deleting the active preset, so the selection falls to the
  // front one, which carries the same id. The value looks unchanged although it was chosen anew.
  EXPECT_EQ(p.selected_character_id, "dup");  // the first remaining has that id
}
