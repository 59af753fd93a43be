// Friends tab: the favourite servers with their Join and the hand-kept
// friend list with its Add Friend row. Add Friend calls its action at once;
// removals, the copied notice and the favourite's join are requests the
// central panel carries out.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/lists/favorite_servers.h"
#include "launcher/ui/clipboard.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

constexpr float kHeadingSize = 16.0f;

void draw_heading(const char* text) { draw_label(text, kHeadingSize, palette::TEXT_BRIGHT, FontFace::Bold); }

// Draws the name, badge and address from the left and the controls against `right`. Enter and the
// Join button both set `join`, which becomes one request after the row has ended.
void draw_favorite_row(LauncherApp& app, const FavoriteServer& favorite, std::size_t index, float right,
                       FriendsTabRequests& requests) {
  const std::string n = std::to_string(index);
  const float row_height = ImGui::GetFrameHeight();
  CentredRow row(row_height);
  row.next(line_height(kBodyTextSize));
  draw_label(favorite.name, kBodyTextSize, palette::TEXT_BRIGHT, FontFace::Bold);
  record_widget("favorite:" + n);
  if (favorite.password_required) {
    row.next(text_size("password", 11.0f).y + 5);
    draw_badge("password", palette::WARNING, palette::CARD_FILL, palette::WARNING);
  }
  row.next(line_height(12.0f, true));
  // A favourite without an address is shown by its room code.
  draw_label(favorite.address.empty() ? favorite.room_code : favorite.address, 12.0f, palette::ACCENT,
             FontFace::Mono);

  // Right-aligned, from the right: Remove, Join, and the password field when one is needed.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The group's width must be known before its first item is placed, so 62 and 110 here have to
  // match the widths given to the button and the field below. With Remove 60 wide and a spacing of
  // 8 the group is 130, or 248 with the password field; at a right edge of 700 it starts at 570 or
  // 452.
  float group = small_button_width("Remove") + spacing + 62;
  if (favorite.password_required) group += 110 + spacing;
  bool join = false;
  std::string* password = nullptr;
  if (favorite.password_required) {
    row.next_at(right - group, row_height);
    // The field edits the string held in friends_view, so what was typed outlasts this frame. The
    // pointer stays null when no password is needed, and the request then carries an empty one.
    password = &app.friends_view.favorite_passwords[favorite_password_key(favorite, index)];
    // Enter in the field joins like the button.
    join = draw_text_field("favorite_password:" + n, "Password", *password, 110,
                           ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    // The field has already opened the group, so Join just follows it; without a field, next_at
    // below does the placing.
    row.next(24);
  } else {
    row.next_at(right - group, 24);
  }
  // Only ever sets `join` to true, so an Enter caught by the field above is kept.
  if (draw_primary_button("Join##fav" + n, 62, 24)) join = true;
  row.next(line_height(kBodyTextSize));
  // The caller's loop still holds references into the list, so the removal is left as a request.
  if (draw_small_button("Remove##fav" + n)) requests.favorite_remove = index;
  row.end();

  if (join) requests.favorite_join = JoinRequest{favorite_join_entry(favorite, index), password ? *password : ""};
}

void draw_favorite_list(LauncherApp& app, float right, FriendsTabRequests& requests) {
  // Read before anything is drawn, while the cursor is at the content's left edge, where the
  // separators begin.
  const float left = ImGui::GetCursorPosX();
  draw_heading("Favorite Servers");
  add_space(6);
  const auto& favorites = app.model.profile.favorite_servers;
  if (favorites.empty()) {
    constexpr const char* kNone = "No favorite servers saved yet. Click '+ Save' in the Servers tab to pin one.";
    draw_label(kNone, 12.5f, palette::TEXT_DIM);
    record_widget(kNone);
    return;
  }
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    // Keeps the IDs of one row's items apart from those of the other rows.
    ImGui::PushID(static_cast<int>(i));
    draw_favorite_row(app, favorites[i], i, right, requests);
    ImGui::PopID();
    draw_row_separator(left, right);
  }
}

