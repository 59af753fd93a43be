// The launcher's drawing code without a window (the toolkit with the
// launcher's fonts and theme on a 1280x800 display): the characters the
// font atlas holds, texts cut to a width, the Friends tab's rows, and how a
// frame tells that it draws the same as the one before.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/launcher/headless_frames.h"
#include "launcher/app/app.h"
#include "launcher/ui/drawn_frame.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/widgets.h"
#include "tests/support/unit/temp_home.h"

namespace tovrik::testing {
namespace {

using launcher::ui::FontFace;
using launcher::ui::theme_font;

// A window's state drawn frame by frame without a window; built as capture
// mode builds it (nothing is sent to any relay), then made an ordinary one.
class Headless {
 public:
  Headless() : frames_(bench::HeadlessFrames::create(1280, 800)) {
    EXPECT_TRUE(frames_.ok());
    app_ = std::make_unique<launcher::LauncherApp>((home_.root() / "unused.png").string());
    app_->capture.capture_path.reset();
  }
  launcher::LauncherApp& app() { return *app_; }
  bench::FrameWork frame() { return frames_->run_frame(*app_); }

 private:
  TempHome home_;
  Result<bench::HeadlessFrames> frames_;
  std::unique_ptr<launcher::LauncherApp> app_;
};

bool has_glyph(FontFace face, float size, ImWchar cp) {
  return theme_font(face, size)->FindGlyphNoFallback(cp) != nullptr;
}

TEST(LauncherFonts, GreekAndCyrillicAtStartOtherScriptsOnceDrawn) {
  Headless window;
  for (FontFace face : {FontFace::Sans, FontFace::Bold, FontFace::Mono}) {
    EXPECT_TRUE(has_glyph(face, 12.5f, 0x0418)) << "Cyrillic I";
    EXPECT_TRUE(has_glyph(face, 24.0f, 0x03A9)) << "Greek Omega";
    EXPECT_TRUE(has_glyph(face, 11.0f, 0x00EB)) << "e with diaeresis";
  }
  EXPECT_FALSE(has_glyph(FontFace::Sans, 12.5f, 0x738B)) << "no CJK before it is drawn";

  // A name with a CJK character and one that no installed font has (a
  // private-use character): the first is added between two frames, the
  // second stays the replacement character and is never asked for again.
  window.app().window.current_tab = launcher::LauncherTab::Friends;
  launcher::FriendEntry name;
  name.display_name = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xce\xa9mega \xe7\x8e\x8b Zo\xc3\xab \xee\x84\xa3";
  window.app().model.profile.friends.push_back(name);
  window.frame();
  const auto generation = launcher::ui::theme_fonts_generation();
  EXPECT_TRUE(has_glyph(FontFace::Bold, 12.5f, 0x738B)) << "the CJK character, from the fallback font";
  EXPECT_TRUE(has_glyph(FontFace::Sans, 13.5f, 0x738B));
  EXPECT_TRUE(has_glyph(FontFace::Bold, 12.5f, 0x0418)) << "the baked ones stay";
  EXPECT_FALSE(has_glyph(FontFace::Bold, 12.5f, 0xE123));
  for (int i = 0; i < 5; ++i) window.frame();
  EXPECT_EQ(launcher::ui::theme_fonts_generation(), generation) << "nothing new drawn: the atlas stays";
}

// Characters in UTF-8, from `first` on, `count` of them (all three bytes long).
std::string cjk_run(char32_t first, int count) {
  std::string text;
  for (char32_t cp = first; cp < first + static_cast<char32_t>(count); ++cp) {
    text += static_cast<char>(0xE0 | (cp >> 12));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return text;
}

// More new characters on the screen than the atlas takes beyond the baked
// ones (a hosted server's console full of CJK lines): the atlas is made once
// with as many as it takes, and one more character drawn beside them makes
// it no more, however many frames follow.
TEST(LauncherFonts, MoreCharactersThanTheAtlasTakesMakeItOnce) {
  Headless window;
  const std::string console = cjk_run(0x4E00, 600);
  const std::string one_more = cjk_run(0x6000, 1);
  launcher::ui::note_glyphs(console);
  EXPECT_TRUE(launcher::ui::refresh_theme_fonts(*ImGui::GetIO().Fonts));
  EXPECT_TRUE(has_glyph(FontFace::Mono, 12.5f, 0x4E00)) << "the first of them, from the fallback font";
  const auto generation = launcher::ui::theme_fonts_generation();
  for (int frame = 0; frame < 6; ++frame) {
    launcher::ui::note_glyphs(console);
    if (frame >= 2) launcher::ui::note_glyphs(one_more);
    EXPECT_FALSE(launcher::ui::refresh_theme_fonts(*ImGui::GetIO().Fonts)) << "frame " << frame;
  }
  EXPECT_EQ(launcher::ui::theme_fonts_generation(), generation) << "the same characters asked for: the atlas stays";
  EXPECT_TRUE(has_glyph(FontFace::Mono, 12.5f, 0x4E00));

  // Once the console is off the screen, a new character takes the room of
  // those no longer drawn, and the one refused gets its turn in the frame
  // after.
  const std::string other = cjk_run(0x7000, 1);
  for (int frame = 0; frame < 2; ++frame) {
    launcher::ui::note_glyphs(other);
    launcher::ui::note_glyphs(one_more);
    EXPECT_TRUE(launcher::ui::refresh_theme_fonts(*ImGui::GetIO().Fonts)) << "frame " << frame;
  }
  EXPECT_TRUE(has_glyph(FontFace::Sans, 12.5f, 0x7000));
  EXPECT_TRUE(has_glyph(FontFace::Sans, 12.5f, 0x6000));
  EXPECT_FALSE(has_glyph(FontFace::Sans, 12.5f, 0x4E00)) << "no longer drawn: left out";
}

// A status message with a character only it draws (the toast over a tab
// that shows nothing else of it): the character is added to the atlas.
TEST(LauncherFonts, TheStatusMessageAddsItsCharacters) {
  Headless window;
  window.app().window.current_tab = launcher::LauncherTab::Profile;
  launcher::set_status(window.app(), launcher::StatusKind::Success, "Profile saved for " + cjk_run(0x5B89, 1));
  window.frame();
  EXPECT_TRUE(has_glyph(FontFace::Sans, 12.5f, 0x5B89));
}

// Draws `draw` in a small window with the pointer at `pointer` for two
// frames (the first makes the window, the second finds it under the
// pointer); true when the second showed a tooltip (a window of its own).
bool shows_tooltip(const std::function<void()>& draw, ImVec2 pointer) {
  int windows = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("cut text", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    windows = ImGui::GetDrawData()->CmdListsCount;
  }
  return windows > 1;
}

// A text cut to any width short of its own shows itself whole in a tooltip
// while the pointer rests on it, in every primitive that cuts texts; the
// widths include those where the cut leaves out as many bytes as the
// ellipsis takes.
TEST(LauncherCutText, EveryCutTextShowsItselfWhole) {
  Headless window;
  const std::string name = "Coastal Metro Roleplay #1";
  const ImVec2 pointer(12, 14);  // on the first character: the window's padding is 8
  struct Primitive {
    const char* what;
    float size;  // of the text
    float room;  // what the primitive takes around the text
    std::function<void(float)> draw;
  };
  const Primitive primitives[] = {
      {"cut label", 13.5f, 0, [&](float width) { launcher::ui::draw_cut_label(name, width, 13.5f, 0xffffffff); }},
      {"cut text", 13.5f, 0,
       [&](float width) {
         launcher::ui::draw_cut_text_at(ImGui::GetCursorScreenPos(), width, name, 13.5f, 0xffffffff);
       }},
      {"badge", 11.0f, 14,
       [&](float width) { launcher::ui::draw_badge(name, 0xffffffff, 0xff000000, 0xff000000, width); }},
  };
  for (const Primitive& p : primitives) {
    const float whole = launcher::ui::text_size(name, p.size).x;
    EXPECT_FALSE(shows_tooltip([&] { p.draw(whole + p.room); }, pointer)) << p.what << ": whole, no tooltip";
    for (float width = 10; width < whole; width += 1) {
      EXPECT_TRUE(shows_tooltip([&] { p.draw(width + p.room); }, pointer))
          << p.what << " cut to " << width << " points (" << launcher::ui::ellipsize(name, width, p.size).shown << ")";
    }
  }
}

// The toolkit leaves rows out of view unpainted anyway; what a row costs
// is its layout. With every row laid out, 5,000 friends take about a
// hundred times the frame of 40 (and past some 16,000 rows the row
// separators alone overflow the draw list's 16-bit indices).
TEST(LauncherFriendsTab, OnlyTheRowsInViewAreLaidOut) {
  Headless window;
  window.app().window.current_tab = launcher::LauncherTab::Friends;
  auto frame_ms_with = [&](int friends) {
    window.app().model.profile.friends.clear();
    for (int i = 0; i < friends; ++i) {
      launcher::FriendEntry entry;
      entry.display_name = "Friend " + std::to_string(i);
      entry.player_uid = "0123456789abcdef0123456789abcdef";
      entry.notes = "a note";
      window.app().model.profile.friends.push_back(entry);
    }
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) ms.push_back(window.frame().cpu_ms);
    std::sort(ms.begin(), ms.end());
    return ms[3];
  };
  const double screenful = frame_ms_with(40);
  const double many = frame_ms_with(5000);
  EXPECT_LT(many, 4 * screenful + 2) << "5,000 friends: " << many << " ms a frame, 40: " << screenful << " ms";
}

TEST(DrawnFrame, TheSameDrawListsAreTheSameFrame) {
  Headless window;
  launcher::ui::DrawnFrame shown;
  window.app().window.current_tab = launcher::LauncherTab::Profile;
  window.frame();
  EXPECT_FALSE(shown.same_as(*ImGui::GetDrawData(), 1)) << "nothing is on the screen yet";
  shown.remember();
  window.frame();
  EXPECT_TRUE(shown.same_as(*ImGui::GetDrawData(), 1));
  EXPECT_FALSE(shown.same_as(*ImGui::GetDrawData(), 2)) << "another atlas or framebuffer";

  window.app().model.profile.display_name = "Someone Else";  // one text changes
  window.frame();
  EXPECT_FALSE(shown.same_as(*ImGui::GetDrawData(), 1));
  shown.remember();
  window.frame();
  EXPECT_TRUE(shown.same_as(*ImGui::GetDrawData(), 1));
}

}  // namespace
}  // namespace tovrik::testing
