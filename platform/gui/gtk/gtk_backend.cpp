// The GTK 3 backend: real windows, the owner-drawn button painted by the kit, images scaled to
// their controls, the embedded icon, cursors from .cur files, modal message dialogs, and files
// opened through GIO's default application.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/files/files.h"
#include "platform/gui/gtk/box_icon.h"
#include "platform/gui/gtk/icon.h"
#include "platform/gui/gtk/paint.h"
#include "platform/gui/kit.h"
#include "platform/runtime/texts.h"

namespace gui {

namespace {

// Windows-1256 to UTF-8 at the moment of showing; a CR before a line feed is dropped.
std::string utf8(const std::string& cp1256) {
  std::string u = rt::cp1256ToUtf8(cp1256);
  std::string out;
  for (std::size_t i = 0; i < u.size(); ++i)
    if (!(u[i] == '\r' && i + 1 < u.size() && u[i + 1] == '\n')) out += u[i];
  return out;
}

// What GDK and X take: positions in 16 bits, no window wider or taller than 32767 pixels.
constexpr int kLargest = 32767;
int position(int v) { return std::clamp(v, -kLargest - 1, kLargest); }
int extent(int v) { return std::clamp(v, 1, kLargest); }

bool sameText(const std::string& a, const char* b) { return rt::upperAZ(rt::trimmed(a)) == b; }

// A picture file, or nullptr when it is missing or unreadable (never reported).
GdkPixbuf* loadPicture(const std::string& file) {
  if (rt::trimmed(file).empty()) return nullptr;
  GError* err = nullptr;
  GdkPixbuf* p = gdk_pixbuf_new_from_file(files::hostPath(file).c_str(), &err);
  if (err) g_error_free(err);
  return p;
}

struct GtkControl {
  long handle = 0;
  long window = 0;
  GtkWidget* area = nullptr;
  GdkPixbuf* picture = nullptr;
  gtkui::ButtonLook look;  // buttons
  bool image = false;
  bool stretch = false;
  bool clickable = false;
  bool pressed = false;
};

struct GtkWin {
  long handle = 0;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkCssProvider* css = nullptr;
  GdkCursor* cursor = nullptr;
  int width = 0, height = 0;  // the whole window
  bool minimizeBox = true, maximizeBox = true, sizable = true, systemMenu = true, titleBar = true;
  bool escapeHeld = false;
  bool frameChecked = false;
};

// The kit's own drawing of the box's icon (themes differ in theirs), at the dialog icon size.
GtkWidget* boxImage(BoxKind kind, GtkWidget* dialog) {
  int size = 48;
  gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &size, nullptr);
  int scale = gtk_widget_get_scale_factor(dialog);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * scale, size * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  gtkui::paintBoxIcon(cr, kind, size);
  cairo_destroy(cr);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return image;
}

class Gtk : public Backend {
 public:
  const char* name() const override { return "gtk"; }

  void screenSize(int& width, int& height) override {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    GdkRectangle r{0, 0, 1024, 768};
    if (m) gdk_monitor_get_geometry(m, &r);
    width = r.width;
    height = r.height;
  }

