#include "launcher/ui/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher::ui {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Each face with the sizes its labels use, in points: every text of the
// window is set in the proportional face, strong texts are body, card
// heading or title size, monospace ones the few sizes of addresses, UIDs,
// paths and the console. Only these are baked, so the atlas is made in about
// half the time every face at every size would take.
struct FaceFile {
  FontFace face;
  const char* file;
  std::span<const float> sizes;
};
constexpr float kSansSizes[] = {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f, 18.0f, 20.0f, 24.0f};
constexpr float kBoldSizes[] = {12.5f, 16.0f, 18.0f};
constexpr float kMonoSizes[] = {11.5f, 12.0f, 12.5f, 13.0f, 13.5f};
constexpr std::array<FaceFile, 3> kFaceFiles = {{
    {FontFace::Sans, "DejaVuSans.ttf", kSansSizes},
    {FontFace::Bold, "DejaVuSans-Bold.ttf", kBoldSizes},
    {FontFace::Mono, "DejaVuSansMono.ttf", kMonoSizes},
}};

// Fonts for the characters the DejaVu faces lack (the CJK scripts above
// all), tried in this order behind each face; each is used only when it is
// installed, and only for characters that were drawn.
struct FallbackFile {
  const char* path;
  int index;  // the face within a collection
};
constexpr std::array<FallbackFile, 2> kFallbackFiles = {{
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
}};
constexpr std::size_t kMaxFontFileBytes = 64u << 20;


// Baked at start: Latin, Greek, Cyrillic and the few symbols the launcher's
// texts use (dashes, bullet, ellipsis, arrows, check marks, the replacement
// character). Other characters are added when a drawn text holds them.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x0370, 0x03FF,  // Greek and Coptic
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
    0x2030, 0x203A,  // per mille, angle quotes
    0x20AC, 0x20AC,  // euro sign
    0x2190, 0x2199,  // arrows
    0x2212, 0x2212,  // minus sign
    0x25A0, 0x25CF,  // squares, triangles, circles
    0x2713, 0x2717,  // check marks and crosses
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// At most this many characters beyond the baked ranges are in the atlas at
// once (each is baked in every face at each of its sizes, some 11,000
// texels); past it the atlas is made again with those of the frame that asked.
constexpr std::size_t kMaxAddedGlyphs = 512;

struct BakedFont {
  FontFace face;
  float size;
  ImFont* font;
};
std::vector<BakedFont> g_fonts;

// The font files, read once and lent to every atlas made from them.
std::array<std::string, kFaceFiles.size()> g_face_data;
std::array<std::optional<std::string>, kFallbackFiles.size()> g_fallback_data;
bool g_fallbacks_read = false;

// What is known of each character the toolkit can hold (16-bit ImWchar).
// Refused: more were drawn at once than the atlas takes; asked again once
// the atlas is made afresh without some the last frame did not draw.
enum class Glyph : std::uint8_t { Unknown, Baked, Added, Asked, Missing, Refused };
std::vector<Glyph> g_glyphs;
std::vector<std::uint32_t> g_drawn_in;  // the frame that last drew an added character
std::uint32_t g_frame = 1;
std::vector<ImWchar> g_asked;           // characters drawn but not in the atlas yet
std::vector<ImWchar> g_added;           // characters added to the baked ranges, ascending
std::vector<ImWchar> g_refused;
std::vector<ImWchar> g_ranges;          // the ranges of the atlas now: baked and added
std::vector<ImWchar> g_added_ranges;    // the added ones alone, for the fallback fonts
std::uint64_t g_generation = 0;

void mark_baked() {
  g_glyphs.assign(0x10000, Glyph::Unknown);
  g_drawn_in.assign(0x10000, 0);
  for (const ImWchar* r = kGlyphRanges; r[0] != 0; r += 2) {
    for (unsigned cp = r[0]; cp <= r[1]; ++cp) g_glyphs[cp] = Glyph::Baked;
  }
}

// Pairs of first and last, closed by 0: runs of consecutive characters joined.
void ranges_of(const std::vector<ImWchar>& sorted, std::vector<ImWchar>& out) {
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    out.push_back(sorted[i]);
    out.push_back(sorted[j]);
    i = j + 1;
  }
}

