#include "launcher/ui/theme.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tovrik::launcher::ui {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

struct FaceFile {
  FontFace face;
  const char* file;
};
constexpr std::array<FaceFile, 3> kFaceFiles = {{
    {FontFace::Sans, "DejaVuSans.ttf"},
    {FontFace::Bold, "DejaVuSans-Bold.ttf"},
    {FontFace::Mono, "DejaVuSansMono.ttf"},
}};

// Every size a label of the launcher uses, in points.
constexpr std::array<float, 12> kSizes = {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f,
                                          14.0f, 15.0f, 16.0f, 18.0f, 20.0f, 24.0f};

// Latin-1 and the few symbols the launcher's texts use (dashes, bullet,
// ellipsis, arrows, check marks, the replacement character).
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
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

struct BakedFont {
  FontFace face;
  float size;
  ImFont* font;
};
std::vector<BakedFont> g_fonts;

}  // namespace

ImVec4 rgb_vec(unsigned hex, unsigned alpha) {
  return ImVec4(float((hex >> 16) & 0xff) / 255.0f, float((hex >> 8) & 0xff) / 255.0f, float(hex & 0xff) / 255.0f,
                float(alpha) / 255.0f);
}

Status load_theme_fonts(ImGuiIO& io) {
  g_fonts.clear();
  io.Fonts->Clear();
  // The body size first: the first font added is the default one.
  std::vector<float> sizes{kBodyTextSize};
  for (float size : kSizes) {
    if (size != kBodyTextSize) sizes.push_back(size);
  }
  for (const auto& face : kFaceFiles) {
    std::string path = std::string(kFontFolder) + face.file;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
      std::fclose(probe);
    } else {
      return Error("cannot open font " + path);
    }
    for (float size : sizes) {
      ImFontConfig config;
      config.OversampleH = 2;
      config.OversampleV = 1;
      std::snprintf(config.Name, sizeof config.Name, "%s %.1f", face.file, size);
      ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), size, &config, kGlyphRanges);
      if (!font) return Error("cannot load font " + path);
      g_fonts.push_back({face.face, size, font});
    }
  }
  if (!io.Fonts->Build()) return Error("cannot build the font atlas");
  return {};
}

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
