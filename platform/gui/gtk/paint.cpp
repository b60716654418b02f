/*
 * Paints an owner-drawn button from a ButtonLook onto a cairo context: a gradient face, a bevel
 * and a border, an optional picture at the left, a centred caption laid out by Pango, and a dotted
 * focus mark on top. captionLayout and paintButton both size the picture through pictureWidth, so
 * the caption's width leaves room for it. Font options and resolution are set on each layout, not
 * taken from the surface. paintButton saves and restores the cairo state, so the caller's context
 * comes back unchanged.
 */
#include "platform/gui/gtk/paint.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdk.h>

#include "platform/gui/kit.h"

namespace gui::gtkui {

namespace {

// Gap in pixels between the button's edge, the picture and the caption.
constexpr int kMargin = 4;
// Appended after the named font in a comma-separated family list, so Pango can fall back to it for
// glyphs the first font lacks.
constexpr const char* kArabicFallback = "DejaVu Sans";
constexpr double kResolution = 96;  // dots per inch of every caption's layout
// The largest font size that the caption is drawn in: FreeType carries a size in pixels per em in
// 16 bits, and a surface may be scaled up to three times for a dense screen. Beyond it the font
// would fail to load and the caption be drawn in none.
constexpr double kLargestPoints = 65535.0 / 3 * 72 / kResolution;

// Font options set on the layout itself, so that the caption looks the same on every surface.
void fixFontOptions(PangoLayout* layout) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), kResolution);
  // Needed after changing the context's options, or the layout could keep metrics computed under
  // the old ones.
  pango_layout_context_changed(layout);
  cairo_font_options_destroy(o);
}

// Fits the picture to the button's height less both margins and never scales it up. Example: a
// 48x32 picture in a button 24 high gives room 16, drawnHeight 16 and width 48*16/32 = 24. With no
// picture it returns 0 and leaves drawnHeight as it was.
int pictureWidth(const ButtonLook& look, int& drawnHeight) {
  if (!look.picture) return 0;
  int pw = gdk_pixbuf_get_width(look.picture), ph = gdk_pixbuf_get_height(look.picture);
  int room = std::max(1, look.height - 2 * kMargin);
  drawnHeight = std::min(ph, room);
  return ph > 0 ? pw * drawnHeight / ph : 0;
}

}  // namespace

PangoFontDescription* buttonFont(const ButtonLook& look) {
  std::string families = look.fontName.empty() ? std::string(kArabicFallback) : look.fontName + "," + kArabicFallback;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, families.c_str());
  // Zero or a negative size falls back to 10 points. Larger sizes are capped at 65535/3*72/96 =
  // 16383.75 points.
  double points = look.fontSize > 0 ? std::min(look.fontSize, kLargestPoints) : 10;
  pango_font_description_set_size(d, static_cast<int>(points * PANGO_SCALE));
  pango_font_description_set_weight(d, look.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, look.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

PangoLayout* captionLayout(cairo_t* cr, const ButtonLook& look) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  fixFontOptions(layout);
  PangoFontDescription* font = buttonFont(look);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  PangoAttrList* attrs = pango_attr_list_new();
  if (look.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (look.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  int ph = 0;
  int left = look.picture ? kMargin + pictureWidth(look, ph) + kMargin : kMargin;
  // The caption gets what is left right of the picture, at least 1 pixel. Example: width 100 with
  // a 24-pixel picture gives left 4+24+4 = 32 and a layout width of 100-32-4 = 64, beyond which
  // the text is cut with an ellipsis.
  pango_layout_set_width(layout, std::max(1, look.width - left - kMargin) * PANGO_SCALE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, look.caption.c_str(), -1);
  return layout;
}

void paintButton(cairo_t* cr, const ButtonLook& look) {
  const double w = look.width, h = look.height;
  const int shift = look.pressed ? 1 : 0;
  cairo_save(cr);

  cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, h);
  for (const GradientStop& s : buttonGradient()) {
    // A pressed button mirrors the gradient's offsets, so the face appears lit from below. Its
    // contents also move one pixel right and down through shift.
    double at = look.pressed ? 1.0 - s.offset : s.offset;
    cairo_pattern_add_color_stop_rgb(face, at, s.r, s.g, s.b);
  }
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);

  cairo_set_line_width(cr, 1);
  if (!look.pressed) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Half-pixel coordinates centre the 1-pixel line on a pixel row, so it is drawn sharp rather
    // than spread over two rows.
    cairo_move_to(cr, 1.5, h - 1.5);
    cairo_line_to(cr, 1.5, 1.5);
    cairo_line_to(cr, w - 1.5, 1.5);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.33, 0.33, 0.33);
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);

  int left = kMargin;
  if (look.picture) {
    int ph = 0;
    int pw = pictureWidth(look, ph);
    if (pw > 0 && ph > 0) {
      cairo_save(cr);
      double top = (h - ph) / 2.0 + shift;
      cairo_rectangle(cr, kMargin + shift, top, pw, ph);
      // Clipping to the fitted rectangle keeps the scaled pixbuf from painting past it.
      cairo_clip(cr);
      cairo_translate(cr, kMargin + shift, top);
      cairo_scale(cr, static_cast<double>(pw) / gdk_pixbuf_get_width(look.picture),
                  static_cast<double>(ph) / gdk_pixbuf_get_height(look.picture));
      gdk_cairo_set_source_pixbuf(cr, look.picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      // The caption moves right only when a picture was actually drawn.
      left += pw + kMargin;
    }
  }

  PangoLayout* layout = captionLayout(cr, look);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
  // Vertically centred and floored to a whole pixel, so the glyphs are not blurred across rows.
  cairo_move_to(cr, left + shift, std::floor((h - th) / 2.0) + shift);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);

  // The mark is drawn only if the button is wider and taller than 2*3+1 = 7 pixels; otherwise its
  // rectangle would have no positive size.
  if (look.focused && w > 2 * kFocusInset + 1 && h > 2 * kFocusInset + 1) {
    // One pixel on, one off, on whole pixels: no smoothing blurs the dots.
    const double dot = 1;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_dash(cr, &dot, 1, 0);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
    cairo_rectangle(cr, kFocusInset + 0.5, kFocusInset + 0.5, w - 2 * kFocusInset - 1, h - 2 * kFocusInset - 1);
    cairo_stroke(cr);
  }
  // Also undoes the focus mark's antialias and dash settings.
  cairo_restore(cr);
}

}  // namespace gui::gtkui
