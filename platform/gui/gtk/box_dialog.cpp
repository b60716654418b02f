/*
 * Builds the GTK dialog that shows a message box of a given kind. The kind's row in boxkinds.h
 * chooses the buttons and the default response. box_icon.h supplies the GTK message type and the
 * kit's own drawing of the icon, which is placed before the text. The dialog is returned unshown,
 * so the caller runs and destroys it.
 */
#include "platform/gui/gtk/box_dialog.h"

#include "platform/gui/gtk/box_icon.h"

namespace gui::gtkui {

namespace {

// The kit's own drawing of the box's icon (themes differ in theirs), at the dialog icon size.
GtkWidget* boxImage(BoxKind kind, GtkWidget* dialog) {
  int size = 48;
  gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &size, nullptr);
  int scale = gtk_widget_get_scale_factor(dialog);
  // The surface is size×scale pixels, and the device scale lets paintBoxIcon draw in logical
  // units: size 48 at scale 2 gives a 96×96 surface painted as a 48-unit square.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * scale, size * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  paintBoxIcon(cr, kind, size);
  cairo_destroy(cr);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  // The image keeps its own reference to the surface, so this one is dropped.
  cairo_surface_destroy(surface);
  return image;
}

struct GtkButtons {
  GtkButtonsType buttons;
  GtkResponseType byDefault;
};

GtkButtons gtkButtons(Buttons b) {
  switch (b) {
    case Buttons::YesNo: return {GTK_BUTTONS_YES_NO, GTK_RESPONSE_YES};
    case Buttons::Ok: return {GTK_BUTTONS_OK, GTK_RESPONSE_OK};
  }
  // Reached only by a value outside the enum, which then gets a plain OK box.
  return {GTK_BUTTONS_OK, GTK_RESPONSE_OK};
}

}  // namespace

GtkWidget* boxDialog(BoxKind kind, GtkWindow* owner, const std::string& text, const std::string& title) {
  const GtkButtons buttons = gtkButtons(boxKind(kind).buttons);
  GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, boxMessageType(kind), buttons.buttons, "%s",
                                        text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // The box's icon goes before its text, where message dialogs keep their image.
  GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d)));
  // Without a box around the message area there is nowhere to put the icon, and the dialog shows
  // without it.
  if (GTK_IS_BOX(row)) {
    GtkWidget* image = boxImage(kind, d);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), image, 0);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_widget_show(image);
  }
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_window_set_position(GTK_WINDOW(d), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // Return answers Yes on a Yes/No box and OK on the others.
  gtk_dialog_set_default_response(GTK_DIALOG(d), buttons.byDefault);
  return d;
}

}  // namespace gui::gtkui
