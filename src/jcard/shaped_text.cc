#include "jcard/shaped_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jcard {
namespace {

static_assert(PANGO_SCALE == 1024);
constexpr const char* family = "DejaVu Sans";
// At most this many shapes are kept (a few MB), in two generations of half as many: a
// catalogue of many tapes shares its songs, but need not keep every one.
constexpr size_t most_kept = 1 << 15;

}  // namespace

Shaper::Shaper()
    : fonts_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fonts_)) {
  // Metrics as the font has them, not as a screen's pixels would round them.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // Each glyph at its own advance, not rounded to a whole point: the document then places a
  // line's glyphs by the font's advances and need not carry an adjustment for each.
  pango_context_set_round_glyph_positions(context_, FALSE);
  for (PangoLayout*& layout : layouts_) {
    layout = pango_layout_new(context_);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // cairo maps each glyph back to its character from the font's own table, which a
    // ligature's glyph is not in: they are turned off.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0, dlig=0"));
    // A song broken inside a word shows its letters as they are, no hyphen added.
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
}

Shaper::~Shaper() {
  kept_.clear();
  older_.clear();
  short_.clear();
  once_.clear();
  for (PangoLayout* layout : layouts_) g_object_unref(layout);
  for (auto& [style, attributes] : line_attributes_) pango_attr_list_unref(attributes);
  for (cairo_scaled_font_t* font : held_) cairo_scaled_font_destroy(font);
  g_object_unref(context_);
  g_object_unref(fonts_);
}

const Shaped& Shaper::shape(std::string_view text, const TextStyle& style, int limit, bool keep,
                            Wrap wrap) {
  if (!keep) return lay_out(text, style, limit, wrap, once_.emplace_back());
  key_.assign(1, style.bold ? 'b' : 'r');
  key_ += static_cast<char>('0' + static_cast<int>(wrap));
  key_.append(reinterpret_cast<const char*>(&style.size), sizeof style.size);
  key_.append(reinterpret_cast<const char*>(&limit), sizeof limit);
  key_.append(text);
  // The short pieces every card has (numbers, digits, headings) in a table of their own,
  // small enough to stay in the processor's cache.
  if (text.size() <= 8) {
    auto found = short_.find(key_);
    if (found != short_.end()) return found->second;
    return lay_out(text, style, limit, wrap, short_[key_]);
  }
  auto found = kept_.find(key_);
  if (found != kept_.end()) return found->second;
  // A shape of the generation before is taken into this one as it is (a node moved keeps
  // its place in memory, so what was handed out of it stays valid).
  if (auto node = older_.extract(key_)) return kept_.insert(std::move(node)).position->second;
  return lay_out(text, style, limit, wrap, kept_[key_]);
}

void Shaper::start_card() {
  once_.clear();
  // The shapes in use since the last turn are kept, the others let go at the next: the
  // songs many tapes share stay, those of one tape pass.
  if (kept_.size() > most_kept / 2) {
    older_ = std::move(kept_);
    kept_.clear();
  }
  if (short_.size() > most_kept) short_.clear();
}

Shaped& Shaper::lay_out(std::string_view text, const TextStyle& style, int limit, Wrap wrap,
                        Shaped& out) {
  if (limit < 0 && wrap == Wrap::none && !text.empty()) return shape_line(text, style, out);
  return lay_out_in_layout(text, style, limit, wrap, out);
}

Shaped& Shaper::lay_out_in_layout(std::string_view text, const TextStyle& style, int limit,
                                  Wrap wrap, Shaped& out) {
  const int which = style.bold ? 1 : 0;
  PangoLayout* layout = layouts_[which];
  if (sizes_[which] != style.size) {
    sizes_[which] = style.size;
    PangoFontDescription* desc = pango_font_description_from_string(family);
    if (style.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(desc, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
  }
  pango_layout_set_width(layout, limit);
  pango_layout_set_wrap(layout, wrap == Wrap::letters ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  pango_layout_set_ellipsize(
      layout, limit < 0 || wrap != Wrap::none ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  out.width = logical.width;
  out.height = logical.height;
  out.glyphs.clear();
  out.runs.clear();
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  out.ascent = pango_layout_iter_get_baseline(iter);
  do {
    // A wrapped piece's later lines stand below its first baseline.
    const int below = pango_layout_iter_get_baseline(iter) - out.ascent;
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run == nullptr) continue;
    cairo_scaled_font_t* font =
        pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    if (held_.insert(font).second) cairo_scaled_font_reference(font);
    PangoRectangle extents;
    pango_layout_iter_get_run_extents(iter, nullptr, &extents);
    int advance = extents.x;
    const PangoGlyphString* string = run->glyphs;
    for (int i = 0; i < string->num_glyphs; ++i) {
      const PangoGlyphInfo& g = string->glyphs[i];
      if (g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0)
        out.glyphs.push_back({g.glyph, advance + g.geometry.x_offset, below + g.geometry.y_offset});
      advance += g.geometry.width;
    }
    if (!out.runs.empty() && out.runs.back().font == font)
      out.runs.back().end = static_cast<uint32_t>(out.glyphs.size());
    else
      out.runs.push_back({font, static_cast<uint32_t>(out.glyphs.size())});
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return out;
}

void Text::clear(const TextStyle& style) {
  style_ = style;
  used_ = 0;
  widest_ = 0;
  scale_ = 1;
}

void Text::add_line(Shaper& shaper, std::initializer_list<Piece> pieces) {
  if (used_ == lines_.size()) lines_.emplace_back();
  Line& line = lines_[used_++];
  line.pieces.clear();
  line.text.clear();
  line.keep = true;
  for (const Piece& p : pieces) {
    line.last = line.text.size();
    line.text += p.text;
    if (p.by_letter) {
      line.keep = false;
      for (size_t i = 0; i < p.text.size(); ++i)
        line.pieces.push_back(&shaper.shape(p.text.substr(i, 1), style_, -1, true));
    } else if (!p.text.empty() || pieces.size() == 1) {
      // An empty piece adds nothing to a line, but an empty line is a line's height.
      line.pieces.push_back(&shaper.shape(p.text, style_, -1, true));
    }
  }
  if (line.pieces.empty()) line.pieces.push_back(&shaper.shape("", style_, -1, true));
  measure(line);
  widest_ = std::max(widest_, line.width);
}

void Text::measure(Line& line) {
  line.width = line.ascent = line.descent = 0;
  for (const Shaped* s : line.pieces) {
    line.width += s->width;
    line.ascent = std::max(line.ascent, s->ascent);
    line.descent = std::max(line.descent, s->height - s->ascent);
  }
}

double Text::size_to_fit(double width) const {
  if (natural() <= width) return style_.size;
  return std::max(style_.smallest, std::floor(style_.size * width / natural() * 4) / 4);
}

void Text::fit(Shaper& shaper, double points, double width) {
  scale_ = points / style_.size;
  if (natural() * scale_ <= width) return;
  const int limit = static_cast<int>(width / scale_ * PANGO_SCALE);
  for (size_t i = 0; i < used_; ++i) {
    Line& line = lines_[i];
    if (line.width <= limit) continue;
    line.pieces.assign(1, &shaper.shape(line.text, style_, limit, line.keep));
    measure(line);
  }
}

bool Text::wrap(Shaper& shaper, double points, double width, Wrap how) {
  scale_ = points / style_.size;
  if (natural() * scale_ <= width) return true;
  const int limit = static_cast<int>(width / scale_ * PANGO_SCALE);
  for (size_t i = 0; i < used_; ++i) {
    Line& line = lines_[i];
    if (line.width <= limit) continue;
    const Shaped* last = line.pieces.back();
    const int room = limit - (line.width - last->width);
    if (room <= 0) return false;
    line.pieces.back() =
        &shaper.shape(std::string_view(line.text).substr(line.last), style_, room, line.keep, how);
    measure(line);
    if (line.width > limit) return false;
  }
  return true;
}

double Text::height() const {
  int total = 0;
  for (size_t i = 0; i < used_; ++i) total += lines_[i].ascent + lines_[i].descent;
  return static_cast<double>(total) / PANGO_SCALE * scale_;
}

void Text::show(cairo_t* cr, double x, double y) const {
  if (scale_ != 1) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale_, scale_);
    x = y = 0;
  }
  static thread_local std::vector<cairo_glyph_t> glyphs;
  glyphs.clear();
  cairo_scaled_font_t* font = nullptr;
  auto flush = [&] {
    if (glyphs.empty()) return;
    cairo_set_scaled_font(cr, font);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    glyphs.clear();
  };
  int top = 0;
  for (size_t i = 0; i < used_; ++i) {
    const Line& line = lines_[i];
    const int baseline = top + line.ascent;
    int left = 0;
    for (const Shaped* s : line.pieces) {
      uint32_t first = 0;
      for (const Shaped::Run& run : s->runs) {
        if (run.font != font) flush();
        font = run.font;
        for (uint32_t g = first; g < run.end; ++g) {
          const Shaped::Glyph& glyph = s->glyphs[g];
          glyphs.push_back({glyph.index, x + static_cast<double>(left + glyph.x) / PANGO_SCALE,
                            y + static_cast<double>(baseline + glyph.y) / PANGO_SCALE});
        }
        first = run.end;
      }
      left += s->width;
    }
    top += line.ascent + line.descent;
  }
  flush();
  if (scale_ != 1) cairo_restore(cr);
}

}  // namespace jcard

namespace jcard {

// Its width is its glyphs' advances, its ascent and height those of the union of its items'
// logical boxes, as a layout's line has them.
Shaped& Shaper::shape_line(std::string_view text, const TextStyle& style, Shaped& out) {
  PangoAttrList*& attributes = line_attributes_[{style.bold, style.size}];
  if (attributes == nullptr) {
    attributes = pango_attr_list_new();
    PangoFontDescription* desc = pango_font_description_from_string(family);
    if (style.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(desc, style.size * PANGO_SCALE);
    pango_attr_list_insert(attributes, pango_attr_font_desc_new(desc));
    pango_font_description_free(desc);
    pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0, dlig=0"));
  }
  out.glyphs.clear();
  out.runs.clear();
  const int length = static_cast<int>(text.size());
  GList* items = pango_itemize(context_, text.data(), 0, length, attributes, nullptr);
  // Text set right to left is ordered for the eye by a layout: it is left to one.
  bool right_to_left = false;
  for (GList* at = items; at != nullptr; at = at->next)
    right_to_left = right_to_left || (static_cast<PangoItem*>(at->data)->analysis.level & 1) != 0;
  if (right_to_left) {
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    return lay_out_in_layout(text, style, -1, Wrap::none, out);
  }
  PangoGlyphString* string = pango_glyph_string_new();
  int advance = 0, top = 0, bottom = 0;
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<PangoItem*>(at->data);
    pango_shape_with_flags(text.data() + item->offset, item->length, text.data(), length,
                           &item->analysis, string, PANGO_SHAPE_NONE);
    PangoRectangle logical;
    pango_glyph_string_extents(string, item->analysis.font, nullptr, &logical);
    top = std::min(top, logical.y);
    bottom = std::max(bottom, logical.y + logical.height);
    cairo_scaled_font_t* font =
        pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font));
    if (held_.insert(font).second) cairo_scaled_font_reference(font);
    for (int i = 0; i < string->num_glyphs; ++i) {
      const PangoGlyphInfo& g = string->glyphs[i];
      if (g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0)
        out.glyphs.push_back({g.glyph, advance + g.geometry.x_offset, g.geometry.y_offset});
      advance += g.geometry.width;
    }
    if (!out.runs.empty() && out.runs.back().font == font)
      out.runs.back().end = static_cast<uint32_t>(out.glyphs.size());
    else
      out.runs.push_back({font, static_cast<uint32_t>(out.glyphs.size())});
    pango_item_free(item);
  }
  g_list_free(items);
  pango_glyph_string_free(string);
  out.width = advance;
  out.ascent = -top;
  out.height = bottom - top;
  return out;
}

}  // namespace jcard
