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
#include "platform/gui/gtk/box_dialog.h"
#include "platform/gui/gtk/icon.h"
#include "platform/gui/gtk/paint.h"
#include "platform/gui/kit.h"
#include "platform/runtime/texts.h"

// Last: Xlib's macros (None, True, KeyPress, ...) would clash with the names above.
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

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
  bool spaceDown = false;  // pressed by the space bar, clicked when it is let go
};

struct GtkWin {
  long handle = 0;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkCssProvider* css = nullptr;
  GdkCursor* cursor = nullptr;
  int width = 0, height = 0;              // the whole window
  int clientWidth = 0, clientHeight = 0;  // inside the window manager's frame
  bool minimizeBox = true, maximizeBox = true, sizable = true, systemMenu = true, titleBar = true;
  bool escapeHeld = false;  // as the window's key events tell it
  // A key was pressed in the window since the last press of the mouse on one of its controls:
  // the focused button shows its focus mark then, never for the mouse alone.
  bool keyboardInUse = false;
};

// --- what X tells beyond GDK

// The window manager's frame around a window, as it says in _NET_FRAME_EXTENTS: left, right,
// top, bottom. False when it says nothing (no window manager, or not yet).
bool frameExtents(GtkWidget* window, int extents[4]) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
  GdkDisplay* d = gdk_window_get_display(gw);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(d);
  int got = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(gw),
                               gdk_x11_get_xatom_by_name_for_display(d, "_NET_FRAME_EXTENTS"), 0, 4, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(d);
  bool ok = got == Success && data && type == XA_CARDINAL && format == 32 && n == 4;
  if (ok) {
    const long* v = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
    for (int i = 0; i < 4; ++i) extents[i] = static_cast<int>(std::clamp<long>(v[i], 0, kLargest));
  }
  if (data) XFree(data);
  return ok;
#else
  (void)window;
  (void)extents;
  return false;
#endif
}

// Asks the window manager, before the window is first shown, how wide its frame will be, and waits
// a little for the answer. Only where a window manager says it answers such a request.
void requestFrameExtents(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  GdkScreen* screen = gdk_window_get_screen(gw);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return;
  GdkDisplay* d = gdk_window_get_display(gw);
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = GDK_WINDOW_XID(gw);
  e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(d, "_NET_REQUEST_FRAME_EXTENTS");
  e.xclient.format = 32;
  XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(x);
  int extents[4];
  for (int waited = 0; waited < 100 && !frameExtents(window, extents); ++waited) g_usleep(5000);
#else
  (void)window;
#endif
}

// Whether the Escape key is down at this moment. On X the keyboard itself is asked: the window's
// key events cannot tell it, since a window manager's grab (its Alt+F4, a click on its frame)
// takes the focus from the window while the key is held.
bool escapeDown(GtkWidget* window, bool tracked) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* d = gtk_widget_get_display(window);
  if (GDK_IS_X11_DISPLAY(d)) {
    Display* x = GDK_DISPLAY_XDISPLAY(d);
    KeyCode k = XKeysymToKeycode(x, XK_Escape);
    if (k != 0) {
      char keys[32];
      XQueryKeymap(x, keys);
      return (keys[k / 8] >> (k % 8)) & 1;
    }
  }
#else
  (void)window;
