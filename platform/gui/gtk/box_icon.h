// The four box icons, drawn by the kit so that they look the same whatever icon theme is installed:
// a question mark and an "i" on blue discs, an exclamation mark on a yellow triangle, and a cross
// on a red octagon.
#pragma once

#include <cairo.h>

#include "platform/gui/kit.h"

namespace gui::gtkui {

struct IconColour {
  double r, g, b;
};

// The fill colour of the kind's sign (the disc, the triangle or the octagon).
IconColour boxIconFill(BoxKind kind);
// Paints the kind's icon into the square (0, 0, size, size) on a transparent ground.
void paintBoxIcon(cairo_t* cr, BoxKind kind, int size);

}  // namespace gui::gtkui
