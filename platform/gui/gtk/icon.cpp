// The program's icon "VAXOICON": a 32 by 32 picture of our own, kept in the binary.
#include "platform/gui/gtk/icon.h"

namespace gui::gtkui {

namespace {

// XPM: an orange tile with a dark rim, a white V and a dark orbit.
const char* const kVaxoIcon[] = {
    "32 32 5 1",
    "  c None",
    "# c #5A2A10",
    "o c #FF8040",
    ". c #FFFFFF",
    "+ c #3A1A08",
    "                                ",
    "     ######################     ",
    "   ##oooooooooooooooooooooo##   ",
    "  #oooooooooooooooooooooooooo#  ",
    "  #oooooooooooooooooooooooooo#  ",
    " #oooooo..oooooooooooo..oooooo# ",
    " #ooooo....oooooooooo....ooooo# ",
    " #ooooo....oooooooooo....ooooo# ",
    " #oooooo....oooooooo....oooooo# ",
    " #oooooo....oooooooo....oooooo# ",
    " #oooooo....oooooooo....oooooo# ",
    " #ooooooo....oooooo....ooooooo# ",
    " #oooooo+....+oooo+....+oooooo# ",
    " #oooo+++o...oooooo...o+++oooo# ",
    " #oo++oooo....oooo....oooo++oo# ",
    " #o++ooooo....oooo....ooooo++o# ",
    " #o++oooooo....oo....oooooo++o# ",
    " #o++oooooo....oo....oooooo++o# ",
    " #o++ooooooo...oo...ooooooo++o# ",
    " #oo++oooooo........oooooo++oo# ",
    " #oooo+++ooo........ooo+++oooo# ",
    " #oooooo+++++......+++++oooooo# ",
    " #ooooooooooo......ooooooooooo# ",
    " #ooooooooooo......ooooooooooo# ",
    " #oooooooooooo....oooooooooooo# ",
    " #oooooooooooo....oooooooooooo# ",
    " #ooooooooooooo..ooooooooooooo# ",
    "  #oooooooooooooooooooooooooo#  ",
    "  #oooooooooooooooooooooooooo#  ",
    "   ##oooooooooooooooooooooo##   ",
    "     ######################     ",
    "                                "
};

}  // namespace

// Builds the picture on the first call only, because the function-local static is initialised
// once; every later call returns that same pointer, which nothing here ever releases, so callers
// must not unref it. If creation fails, the null result is kept and returned on every later call.
GdkPixbuf* vaxoIcon() {
  // The const_cast only adds const at the outer level, to match the parameter type that the XPM
  // loader takes; the strings are only read.
  static GdkPixbuf* icon = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(kVaxoIcon));
  return icon;
}

}  // namespace gui::gtkui
