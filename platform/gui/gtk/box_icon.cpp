/*
 * Draws each box kind's sign with cairo and gives GTK's message type for each kind. kSigns holds
 * one row per kind, checked against BoxKind's order when compiled, and sign() indexes it by kind.
 * paintBoxIcon wraps the row's painter in a save and restore, so its colours, line settings and
 * antialiasing do not reach the caller's context. Every painter takes the square's side s and
 * places each point as a fraction of it.
 */
#include "platform/gui/gtk/box_icon.h"

#include <cmath>

#include "platform/runtime/check.h"

namespace gui::gtkui {

namespace {

constexpr double kPi = 3.14159265358979323846;

void setColour(cairo_t* cr, IconColour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A disc with a darker rim.
void disc(cairo_t* cr, double s, IconColour fill) {
  // The radius of 0.46s leaves room for the rim: at s=48 the disc reaches 22.08, and half the
  // 1.44-wide rim brings it to 22.8, inside the half-side of 24.
  cairo_arc(cr, s / 2, s / 2, s * 0.46, 0, 2 * kPi);
  setColour(cr, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, s * 0.03);
  // The rim is the fill at 60%: the blue (0.18, 0.42, 0.78) gives (0.108, 0.252, 0.468).
  setColour(cr, {fill.r * 0.6, fill.g * 0.6, fill.b * 0.6});
  cairo_stroke(cr);
}

void dot(cairo_t* cr, double x, double y, double r) {
  // A new sub-path keeps the circle from being joined by a line to the path's current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
  cairo_fill(cr);
}

void question(cairo_t* cr, double s, IconColour fill) {
  disc(cr, s, fill);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The hook: an arc over the top, then down to the middle.
  cairo_arc(cr, s * 0.5, s * 0.38, s * 0.13, kPi * 1.05, kPi * 2.35);
  cairo_curve_to(cr, s * 0.52, s * 0.5, s * 0.5, s * 0.52, s * 0.5, s * 0.6);
  // The stroke clears the path, so the dot below is filled on its own.
  cairo_stroke(cr);
  dot(cr, s * 0.5, s * 0.76, s * 0.065);
}

void information(cairo_t* cr, double s, IconColour fill) {
  disc(cr, s, fill);
  cairo_set_source_rgb(cr, 1, 1, 1);
  dot(cr, s * 0.5, s * 0.28, s * 0.07);
  cairo_set_line_width(cr, s * 0.12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.5, s * 0.45);
  cairo_line_to(cr, s * 0.5, s * 0.74);
  cairo_stroke(cr);
}

void exclamation(cairo_t* cr, double s, IconColour fill) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s * 0.5, s * 0.06);
  cairo_line_to(cr, s * 0.96, s * 0.9);
  cairo_line_to(cr, s * 0.04, s * 0.9);
  cairo_close_path(cr);
  setColour(cr, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, s * 0.04);
  cairo_set_source_rgb(cr, 0.35, 0.27, 0.0);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, s * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.5, s * 0.34);
  cairo_line_to(cr, s * 0.5, s * 0.6);
  cairo_stroke(cr);
  dot(cr, s * 0.5, s * 0.75, s * 0.06);
}

void stop(cairo_t* cr, double s, IconColour fill) {
  // A regular octagon with flat top and bottom.
  double r = s * 0.48, c = s / 2;
  for (int i = 0; i < 8; ++i) {
    // The first vertex sits π/8 (22.5°) off the axis, so vertices 1 and 2, at 67.5° and 112.5°,
    // share a y and make a flat bottom edge; 5 and 6 make the top.
    double a = kPi / 8 + i * kPi / 4;
    if (i == 0)
      cairo_move_to(cr, c + r * std::cos(a), c + r * std::sin(a));
    else
      cairo_line_to(cr, c + r * std::cos(a), c + r * std::sin(a));
  }
  cairo_close_path(cr);
  setColour(cr, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, s * 0.03);
  cairo_set_source_rgb(cr, 0.45, 0.05, 0.08);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Both diagonals go into one path and are drawn by a single stroke.
  cairo_move_to(cr, s * 0.33, s * 0.33);
  cairo_line_to(cr, s * 0.67, s * 0.67);
  cairo_move_to(cr, s * 0.67, s * 0.33);
  cairo_line_to(cr, s * 0.33, s * 0.67);
  cairo_stroke(cr);
}

struct Sign {
  BoxKind kind;
  GtkMessageType type;
  IconColour fill;
  void (*paint)(cairo_t* cr, double size, IconColour fill);
};

constexpr Sign kSigns[] = {
    {.kind = BoxKind::YesNo, .type = GTK_MESSAGE_QUESTION, .fill = {0.18, 0.42, 0.78}, .paint = question},
    {.kind = BoxKind::Info, .type = GTK_MESSAGE_INFO, .fill = {0.18, 0.42, 0.78}, .paint = information},
    {.kind = BoxKind::Exclamation, .type = GTK_MESSAGE_WARNING, .fill = {0.98, 0.78, 0.1}, .paint = exclamation},
    {.kind = BoxKind::Stop, .type = GTK_MESSAGE_ERROR, .fill = {0.8, 0.1, 0.13}, .paint = stop},
};
static_assert(onePerKind(kSigns), "every kind has its sign, in the order of BoxKind");

const Sign& sign(BoxKind kind) {
  // An out-of-range kind, Count included, would index past the table.
  QX_ASSERT(kind < BoxKind::Count);
  return kSigns[static_cast<std::size_t>(kind)];
}

}  // namespace

GtkMessageType boxMessageType(BoxKind kind) { return sign(kind).type; }

IconColour boxIconFill(BoxKind kind) { return sign(kind).fill; }

void paintBoxIcon(cairo_t* cr, BoxKind kind, int size) {
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  const Sign& s = sign(kind);
  s.paint(cr, size, s.fill);
  cairo_restore(cr);
}

}  // namespace gui::gtkui
