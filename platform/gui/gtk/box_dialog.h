// A message box as a GTK dialog: the buttons of its kind's row (boxkinds.h), that row's default
// button, and its kind's sign (box_icon.h). Kept apart from the backend so that a dialog of every
// kind can be made and looked at without running it.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/gui/kit.h"

namespace gui::gtkui {

// A new modal dialog over owner (none: centred on the screen), not yet shown; text and title are
// UTF-8. Its responses are GTK_RESPONSE_YES and GTK_RESPONSE_NO, or GTK_RESPONSE_OK.
GtkWidget* boxDialog(BoxKind kind, GtkWindow* owner, const std::string& text, const std::string& title);

}  // namespace gui::gtkui
