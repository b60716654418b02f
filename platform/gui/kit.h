// The kit's inside: what the procedures keep about windows and controls, the backend interface,
// and the kit's entry points that the backends call when the user acts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/boxkinds.h"
#include "platform/runtime/value.h"

namespace gui {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Texts are kept as the program gave them (Windows-1256); backends convert when showing.
struct Window {
  long handle = 0;
  std::size_t index = 0;  // position in the control registry
  std::string name;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;  // the whole window, in pixels
  bool minimizeBox = true;
  bool maximizeBox = true;
  bool sizable = true;
  bool systemMenu = true;  // and with it the close box
  bool titleBar = true;
  std::optional<Rgb> background;
  rt::Value startup;  // closure run once when the window is activated
  bool hiddenOnActivate = false;
  bool topmost = false;
  bool isMain = false;  // closing it ends the process
  std::string icon;     // resource name
  std::string cursor;   // .cur file
  bool hideOnClose = false;
  bool shown = false;
  bool started = false;  // start-up action has run
  std::vector<long> controls;
};

struct Control {
  long handle = 0;
  std::size_t index = 0;
  long window = 0;
  std::string name;
  std::string type;  // "OBUTTON" or "IMAGE"
  int x = 0, y = 0, width = 0, height = 0;  // in the window's client area
  std::string caption;
  std::string picture;  // file
  rt::Value action;     // closure run on a click
  std::string fontName;
  double fontSize = 0;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  bool stretch = false;
  bool visible = true;
};

struct Box {
  BoxKind kind = BoxKind::Info;
  std::string title;
  std::string text;
  long owner = 0;  // window handle, 0 for none
  bool systemModal = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual void screenSize(int& width, int& height) = 0;
  // Shows a modal box and waits for the user; true exactly when Yes was chosen.
  virtual bool box(const Box& b) = 0;
  virtual void createWindow(const Window& w) = 0;  // hidden
  virtual void addControl(const Window& w, const Control& c) = 0;
  virtual void moveWindow(const Window& w) = 0;
  virtual void showWindow(const Window& w) = 0;
  virtual void hideWindow(const Window& w) = 0;
  virtual void releaseWindow(const Window& w) = 0;
  // Waits for the user and handles what they do until quitLoop().
  virtual void messageLoop() = 0;
  virtual void quitLoop() = 0;
  // Handles every pending event without waiting.
  virtual void processMessages() = 0;
  // Hands the file to the desktop's default application; false when that failed.
  virtual bool openFile(const std::string& file, const rt::Value& show) = 0;
};

// The active backend, chosen on first use from //gui: (gtk when a display opens, else headless).
Backend& backend();
std::unique_ptr<Backend> makeHeadlessBackend();

// The GTK backend is a module beside the executable, opened only when windows are wanted, so that
// a run without them loads no GTK at all. The module's one entry point gives a new backend, or
// nullptr when no display can be opened.
constexpr const char* kGtkModuleFile = "qx_gtk.so";
constexpr const char* kGtkModuleEntry = "qx_make_gtk_backend";
using MakeBackendFn = Backend* (*)();

// What the backends ask of the kit.
Window* findWindow(long handle);
Control* findControl(long handle);
// The control of that name (case-blind, trimmed) in the window, or nullptr.
Control* findControl(const Window& w, const std::string& name);
Window* activeWindow();
Window* mainWindow();
// Number of boxes open at this moment.
int openBoxes();
// The user clicked the control.
void clicked(long control);
// The user closed the window by its close box (or the system menu, or Alt+F4).
void closeRequested(long window, bool escapeHeld);
// The window got the focus.
void activated(long window);

// The run time's switches that end the run when they are wrong: message on standard error,
// exit code 3.
[[noreturn]] void scriptFailure(const std::string& message);

// Gradient stops of the owner-drawn button's face, top to bottom; filled by INITGRADIENTFUNC$
// (and on first use).
struct GradientStop {
  double offset;
  double r, g, b;
};
const std::vector<GradientStop>& buttonGradient();

// Text of a value as a box or caption shows it: a text as it is, nothing as "", others in their
// display form.
std::string shownText(const rt::Value& v);

}  // namespace gui