void draw_add_friend_row(LauncherApp& app) {
  FriendsView& form = app.friends_view;
  // At least as high as the 26-high button, even when the text fields are lower.
  const float row_height = std::max(ImGui::GetFrameHeight(), 26.0f);
  CentredRow row(row_height);
  row.next(ImGui::GetFrameHeight());
  draw_text_field("friend_name_input", "Display Name", form.friend_name_input, 160);
  row.next(ImGui::GetFrameHeight());
  draw_text_field("friend_id_input", "Player UID or Server IP:Port", form.friend_id_input, 230);
  row.next(ImGui::GetFrameHeight());
  draw_text_field("friend_note_input", "Notes", form.friend_note_input, 170, 0, kMaxNoteFieldBytes);
  row.next(26);
  const bool add = draw_primary_button("Add Friend", 94, 26).clicked;
  row.end();
  // Runs once the row is complete and before draw_friend_list reads the friends, so the loop there
  // does not see the list change midway.
  if (add) add_friend(app);
}

void draw_friend_row(const FriendEntry& entry, std::size_t index, float right, FriendsTabRequests& requests) {
  const std::string n = std::to_string(index);
  // Depends on the font alone and not on which fields the entry has, because the clipper in
  // draw_friend_list works out the positions of unseen rows from one measured height.
  const float row_height = line_height(kBodyTextSize) + 4;
  CentredRow row(row_height);
  row.next(line_height(kBodyTextSize));
  draw_label("@" + entry.display_name, kBodyTextSize, palette::ACCENT, FontFace::Bold);
  record_widget("friend:" + n);
  if (!entry.player_uid.empty()) {
    row.next(line_height(11.5f, true));
    draw_label(entry.player_uid, 11.5f, palette::TEXT_DIM, FontFace::Mono);
  }
  if (!entry.notes.empty()) {
    row.next(line_height(12.0f));
    draw_label(entry.notes, 12.0f, palette::TEXT_MUTED);
  }

  // Right-aligned, from the right: Remove, then Copy when there is an identifier.
  const bool copyable = !entry.player_uid.empty();
  // With Remove 60 wide, Copy 45 and a spacing of 8, the group is 113; without an identifier it is
  // 60.
  float group = small_button_width("Remove");
  if (copyable) group += small_button_width("Copy") + ImGui::GetStyle().ItemSpacing.x;
  row.next_at(right - group, line_height(kBodyTextSize));
  if (copyable) {
    if (draw_small_button("Copy##friend" + n)) {
      // The text is copied at once; the request only reports that it happened.
      copy_to_clipboard(entry.player_uid);
      requests.friend_id_copied = true;
    }
    // Moves on from Copy; when there is no Copy, next_at has already placed Remove.
    row.next(line_height(kBodyTextSize));
  }
  if (draw_small_button("Remove##friend" + n)) requests.friend_remove = index;
  row.end();
}

void draw_friend_list(LauncherApp& app, float right, FriendsTabRequests& requests) {
  const float left = ImGui::GetCursorPosX();
  draw_heading("Friends");
  add_space(6);
  draw_add_friend_row(app);
  add_space(8);
  const auto& friends = app.model.profile.friends;
  if (friends.empty()) {
    draw_label("No friends added yet.", 12.5f, palette::TEXT_DIM);
    record_widget("No friends added yet.");
    return;
  }
  // Only the rows in view are drawn: every row with its separator is one
  // pitch high, which the clipper measures on the first row.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(friends.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      // The clipper gives positions in the whole list, not in the visible part, so a Remove
      // clicked after scrolling still names the right friend.
      const auto i = static_cast<std::size_t>(row);
      ImGui::PushID(row);
      draw_friend_row(friends[i], i, right, requests);
      ImGui::PopID();
      draw_row_separator(left, right);
    }
  }
  clipper.End();
}

}  // namespace

// Stacks two cards of the full width, favourites above friends, and gives both lists the same
// right edge to align their buttons to.
void draw_friends_tab(LauncherApp& app, FriendsTabRequests& requests) {
  const float width = ImGui::GetContentRegionAvail().x;
  const float margin = CardLook{}.margin.x;
  // Worked out before begin_card, while the cursor is still at the card's outer left: from x 8, a
  // width of 800 and a margin of 12 give 796. It is a window x, as next_at and draw_row_separator
  // expect.
  const float right = ImGui::GetCursorPosX() + width - margin;  // the cards' inner right edge

  begin_card(CardLook{}, width);
  draw_favorite_list(app, right, requests);
  end_card();
  add_space(12);
  begin_card(CardLook{}, width);
  draw_friend_list(app, right, requests);
  end_card();
}

}  // namespace tovrik::launcher::ui
