// The sign of each kind of box, one row per kind (as boxkinds.h has one): GTK's message type for it,
// and the icon that the kit draws itself so that it looks the same whatever icon theme is
// installed: a question mark and an "i" on blue discs, an exclamation mark on a yellow triangle,
// and a cross on a red octagon.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include "platform/gui/kit.h"

namespace gui::gtkui {

struct IconColour {
  double r, g, b;
};

// What GTK calls a box of the kind (the dialog's role; the icon is the kit's).
GtkMessageType boxMessageType(BoxKind kind);
// The fill colour of the kind's sign (the disc, the triangle or the octagon).
IconColour boxIconFill(BoxKind kind);
// Paints the kind's icon into the square (0, 0, size, size) on a transparent ground.
void paintBoxIcon(cairo_t* cr, BoxKind kind, int size);

}  // namespace gui::gtkui