void make_ranges() {
  g_ranges.assign(std::begin(kGlyphRanges), std::end(kGlyphRanges) - 1);
  ranges_of(g_added, g_ranges);
  g_ranges.push_back(0);
  g_added_ranges.clear();
  ranges_of(g_added, g_added_ranges);
  g_added_ranges.push_back(0);
}

Status read_faces() {
  for (std::size_t i = 0; i < kFaceFiles.size(); ++i) {
    if (!g_face_data[i].empty()) continue;
    const std::string path = std::string(kFontFolder) + kFaceFiles[i].file;
    auto bytes = platform::read_file(path, kMaxFontFileBytes);
    if (!bytes || bytes->empty()) return Error("cannot open font " + path);
    g_face_data[i] = std::move(*bytes);
  }
  return {};
}

void read_fallbacks() {
  if (g_fallbacks_read) return;
  g_fallbacks_read = true;
  for (std::size_t i = 0; i < kFallbackFiles.size(); ++i) {
    auto bytes = platform::read_file(kFallbackFiles[i].path, kMaxFontFileBytes);
    if (bytes && !bytes->empty()) g_fallback_data[i] = std::move(*bytes);
  }
}

ImFont* add_font(ImFontAtlas& atlas, std::string& data, float size, const ImWchar* ranges, bool merge, int index,
                 const char* name) {
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 1;
  config.MergeMode = merge;
  config.FontNo = index;
  config.FontDataOwnedByAtlas = false;  // the bytes are ours and serve every atlas
  // The toolkit's name field is short: the file's own name and the size, cut to fit.
  const std::string_view file(name);
  char size_text[16];
  std::snprintf(size_text, sizeof size_text, " %.1f", static_cast<double>(size));
  const std::string label = std::string(file.substr(file.find_last_of('/') + 1)) + size_text;
  label.copy(config.Name, sizeof config.Name - 1);
  return atlas.AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), size, &config, ranges);
}

// Makes the atlas anew from the current ranges: every face at each of its
// sizes, the body size first (the first font added, the proportional face's
// body size, is the default one), each followed by the fallback fonts for the
// added characters.
Status build_atlas(ImFontAtlas& atlas) {
  if (Status read = read_faces(); !read) return read;
  const bool with_fallbacks = !g_added.empty();
  if (with_fallbacks) read_fallbacks();
  atlas.Clear();
  g_fonts.clear();
  for (std::size_t f = 0; f < kFaceFiles.size(); ++f) {
    std::vector<float> sizes;
    if (std::find(kFaceFiles[f].sizes.begin(), kFaceFiles[f].sizes.end(), kBodyTextSize) != kFaceFiles[f].sizes.end())
      sizes.push_back(kBodyTextSize);
    for (float size : kFaceFiles[f].sizes) {
      if (size != kBodyTextSize) sizes.push_back(size);
    }
    for (float size : sizes) {
      ImFont* font = add_font(atlas, g_face_data[f], size, g_ranges.data(), false, 0, kFaceFiles[f].file);
      if (!font) return Error(std::string("cannot load font ") + kFontFolder + kFaceFiles[f].file);
      g_fonts.push_back({kFaceFiles[f].face, size, font});
      if (!with_fallbacks) continue;
      for (std::size_t b = 0; b < kFallbackFiles.size(); ++b) {
        if (g_fallback_data[b]) {
          add_font(atlas, *g_fallback_data[b], size, g_added_ranges.data(), true, kFallbackFiles[b].index,
                   kFallbackFiles[b].path);
        }
      }
    }
  }
  if (!atlas.Build()) return Error("cannot build the font atlas");
  ++g_generation;
  return {};
}

void start_afresh() {
  mark_baked();
  g_asked.clear();
  g_added.clear();
  g_refused.clear();
  make_ranges();
}

}  // namespace

ImVec4 rgb_vec(unsigned hex, unsigned alpha) {
  return ImVec4(float((hex >> 16) & 0xff) / 255.0f, float((hex >> 8) & 0xff) / 255.0f, float(hex & 0xff) / 255.0f,
                float(alpha) / 255.0f);
}

