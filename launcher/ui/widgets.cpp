#include "launcher/ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui/widget_map.h"

namespace tovrik::launcher::ui {
namespace {

// The colour moved towards white (t > 0) or black (t < 0) by |t|.
ImU32 shade(ImU32 colour, float t) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
  float target = t > 0 ? 1.0f : 0.0f;
  float k = std::fabs(t);
  c.x += (target - c.x) * k;
  c.y += (target - c.y) * k;
  c.z += (target - c.z) * k;
  return ImGui::ColorConvertFloat4ToU32(c);
}

struct Card {
  CardLook look;
  float min_width = 0;
  ImVec2 origin;
  ImDrawListSplitter splitter;
};
std::vector<std::unique_ptr<Card>> g_cards;

}  // namespace

std::string_view visible_label(std::string_view label) {
  auto cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

ImVec2 text_size(std::string_view text, float size, FontFace face) {
  ImFont* font = theme_font(face, size);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void draw_label(std::string_view text, float size, ImU32 colour, FontFace face) {
  note_glyphs(text);
  ImGui::PushFont(theme_font(face, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

Response draw_framed_button(std::string_view label, ImVec2 size, const ButtonLook& look,
                            std::optional<std::string_view> shown) {
  std::string id(label);
  Response response;
  response.clicked = ImGui::InvisibleButton(id.c_str(), size);
  response.hovered = ImGui::IsItemHovered();
  response.active = ImGui::IsItemActive();

  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImU32 fill = look.fill;
  bool see_through = ((look.fill >> IM_COL32_A_SHIFT) & 0xff) == 0;
  if (see_through && (response.hovered || response.active)) {
    fill = rgb(0x222b37);  // the hovered state's fill behind a frameless button
  } else if (response.active) {
    fill = shade(fill, -0.12f);
  } else if (response.hovered) {
    fill = shade(fill, 0.08f);
  }
  if (response.hovered || response.active) {  // a control under the pointer grows by one point
    min = ImVec2(min.x - 1, min.y - 1);
    max = ImVec2(max.x + 1, max.y + 1);
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, fill, look.rounding);
  draw->AddRect(min, max, look.stroke, look.rounding, 0, 1.0f);

  std::string_view text = shown ? *shown : visible_label(label);
  note_glyphs(text);
  ImFont* font = theme_font(FontFace::Sans, look.font_size);
  ImVec2 extent = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImVec2 at(std::floor((min.x + max.x - extent.x) * 0.5f), std::floor((min.y + max.y - extent.y) * 0.5f));
  draw->PushClipRect(min, max, true);
  draw->AddText(font, font->FontSize, at, look.text, text.data(), text.data() + text.size());
  draw->PopClipRect();

  record_widget(shown ? *shown : label);
  return response;
}

void draw_badge(std::string_view text, ImU32 text_colour, ImU32 fill, ImU32 stroke) {
  note_glyphs(text);
  ImFont* font = theme_font(FontFace::Sans, 11.0f);
  ImVec2 extent = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImVec2 size(extent.x + 14, extent.y + 5);
  ImGui::Dummy(size);
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  float rounding = std::clamp(std::round(size.y / 2), 0.0f, 255.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, fill, rounding);
  draw->AddRect(min, max, stroke, rounding, 0, 1.0f);
  draw->AddText(font, font->FontSize, ImVec2(min.x + 7, min.y + 2.5f), text_colour, text.data(),
                text.data() + text.size());
  record_widget(text);
}

Response draw_primary_button(std::string_view label, float width, float height) {
  ButtonLook look{13.0f, palette::ON_ACCENT, palette::ACCENT, palette::ACCENT_STROKE, 6};
  return draw_framed_button(label, ImVec2(width, height), look);
}

Response draw_primary_button_text(std::string_view text, std::string_view id, float width, float height) {
  ButtonLook look{13.0f, palette::ON_ACCENT, palette::ACCENT, palette::ACCENT_STROKE, 6};
  return draw_framed_button(id, ImVec2(width, height), look, text);
}

Response draw_secondary_button(std::string_view label, float width, float height) {
  ButtonLook look{12.5f, palette::TEXT_BRIGHT, palette::BUTTON_FILL, palette::BUTTON_STROKE, 6};
  return draw_framed_button(label, ImVec2(width, height), look);
}

Response draw_small_button(std::string_view label) {
  std::string id(label);
  Response response;
  response.clicked = ImGui::SmallButton(id.c_str());
  response.hovered = ImGui::IsItemHovered();
  response.active = ImGui::IsItemActive();
  record_widget(label);
  return response;
}

Response draw_filter_chip(std::string_view label, bool active) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImVec2 extent = text_size(visible_label(label), 12.0f);
  ImVec2 size(extent.x + 2 * padding.x, extent.y + 2 * padding.y);
  ButtonLook look = active ? ButtonLook{12.0f, palette::ACCENT, palette::ACCENT_FILL, palette::ACCENT, 14}
                           : ButtonLook{12.0f, palette::TEXT_MUTED, palette::CARD_FILL, palette::BORDER, 14};
  return draw_framed_button(label, size, look);
}

void draw_player_count_bar(std::uint16_t players, std::uint16_t max_players, float bar_width) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
  bool full = max_players > 0 && players >= max_players;
  std::string label = std::to_string(players) + " / " + std::to_string(max_players);
  draw_label(label, 12.0f, full ? palette::WARNING : palette::TEXT_BRIGHT);

  ImGui::Dummy(ImVec2(bar_width, 5));
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, palette::TRACK_FILL, 3);
  float ratio = max_players == 0 ? 0.0f : std::min(1.0f, float(players) / float(max_players));
  if (ratio > 0) {
    float track = max.x - min.x;
    float width = std::min(track, std::max(ratio * track, 4.0f));
    draw->AddRectFilled(min, ImVec2(min.x + width, max.y), ratio >= 0.95f ? palette::WARNING : palette::ACCENT, 3);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  record_widget(label);
}

void draw_empty_state(std::string_view title, std::string_view subtitle) {
  // Inside a card the width there is ends at the card's right margin.
  float available = ImGui::GetContentRegionAvail().x;
  if (!g_cards.empty()) available -= g_cards.back()->look.margin.z;
  ImVec2 size(std::max(available, 200.0f), 140);
  ImGui::Dummy(size);
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 centre(min.x + size.x / 2, min.y + size.y / 2);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  auto centred = [&](std::string_view text, float font_size, ImU32 colour, float dy) {
    note_glyphs(text);
    ImFont* font = theme_font(FontFace::Sans, font_size);
    ImVec2 extent = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    ImVec2 at(std::floor(centre.x - extent.x / 2), std::floor(centre.y + dy - extent.y / 2));
    draw->AddText(font, font->FontSize, at, colour, text.data(), text.data() + text.size());
  };
  centred(title, 15.0f, palette::TEXT_MUTED, -12);
  centred(subtitle, 12.5f, palette::TEXT_DIM, 12);
  record_widget(title);
}

void draw_status_dot(ImU32 dot, std::string_view text) {
  note_glyphs(text);
  ImVec2 extent = text_size(text, 12.0f);
  float height = std::max(9.0f, extent.y);
  ImGui::Dummy(ImVec2(9 + 5 + extent.x, height));
  ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddCircleFilled(ImVec2(min.x + 4.5f, min.y + height / 2), 3.6f, dot, 16);
  ImFont* font = theme_font(FontFace::Sans, 12.0f);
  draw->AddText(font, font->FontSize, ImVec2(min.x + 14, std::floor(min.y + (height - extent.y) / 2)),
                palette::TEXT_MUTED, text.data(), text.data() + text.size());
  record_widget(text);
}

void begin_card(const CardLook& look, float min_width) {
  auto card = std::make_unique<Card>();
  card->look = look;
  card->min_width = min_width;
  card->origin = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  card->splitter.Split(draw, 2);
  card->splitter.SetCurrentChannel(draw, 1);
  ImGui::SetCursorScreenPos(ImVec2(card->origin.x + look.margin.x, card->origin.y + look.margin.y));
  ImGui::BeginGroup();
  if (min_width > 0) ImGui::Dummy(ImVec2(std::max(0.0f, min_width - look.margin.x - look.margin.z), 0));
  g_cards.push_back(std::move(card));
}

void end_card() {
  IM_ASSERT(!g_cards.empty());
  std::unique_ptr<Card> card = std::move(g_cards.back());
  g_cards.pop_back();
  ImGui::EndGroup();
  ImVec2 inner_max = ImGui::GetItemRectMax();
  const CardLook& look = card->look;
  ImVec2 max(inner_max.x + look.margin.z, inner_max.y + look.margin.w);
  max.x = std::max(max.x, card->origin.x + card->min_width);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  card->splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(card->origin, max, look.fill, look.rounding);
  if (look.stroke_width > 0) draw->AddRect(card->origin, max, look.stroke, look.rounding, 0, look.stroke_width);
  card->splitter.Merge(draw);

  ImGui::SetCursorScreenPos(card->origin);
  ImGui::Dummy(ImVec2(max.x - card->origin.x, max.y - card->origin.y));
}

}  // namespace tovrik::launcher::ui