#endif
  return tracked;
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
    GtkWidget* d = gtkui::boxDialog(b.kind, owner, utf8(b.text), utf8(b.title));
    int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return response == GTK_RESPONSE_YES;
  }

  void createWindow(const Window& w) override {
    GtkWin& g = windows_[w.handle];
    g.handle = w.handle;
    g.width = g.clientWidth = extent(w.width);
    g.height = g.clientHeight = extent(w.height);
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
    gtk_widget_add_events(g.window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(g.window, "property-notify-event", G_CALLBACK(onProperty), key);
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
    if (!g.image) {
      // A push button takes the focus with Tab (or a click) and is pressed with the space bar, or
      // Return, while it has it.
      gtk_widget_set_can_focus(g.area, TRUE);
      gtk_widget_add_events(g.area, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
      g_signal_connect(g.area, "key-press-event", G_CALLBACK(onButtonKey), key);
      g_signal_connect(g.area, "key-release-event", G_CALLBACK(onButtonKey), key);
      g_signal_connect(g.area, "focus-in-event", G_CALLBACK(onButtonFocusIn), nullptr);
      g_signal_connect(g.area, "focus-out-event", G_CALLBACK(onButtonFocusOut), key);
    }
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
      GtkWin& g = it->second;
      if (!gtk_widget_get_realized(g.window)) {
        // Sized to its frame before it is first seen, so that it is shown, and centred, whole.
        gtk_widget_realize(g.window);
        requestFrameExtents(g.window);
        fitFrame(g);
      }
      gtk_window_present(GTK_WINDOW(g.window));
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

  // Every close comes here, whoever asks for it: the close box, the window manager's menu or its
  // Alt+F4, another program.
  static gboolean onDelete(GtkWidget* w, GdkEvent*, gpointer p) {
    if (GtkWin* g = win(p)) closeRequested(g->handle, escapeDown(w, g->escapeHeld));
    return TRUE;  // the kit has released the window, or keeps it
  }

  static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer p) {
    GtkWin* g = win(p);
    if (!g) return FALSE;
    if (e->keyval == GDK_KEY_Escape) g->escapeHeld = e->type == GDK_KEY_PRESS;
    if (e->type == GDK_KEY_PRESS && !g->keyboardInUse) {
      g->keyboardInUse = true;
      if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(g->window))) gtk_widget_queue_draw(focus);
    }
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

  // The size given is the whole window's: where a window manager tells how wide its frame is, the
  // client area gives up the frame's share. The controls keep their places in the client area.
  static void fitFrame(GtkWin& g) {
    int e[4];
    if (!frameExtents(g.window, e)) return;
    int cw = extent(g.width - e[0] - e[1]), ch = extent(g.height - e[2] - e[3]);
    if (cw == g.clientWidth && ch == g.clientHeight) return;
    g.clientWidth = cw;
    g.clientHeight = ch;
    gtk_widget_set_size_request(g.fixed, cw, ch);
    gtk_window_set_default_size(GTK_WINDOW(g.window), cw, ch);
    gtk_window_resize(GTK_WINDOW(g.window), cw, ch);
  }

  // A window manager that tells its frame only once the window is shown, or changes it later.
  static gboolean onProperty(GtkWidget*, GdkEventProperty* e, gpointer p) {
    if (GtkWin* g = win(p); g && e->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) fitFrame(*g);
    return FALSE;
  }

  static gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer p) {
    GtkControl* c = ctl(p);
    if (!c) return FALSE;
    if (!c->image) {
      c->look.pressed = c->pressed;
      GtkWin* g = win(handleKey(c->window));
      c->look.focused = g && g->keyboardInUse && gtk_widget_has_focus(w);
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
    if (GtkWin* g = win(handleKey(c->window))) g->keyboardInUse = false;
    if (gtk_widget_get_can_focus(w)) gtk_widget_grab_focus(w);
    gtk_widget_queue_draw(w);
    return TRUE;
  }

  // The space bar presses the focused button and clicks it when let go; Return clicks it at once.
  static gboolean onButtonKey(GtkWidget* w, GdkEventKey* e, gpointer p) {
    GtkControl* c = ctl(p);
    if (!c || !c->clickable) return FALSE;
    bool down = e->type == GDK_KEY_PRESS;
    switch (e->keyval) {
      case GDK_KEY_space:
      case GDK_KEY_KP_Space:
        if (down) {
          c->pressed = c->spaceDown = true;
          gtk_widget_queue_draw(w);
        } else if (c->spaceDown) {
          c->pressed = c->spaceDown = false;
          gtk_widget_queue_draw(w);
          clicked(c->handle);  // the control may be gone after its action
        }
        return TRUE;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
        if (down) clicked(c->handle);
        return TRUE;
      default:
        return FALSE;
    }
  }

  // The focus mark comes and goes with the focus.
  static gboolean onButtonFocusIn(GtkWidget* w, GdkEvent*, gpointer) {
    gtk_widget_queue_draw(w);
    return FALSE;
  }

  static gboolean onButtonFocusOut(GtkWidget* w, GdkEvent*, gpointer p) {
    if (GtkControl* c = ctl(p); c && c->spaceDown) c->pressed = c->spaceDown = false;
    gtk_widget_queue_draw(w);
    return FALSE;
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
