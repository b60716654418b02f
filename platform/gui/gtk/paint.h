// Painting of the owner-drawn button: face, picture and caption. Kept apart from the widgets so
// that a picture of a button can also be made off screen.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <string>

namespace gui::gtkui {

struct ButtonLook {
  int width = 0, height = 0;
  std::string caption;  // UTF-8
  std::string fontName;
  double fontSize = 0;  // points; 0 for the kit's default
  bool bold = false, italic = false, underline = false, strikeOut = false;
  GdkPixbuf* picture = nullptr;  // not owned; nullptr for the caption alone
  bool pressed = false;
  // The keyboard's focus mark: a dotted rectangle just inside the edge, on top of the rest.
  bool focused = false;
};

// How far inside the button's edge its focus mark runs.
constexpr int kFocusInset = 3;

// The caption's font: the named one, then a face with Arabic glyphs.
PangoFontDescription* buttonFont(const ButtonLook& look);
// The caption laid out for painting on cr (the caller unrefs it).
PangoLayout* captionLayout(cairo_t* cr, const ButtonLook& look);
void paintButton(cairo_t* cr, const ButtonLook& look);

}  // namespace gui::gtkui
