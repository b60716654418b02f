// The window icon resource "VAXOICON".
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace gui::gtkui {

// The icon's picture, owned by the kit.
GdkPixbuf* vaxoIcon();

}  // namespace gui::gtkui