Result<ImFontAtlas*> bake_theme_fonts() {
  start_afresh();
  auto* atlas = IM_NEW(ImFontAtlas)();
  if (Status built = build_atlas(*atlas); !built) {
    IM_DELETE(atlas);
    return std::move(built).error();
  }
  return atlas;
}

Status load_theme_fonts(ImGuiIO& io) {
  start_afresh();
  return build_atlas(*io.Fonts);
}

void note_glyphs(std::string_view text) {
  if (g_glyphs.empty()) return;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    i += text::decode_one(text, i, cp);
    if (cp > 0xFFFF) continue;  // beyond the toolkit's 16-bit characters: stays U+FFFD
    Glyph& known = g_glyphs[cp];
    if (known == Glyph::Added) {
      g_drawn_in[cp] = g_frame;
    } else if (known == Glyph::Unknown) {
      known = Glyph::Asked;
      g_asked.push_back(static_cast<ImWchar>(cp));
    }
  }
}

bool refresh_theme_fonts(ImFontAtlas& atlas) {
  const std::uint32_t frame = g_frame++;
  if (g_asked.empty()) return false;
  bool changed = false;
  if (g_added.size() + g_asked.size() > kMaxAddedGlyphs) {
    // Made afresh: of the added characters only those the last frame drew stay.
    std::vector<ImWchar> kept;
    for (ImWchar cp : g_added) {
      if (g_drawn_in[cp] == frame) {
        kept.push_back(cp);
      } else {
        g_glyphs[cp] = Glyph::Unknown;
      }
    }
    // The refused are asked again only when room was made: while the last
    // frame drew every added one, they would be refused again.
    if (kept.size() < g_added.size()) {
      changed = true;
      for (ImWchar cp : g_refused) g_glyphs[cp] = Glyph::Unknown;
      g_refused.clear();
    }
    g_added.swap(kept);
  }
  for (ImWchar cp : g_asked) {
    if (g_added.size() >= kMaxAddedGlyphs) {
      g_glyphs[cp] = Glyph::Refused;
      g_refused.push_back(cp);
      continue;
    }
    g_added.push_back(cp);
    g_glyphs[cp] = Glyph::Added;
    g_drawn_in[cp] = frame;
    changed = true;
  }
  g_asked.clear();
  if (!changed) return false;  // nothing new fits: the atlas stays as it is
  std::sort(g_added.begin(), g_added.end());
  make_ranges();
  if (!build_atlas(atlas)) {
    // Too much for one atlas after all: back to the baked characters alone.
    for (ImWchar cp : g_added) g_glyphs[cp] = Glyph::Missing;
    g_added.clear();
    make_ranges();
    if (!build_atlas(atlas)) std::abort();  // the baked atlas was made from these very files once
    return true;
  }
  // A character no installed font has stays the replacement character and
  // is not asked for again.
  ImFont* probe = g_fonts.front().font;
  std::vector<ImWchar> found;
  for (ImWchar cp : g_added) {
    if (probe->FindGlyphNoFallback(cp)) {
      found.push_back(cp);
    } else {
      g_glyphs[cp] = Glyph::Missing;
    }
  }
  g_added.swap(found);
  return true;
}

std::uint64_t theme_fonts_generation() { return g_generation; }

ImFont* theme_font(FontFace face, float size) {
  ImFont* best = nullptr;
  float best_distance = 0;
  for (const auto& baked : g_fonts) {
    if (baked.face != face) continue;
    float distance = std::fabs(baked.size - size);
    if (!best || distance < best_distance) {
      best = baked.font;
      best_distance = distance;
    }
  }
  return best ? best : ImGui::GetFont();
}