  bool box(const Box& b) override {
    GtkWindow* owner = nullptr;
    if (auto it = windows_.find(b.owner); it != windows_.end()) owner = GTK_WINDOW(it->second.window);
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (b.kind) {
      case BoxKind::YesNo: type = GTK_MESSAGE_QUESTION; break;
      case BoxKind::Info: type = GTK_MESSAGE_INFO; break;
      case BoxKind::Exclamation: type = GTK_MESSAGE_WARNING; break;
      case BoxKind::Stop: type = GTK_MESSAGE_ERROR; break;
    }
    bool yesNo = b.kind == BoxKind::YesNo;
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
                                          "%s", utf8(b.text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), utf8(b.title).c_str());
    // The box's icon goes before its text, where message dialogs keep their image.
    GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d)));
    if (GTK_IS_BOX(row)) {
      GtkWidget* image = boxImage(b.kind, d);
      gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(row), image, 0);
      gtk_widget_set_valign(image, GTK_ALIGN_START);
      gtk_widget_show(image);
    }
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_window_set_position(GTK_WINDOW(d), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(d), yesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return response == GTK_RESPONSE_YES;
  }

  void createWindow(const Window& w) override {
    GtkWin& g = windows_[w.handle];
    g.handle = w.handle;
    g.width = extent(w.width);
    g.height = extent(w.height);
    g.minimizeBox = w.minimizeBox;
    g.maximizeBox = w.maximizeBox;
    g.sizable = w.sizable;
    g.systemMenu = w.systemMenu;
    g.titleBar = w.titleBar;
    g.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(g.window);
    gtk_window_set_title(win, utf8(w.title).c_str());
    gtk_window_set_resizable(win, w.sizable);
    gtk_window_set_deletable(win, w.systemMenu);
    gtk_window_set_decorated(win, w.titleBar);
    gtk_window_set_keep_above(win, w.topmost);
    gtk_window_move(win, position(w.x), position(w.y));
    gtk_window_set_default_size(win, g.width, g.height);
    if (sameText(w.icon, "VAXOICON")) gtk_window_set_icon(win, gtkui::vaxoIcon());
    if (GdkPixbuf* p = loadPicture(w.cursor)) {
      const char* hx = gdk_pixbuf_get_option(p, "x_hot");
      const char* hy = gdk_pixbuf_get_option(p, "y_hot");
      g.cursor = gdk_cursor_new_from_pixbuf(gdk_display_get_default(), p, hx ? atoi(hx) : 0, hy ? atoi(hy) : 0);
      g_object_unref(p);
    }
    if (w.background) {
      char css[160];
      std::snprintf(css, sizeof css, "window { background-color: rgb(%d,%d,%d); background-image: none; }",
                    w.background->r, w.background->g, w.background->b);
      g.css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(g.css, css, -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(g.window), GTK_STYLE_PROVIDER(g.css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g.fixed = gtk_fixed_new();
    gtk_widget_set_size_request(g.fixed, g.width, g.height);
    gtk_container_add(GTK_CONTAINER(g.window), g.fixed);
    gtk_widget_show(g.fixed);

    gpointer key = handleKey(w.handle);
    g_signal_connect(g.window, "delete-event", G_CALLBACK(onDelete), key);
    g_signal_connect(g.window, "key-press-event", G_CALLBACK(onKey), key);
    g_signal_connect(g.window, "key-release-event", G_CALLBACK(onKey), key);
    g_signal_connect(g.window, "focus-in-event", G_CALLBACK(onFocusIn), key);
    g_signal_connect(g.window, "focus-out-event", G_CALLBACK(onFocusOut), key);
    g_signal_connect(g.window, "realize", G_CALLBACK(onRealize), key);
    g_signal_connect(g.window, "configure-event", G_CALLBACK(onConfigure), key);
  }

  void addControl(const Window& w, const Control& c) override {
    auto wit = windows_.find(w.handle);
    if (wit == windows_.end()) return;
    GtkControl& g = controls_[c.handle];
    g.handle = c.handle;
    g.window = w.handle;
    g.image = c.type == "IMAGE";
    g.stretch = c.stretch;
    g.clickable = !g.image || c.action.isClosure();
    g.picture = loadPicture(c.picture);
    g.look.width = extent(c.width);
    g.look.height = extent(c.height);
    g.look.caption = utf8(c.caption);
    g.look.fontName = c.fontName;
    g.look.fontSize = c.fontSize;
    g.look.bold = c.bold;
    g.look.italic = c.italic;
    g.look.underline = c.underline;
    g.look.strikeOut = c.strikeOut;
    g.look.picture = g.picture;
    g.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(g.area, g.look.width, g.look.height);
    gtk_widget_add_events(g.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gpointer key = handleKey(c.handle);
    g_signal_connect(g.area, "draw", G_CALLBACK(onDraw), key);
    g_signal_connect(g.area, "button-press-event", G_CALLBACK(onPress), key);
    g_signal_connect(g.area, "button-release-event", G_CALLBACK(onRelease), key);
    // A control that reached past the largest window would make its window larger still.
    gtk_fixed_put(GTK_FIXED(wit->second.fixed), g.area, std::min(position(c.x), kLargest - g.look.width),
                  std::min(position(c.y), kLargest - g.look.height));
    if (c.visible) gtk_widget_show(g.area);
  }

  void moveWindow(const Window& w) override {
    if (auto it = windows_.find(w.handle); it != windows_.end()) gtk_window_move(GTK_WINDOW(it->second.window), position(w.x), position(w.y));
  }

  void showWindow(const Window& w) override {
    if (auto it = windows_.find(w.handle); it != windows_.end()) {
      gtk_window_present(GTK_WINDOW(it->second.window));
      processMessages();
    }
  }

  void hideWindow(const Window& w) override {
    if (auto it = windows_.find(w.handle); it != windows_.end()) gtk_widget_hide(it->second.window);
  }

  void releaseWindow(const Window& w) override {
    auto it = windows_.find(w.handle);
    if (it == windows_.end()) return;
    for (auto c = controls_.begin(); c != controls_.end();) {
      if (c->second.window == w.handle) {
        if (c->second.picture) g_object_unref(c->second.picture);
        c = controls_.erase(c);
      } else {
        ++c;
      }
    }
    GtkWin g = it->second;
    windows_.erase(it);
    gtk_widget_destroy(g.window);
    if (g.css) g_object_unref(g.css);
    if (g.cursor) g_object_unref(g.cursor);
  }

  void messageLoop() override { gtk_main(); }

  void quitLoop() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void processMessages() override {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  bool openFile(const std::string& file, const rt::Value&) override {
    std::string host = files::hostPath(file);
    if (!g_file_test(host.c_str(), G_FILE_TEST_EXISTS)) return false;
    GFile* f = g_file_new_for_path(host.c_str());
    char* uri = g_file_get_uri(f);
    GError* err = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
    if (err) g_error_free(err);
    g_free(uri);
    g_object_unref(f);
    return ok;
  }

 private:
  // Signal handlers find their window or control by handle: either may be released while an
  // action that a signal started is running.
  static gpointer handleKey(long h) { return reinterpret_cast<gpointer>(static_cast<intptr_t>(h)); }
  static long handleOf(gpointer p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }
  static Gtk& self() { return static_cast<Gtk&>(backend()); }
  static GtkWin* win(gpointer p) {
    auto& m = self().windows_;
    auto it = m.find(handleOf(p));
    return it == m.end() ? nullptr : &it->second;
  }
  static GtkControl* ctl(gpointer p) {
    auto& m = self().controls_;
    auto it = m.find(handleOf(p));
    return it == m.end() ? nullptr : &it->second;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer p) {
    if (GtkWin* g = win(p)) closeRequested(g->handle, g->escapeHeld);
    return TRUE;  // the kit has released the window, or keeps it
  }

  static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer p) {
    if (GtkWin* g = win(p); g && e->keyval == GDK_KEY_Escape) g->escapeHeld = e->type == GDK_KEY_PRESS;
    return FALSE;
  }

  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer p) {
    activated(handleOf(p));
    return FALSE;
  }

  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer p) {
    if (GtkWin* g = win(p)) g->escapeHeld = false;
    return FALSE;
  }

  static void onRealize(GtkWidget* w, gpointer p) {
    GtkWin* g = win(p);
    GdkWindow* gw = gtk_widget_get_window(w);
    if (!g || !gw) return;
    int functions = GDK_FUNC_MOVE;
    int decorations = GDK_DECOR_BORDER;
    if (g->minimizeBox) functions |= GDK_FUNC_MINIMIZE, decorations |= GDK_DECOR_MINIMIZE;
    if (g->maximizeBox) functions |= GDK_FUNC_MAXIMIZE, decorations |= GDK_DECOR_MAXIMIZE;
    if (g->sizable) functions |= GDK_FUNC_RESIZE, decorations |= GDK_DECOR_RESIZEH;
    if (g->systemMenu) functions |= GDK_FUNC_CLOSE, decorations |= GDK_DECOR_MENU;
    if (g->titleBar) decorations |= GDK_DECOR_TITLE;
    gdk_window_set_functions(gw, static_cast<GdkWMFunction>(functions));
    gdk_window_set_decorations(gw, static_cast<GdkWMDecoration>(decorations));
    if (g->cursor) gdk_window_set_cursor(gw, g->cursor);
  }

  // The size given is the whole window's: once a window manager's frame is known, the client
  // area gives up the frame's share.
  static gboolean onConfigure(GtkWidget* w, GdkEventConfigure*, gpointer p) {
    GtkWin* g = win(p);
    GdkWindow* gw = gtk_widget_get_window(w);
    if (!g || !gw || g->frameChecked || !gtk_widget_get_mapped(w)) return FALSE;
    g->frameChecked = true;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    int dw = frame.width - gdk_window_get_width(gw), dh = frame.height - gdk_window_get_height(gw);
    if (dw > 0 || dh > 0) {
      int cw = std::max(1, g->width - std::max(0, dw)), ch = std::max(1, g->height - std::max(0, dh));
      gtk_widget_set_size_request(g->fixed, cw, ch);
      gtk_window_resize(GTK_WINDOW(w), cw, ch);
    }
    return FALSE;
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer p) {
    GtkControl* c = ctl(p);
    if (!c) return FALSE;
    if (!c->image) {
      c->look.pressed = c->pressed;
      gtkui::paintButton(cr, c->look);
    } else if (c->picture) {
      double pw = gdk_pixbuf_get_width(c->picture), ph = gdk_pixbuf_get_height(c->picture);
      cairo_save(cr);
      cairo_rectangle(cr, 0, 0, c->look.width, c->look.height);
      cairo_clip(cr);
      if (c->stretch && pw > 0 && ph > 0) cairo_scale(cr, c->look.width / pw, c->look.height / ph);
      gdk_cairo_set_source_pixbuf(cr, c->picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    return TRUE;
  }

  static gboolean onPress(GtkWidget* w, GdkEventButton* e, gpointer p) {
    GtkControl* c = ctl(p);
    if (!c || !c->clickable || e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    c->pressed = true;
    gtk_widget_queue_draw(w);
    return TRUE;
  }

  static gboolean onRelease(GtkWidget* w, GdkEventButton* e, gpointer p) {
    GtkControl* c = ctl(p);
    if (!c || !c->pressed || e->button != 1) return FALSE;
    c->pressed = false;
    gtk_widget_queue_draw(w);
    bool inside = e->x >= 0 && e->y >= 0 && e->x < c->look.width && e->y < c->look.height;
    if (inside) clicked(c->handle);
    return TRUE;
  }

  std::map<long, GtkWin> windows_;
  std::map<long, GtkControl> controls_;
};

}  // namespace

}  // namespace gui

// The module's entry point (see kit.h); the kit owns the backend it gives.
extern "C" gui::Backend* qx_make_gtk_backend() {
  // The run time's number and text conversions rely on the C locale.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return new gui::Gtk();
}