void apply_launcher_theme(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);

  style.ItemSpacing = ImVec2(8, 8);
  style.FramePadding = ImVec2(12, 6);

  // Corner radii and strokes of the widget states; windows keep the dark
  // defaults (radius 6, a 1-point outline).
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.ChildRounding = 8;
  style.PopupRounding = 6;
  style.WindowRounding = 6;
  style.ScrollbarRounding = 6;
  style.TabRounding = 6;
  style.FrameBorderSize = 1;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.ChildBorderSize = 1;

  ImVec4* c = style.Colors;
  const ImVec4 text = rgb_vec(0xe6edf3);
  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = rgb_vec(0x8b949e);
  c[ImGuiCol_WindowBg] = rgb_vec(0x161b22);         // floating windows
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);         // child areas show their panel
  c[ImGuiCol_PopupBg] = rgb_vec(0x1b1b1b);          // open menus and combo lists
  c[ImGuiCol_Border] = rgb_vec(0x21262d);           // outline of frames and cards
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  // Text-field interiors, the same in every state: the outline shows the
  // state (see outline_item_state); check boxes and sliders take the
  // control fills (push_control_fills).
  c[ImGuiCol_FrameBg] = rgb_vec(0x0b0f15);
  c[ImGuiCol_FrameBgHovered] = rgb_vec(0x0b0f15);
  c[ImGuiCol_FrameBgActive] = rgb_vec(0x0b0f15);
  c[ImGuiCol_TitleBg] = rgb_vec(0x161b22);
  c[ImGuiCol_TitleBgActive] = rgb_vec(0x161b22);
  c[ImGuiCol_TitleBgCollapsed] = rgb_vec(0x161b22);
  c[ImGuiCol_MenuBarBg] = rgb_vec(0x161b22);
  c[ImGuiCol_ScrollbarBg] = rgb_vec(0x0b0f15);
  c[ImGuiCol_ScrollbarGrab] = rgb_vec(0x1b222c);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb_vec(0x222b37);
  c[ImGuiCol_ScrollbarGrabActive] = rgb_vec(0x112e32);
  c[ImGuiCol_CheckMark] = text;
  c[ImGuiCol_SliderGrab] = rgb_vec(0x222b37);
  c[ImGuiCol_SliderGrabActive] = rgb_vec(0x24e5dc);
  c[ImGuiCol_Button] = rgb_vec(0x1b222c);           // a control at rest
  c[ImGuiCol_ButtonHovered] = rgb_vec(0x222b37);
  c[ImGuiCol_ButtonActive] = rgb_vec(0x112e32);
  c[ImGuiCol_Header] = rgb_vec(0x112e32);           // selected items
  c[ImGuiCol_HeaderHovered] = rgb_vec(0x222b37);
  c[ImGuiCol_HeaderActive] = rgb_vec(0x112e32);
  c[ImGuiCol_Separator] = rgb_vec(0x21262d);
  c[ImGuiCol_SeparatorHovered] = rgb_vec(0x14c8bf);
  c[ImGuiCol_SeparatorActive] = rgb_vec(0x24e5dc);
  c[ImGuiCol_ResizeGrip] = rgb_vec(0x1b222c);
  c[ImGuiCol_ResizeGripHovered] = rgb_vec(0x222b37);
  c[ImGuiCol_ResizeGripActive] = rgb_vec(0x112e32);
  c[ImGuiCol_Tab] = rgb_vec(0x1b222c);
  c[ImGuiCol_TabHovered] = rgb_vec(0x222b37);
  c[ImGuiCol_TabActive] = rgb_vec(0x112e32);
  c[ImGuiCol_TabUnfocused] = rgb_vec(0x1b222c);
  c[ImGuiCol_TabUnfocusedActive] = rgb_vec(0x112e32);
  c[ImGuiCol_TableHeaderBg] = rgb_vec(0x161b22);
  c[ImGuiCol_TableBorderStrong] = rgb_vec(0x21262d);
  c[ImGuiCol_TableBorderLight] = rgb_vec(0x21262d);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = rgb_vec(0x1b222c);    // faint background of striped rows
  c[ImGuiCol_TextSelectedBg] = rgb_vec(0x112e32);
  c[ImGuiCol_DragDropTarget] = rgb_vec(0x24e5dc);
  c[ImGuiCol_NavHighlight] = rgb_vec(0x24e5dc);
  c[ImGuiCol_NavWindowingHighlight] = rgb_vec(0x24e5dc);
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0, 0, 0, 0.35f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);
}

}  // namespace tovrik::launcher::ui
