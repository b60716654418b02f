// The GTK backend under Xvfb: kitdemo's lesson driven with xdotool (gtk_run.sh), then the
// screenshot, the window's geometry, the transcript and the exit code are checked. The
// screenshot stays in the build folder (tests/gui/artefacts/gtk/screen.png).
#include <gtest/gtest.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/boxkinds.h"
#include "platform/gui/gtk/box_dialog.h"
#include "platform/gui/gtk/box_icon.h"
#include "platform/gui/gtk/paint.h"
#include "tests/support/transcript.h"

namespace fs = std::filesystem;
using testing_support::Event;
using testing_support::only;
using testing_support::readFile;
using testing_support::readTranscript;

namespace {

const std::string kCaption = "الاتصال بفريق عمل Vaxo";

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

GdkPixbuf* solid(int w, int h, guint32 rgba) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  return p;
}

void save(GdkPixbuf* p, const fs::path& file, const char* type, const char* k1 = nullptr, const char* v1 = nullptr,
          const char* k2 = nullptr, const char* v2 = nullptr) {
  fs::create_directories(file.parent_path());
  GError* err = nullptr;
  gdk_pixbuf_save(p, file.c_str(), type, &err, k1, v1, k2, v2, nullptr);
  ASSERT_EQ(err, nullptr) << err->message;
}

// The lesson's picture files: an image with a blue left and a green right half, a button
// picture, a cursor.
void makeFiles(const fs::path& dir) {
  GdkPixbuf* img = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 100, 80);
  gdk_pixbuf_fill(img, 0x0000ffff);
  GdkPixbuf* right = gdk_pixbuf_new_subpixbuf(img, 50, 0, 50, 80);
  gdk_pixbuf_fill(right, 0x00c000ff);
  g_object_unref(right);
  save(img, dir / "logo" / "team.jpg", "jpeg", "quality", "95");
  g_object_unref(img);
  GdkPixbuf* pic = solid(24, 24, 0xffd000ff);
  save(pic, dir / "FileName.BMP", "bmp");
  g_object_unref(pic);
  GdkPixbuf* cur = solid(32, 32, 0x202020ff);
  save(cur, dir / "cur" / "if.cur", "ico", "x_hot", "1", "y_hot", "1");
  g_object_unref(cur);
}

struct Pixel {
  int r, g, b;
};

Pixel at(GdkPixbuf* p, int x, int y) {
  const guchar* row = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
  const guchar* px = row + x * gdk_pixbuf_get_n_channels(p);
  return {px[0], px[1], px[2]};
}

bool near(Pixel a, Pixel b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::map<std::string, int> shellVars(const std::string& text) {
  std::map<std::string, int> vars;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) vars[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return vars;
}

// --- the box icons

struct Rgba {
  int r, g, b, a;
};

// The icon painted off screen at the dialog size; the caller destroys it.
cairo_surface_t* iconSurface(gui::BoxKind kind, int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  gui::gtkui::paintBoxIcon(cr, kind, size);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

Rgba surfaceAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
  return {px[2], px[1], px[0], px[3]};  // B G R A, premultiplied
}

Pixel fillPixel(gui::BoxKind kind) {
  gui::gtkui::IconColour c = gui::gtkui::boxIconFill(kind);
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}

// Where a sign's parts lie, as fractions of the icon's size.
struct IconCase {
  const char* name;
  gui::BoxKind kind;
  std::vector<std::pair<double, double>> fill;   // the disc, triangle or octagon
  std::vector<std::pair<double, double>> mark;   // the question mark, "i", "!" or cross
  std::pair<double, double> clear;               // outside the sign
  Pixel markColour;
};

const std::vector<IconCase> kIconCases = {
    // The hook's left end and the gap above the dot tell the question mark from the "i".
    {"question", gui::BoxKind::YesNo, {{0.5, 0.9}, {0.5, 0.68}}, {{0.37, 0.37}, {0.5, 0.76}}, {0.02, 0.02}, {255, 255, 255}},
    {"information", gui::BoxKind::Info, {{0.5, 0.9}, {0.37, 0.37}}, {{0.5, 0.28}, {0.5, 0.68}}, {0.02, 0.02}, {255, 255, 255}},
    {"exclamation", gui::BoxKind::Exclamation, {{0.3, 0.8}, {0.5, 0.25}}, {{0.5, 0.45}, {0.5, 0.75}}, {0.1, 0.1}, {26, 26, 26}},
    {"stop", gui::BoxKind::Stop, {{0.5, 0.15}, {0.15, 0.5}}, {{0.5, 0.5}, {0.4, 0.4}}, {0.04, 0.04}, {255, 255, 255}},
};

TEST(BoxIcons, EachKindHasItsOwnSignWhateverTheTheme) {
  const int size = 48;
  for (const IconCase& c : kIconCases) {
    SCOPED_TRACE(c.name);
    cairo_surface_t* s = iconSurface(c.kind, size);
    auto px = [&](std::pair<double, double> at) {
      return surfaceAt(s, static_cast<int>(at.first * size), static_cast<int>(at.second * size));
    };
    for (auto at : c.fill) {
      Rgba p = px(at);
      EXPECT_EQ(p.a, 255) << at.first << "," << at.second;
      EXPECT_TRUE(near({p.r, p.g, p.b}, fillPixel(c.kind), 2)) << at.first << "," << at.second << ": " << p.r << " "
                                                                << p.g << " " << p.b;
    }
    for (auto at : c.mark) {
      Rgba p = px(at);
      EXPECT_TRUE(near({p.r, p.g, p.b}, c.markColour, 24)) << at.first << "," << at.second << ": " << p.r << " "
                                                            << p.g << " " << p.b;
    }
    EXPECT_EQ(px(c.clear).a, 0);
    cairo_surface_destroy(s);
  }
}

// Criticals that Pango logs (its failed checks of arguments) while fn runs.
template <typename F>
int pangoCriticalsWhile(F&& fn) {
  int n = 0;
  guint id = g_log_set_handler(
      "Pango", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &n);
  fn();
  g_log_remove_handler("Pango", id);
  return n;
}

// A button's font size reaches Pango as a size that it and FreeType take: a huge one is drawn in
// the largest size that renders, never turned into a negative size, and the font is kept, on
// surfaces of a plain and of a dense screen alike.
// Every kind's dialog has the buttons of its row, and its default: Yes of Yes and No, else OK.
// GTK needs a display, so the test runs again in a child under Xvfb, and checks there.
TEST(BoxDialogs, EveryKindHasTheButtonsOfItsRow) {
  if (!std::getenv("QX_BOX_DIALOGS_ON_XVFB")) {
    if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing";
    const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path out = fs::temp_directory_path() / ("box-dialogs-" + std::to_string(::getpid()) + ".txt");
    const std::string cmd =
        "QX_BOX_DIALOGS_ON_XVFB=1 ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1024x768x24' '" +
        fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=" + me->test_suite_name() + "." + me->name() +
        " >'" + out.string() + "' 2>&1 </dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(out.string());
    fs::remove(out);
    return;
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display under Xvfb";
  for (const gui::BoxKindRow& k : gui::kBoxKinds) {
    SCOPED_TRACE(k.transcript);
    GtkWidget* d = gui::gtkui::boxDialog(k.kind, nullptr, "Shown.", k.title);
    auto button = [&](GtkResponseType r) { return gtk_dialog_get_widget_for_response(GTK_DIALOG(d), r); };
    const bool yesNo = k.buttons == gui::Buttons::YesNo;
    EXPECT_EQ(button(GTK_RESPONSE_YES) != nullptr, yesNo);
    EXPECT_EQ(button(GTK_RESPONSE_NO) != nullptr, yesNo);
    EXPECT_EQ(button(GTK_RESPONSE_OK) != nullptr, !yesNo);
    for (GtkResponseType other : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_APPLY})
      EXPECT_EQ(button(other), nullptr) << other;
    GtkWidget* byDefault = button(yesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    EXPECT_NE(byDefault, nullptr);
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(d)), byDefault);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), k.title);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
    gtk_widget_destroy(d);
  }
}

TEST(ButtonFont, SizesBeyondWhatRendersAreItsLargest) {
  const struct {
    double points;
    int atLeast, atMost;  // Pango units
  } cases[] = {{22, 22 * PANGO_SCALE, 22 * PANGO_SCALE},
               {0, 10 * PANGO_SCALE, 10 * PANGO_SCALE},
               {1e14, 10000 * PANGO_SCALE, G_MAXINT},
               {1e300, 10000 * PANGO_SCALE, G_MAXINT}};
  for (const auto& c : cases) {
    for (double scale : {1.0, 2.0, 3.0}) {
      SCOPED_TRACE(std::to_string(c.points) + " points, scale " + std::to_string(scale));
      gui::gtkui::ButtonLook look;
      look.width = 380;
      look.height = 39;
      look.caption = kCaption;
      look.fontName = "Arial";
      look.fontSize = c.points;
      int criticals = pangoCriticalsWhile([&] {
        PangoFontDescription* d = gui::gtkui::buttonFont(look);
        EXPECT_GE(pango_font_description_get_size(d), c.atLeast);
        EXPECT_LE(pango_font_description_get_size(d), c.atMost);
        pango_font_description_free(d);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, look.width, look.height);
        cairo_surface_set_device_scale(surface, scale, scale);
        cairo_t* cr = cairo_create(surface);
        gui::gtkui::paintButton(cr, look);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
      });
      EXPECT_EQ(criticals, 0);
    }
  }
}

// Pixels of the kind's fill colour: the icon's own share of them, for finding it on a screenshot.
int fillCount(GdkPixbuf* p, gui::BoxKind kind) {
  int n = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(p); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(p); ++x)
      if (near(at(p, x, y), fillPixel(kind), 3)) ++n;
  return n;
}

int fillCount(cairo_surface_t* s, gui::BoxKind kind) {
  int n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
      Rgba p = surfaceAt(s, x, y);
      if (p.a == 255 && near({p.r, p.g, p.b}, fillPixel(kind), 3)) ++n;
    }
  return n;
}

struct Session {
  fs::path dir;
  GdkPixbuf* screen = nullptr;
  std::map<std::string, int> geometry;
};

void checkCentring(const Session& r) {
  auto g = r.geometry;
  // (1024 - 506) / 2 and (768 - 377) / 2, whole pixels.
  EXPECT_EQ(g["X"], 259);
  EXPECT_EQ(g["Y"], 195);
  EXPECT_EQ(g["WIDTH"], 506);
  EXPECT_EQ(g["HEIGHT"], 377);
}

void checkBackgroundAndImage(const Session& r) {
  GdkPixbuf* s = r.screen;
  auto g = r.geometry;
  int x = g["X"], y = g["Y"];
  // Near the client area's corners, and between the controls.
  for (auto [dx, dy] : {std::pair{4, 4}, {g["WIDTH"] - 6, g["HEIGHT"] - 7}, {30, 200}, {470, 300}}) {
    Pixel p = at(s, x + dx, y + dy);
    EXPECT_TRUE(near(p, {255, 128, 64}, 0)) << dx << "," << dy << ": " << p.r << " " << p.g << " " << p.b;
  }
  // The 100 by 80 picture fills the 281 by 220 control: blue left half, green right half.
  Pixel left = at(s, x + 108 + 20, y + 28 + 110), right = at(s, x + 108 + 260, y + 28 + 110);
  EXPECT_TRUE(near(left, {0, 0, 255}, 40)) << left.r << " " << left.g << " " << left.b;
  EXPECT_TRUE(near(right, {0, 192, 0}, 40)) << right.r << " " << right.g << " " << right.b;
  EXPECT_TRUE(near(at(s, x + 108 + 279, y + 28 + 218), {0, 192, 0}, 40));
  EXPECT_TRUE(near(at(s, x + 108 + 282, y + 28 + 110), {255, 128, 64}, 0));
}

// The lesson's btn1 as the kit paints it; the caller unrefs its picture.
gui::gtkui::ButtonLook lessonButton(const fs::path& dir) {
  gui::gtkui::ButtonLook look;
  look.width = 380;
  look.height = 39;
  look.caption = kCaption;
  look.fontName = "Arial";
  look.fontSize = 22;
  look.picture = gdk_pixbuf_new_from_file((dir / "FileName.BMP").c_str(), nullptr);
  return look;
}

// The button on the screenshot (the session's own by default) is what the kit's painter draws,
// with its focus mark or without, and that drawing has a glyph for every character of the Arabic
// caption, laid out right to left.
void checkButton(const Session& r, GdkPixbuf* shot = nullptr, bool focused = false) {
  GdkPixbuf* s = shot ? shot : r.screen;
  auto g = r.geometry;
  gui::gtkui::ButtonLook look = lessonButton(r.dir);
  look.focused = focused;
  ASSERT_NE(look.picture, nullptr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, look.width, look.height);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = gui::gtkui::captionLayout(cr, look);
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
  EXPECT_EQ(pango_layout_get_direction(layout, 0), PANGO_DIRECTION_RTL);
  g_object_unref(layout);
  gui::gtkui::paintButton(cr, look);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int differing = 0, inked = 0;
  for (int yy = 0; yy < look.height; ++yy) {
    for (int xx = 0; xx < look.width; ++xx) {
      const unsigned char* px = data + yy * stride + xx * 4;  // B G R x
      Pixel mine{px[2], px[1], px[0]};
      Pixel shown = at(s, g["X"] + 63 + xx, g["Y"] + 256 + yy);
      if (!near(mine, shown, 48)) ++differing;
      if (shown.r < 80 && shown.g < 80 && shown.b < 80) ++inked;
    }
  }
  EXPECT_LT(differing, look.width * look.height / 100) << "pixels unlike the kit's painting";
  EXPECT_GT(inked, 300) << "no caption drawn";
  // The picture sits at the left edge.
  EXPECT_TRUE(near(at(s, g["X"] + 63 + 10, g["Y"] + 256 + 19), {255, 208, 0}, 8));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(look.picture);
}

// The transcript's events in order, a box with its kind and answer.
std::vector<std::string> roadOf(const Session& r) {
  std::vector<std::string> road;
  for (const Event& e : readTranscript((r.dir / "transcript.jsonl").string())) {
    std::string what = e["event"];
    if (what == "box") what += " " + e["kind"] + " " + e["answer"];
    road.push_back(what);
  }
  return road;
}

void checkRoad(const Session& r) {
  auto all = readTranscript((r.dir / "transcript.jsonl").string());
  EXPECT_EQ(roadOf(r), (std::vector<std::string>{"box yesno true", "window", "control", "control", "box info null", "click",
                                            "box yesno false", "box stop null", "click", "box yesno true", "open",
                                            "close", "exit"}))
      << readFile((r.dir / "transcript.jsonl").string());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["code"], "0");
  EXPECT_EQ(readFile((r.dir / "exitcode").string()), "0\n");
  // The first close, made while Escape was held down, was ignored.
  EXPECT_EQ(readFile((r.dir / "alive_after_escape_close").string()), "yes\n");
  EXPECT_EQ(only(all, "close").size(), 1u);
  // A run with windows keeps standard error for real trouble: no line tells of boxes or clicks.
  std::string err = readFile((r.dir / "stderr").string());
  for (const char* told : {" box \"", "window win1", "click btn1", "close window"})
    EXPECT_EQ(err.find(told), std::string::npos) << err;
}

// The boxes on the screen carry the kit's own icons (GTK's dialog size is 48 pixels).
void checkBoxIcons(const Session& r) {
  const std::pair<const char*, gui::BoxKind> shots[] = {
      {"question_box.png", gui::BoxKind::YesNo}, {"info_box.png", gui::BoxKind::Info}, {"stop_box.png", gui::BoxKind::Stop}};
  for (auto [file, kind] : shots) {
    SCOPED_TRACE(file);
    GdkPixbuf* shot = gdk_pixbuf_new_from_file((r.dir / file).c_str(), nullptr);
    ASSERT_NE(shot, nullptr);
    cairo_surface_t* icon = iconSurface(kind, 48);
    int painted = fillCount(icon, kind), shown = fillCount(shot, kind);
    EXPECT_GT(painted, 400);
    EXPECT_GE(shown, painted * 9 / 10);
    EXPECT_LE(shown, painted * 11 / 10);
    cairo_surface_destroy(icon);
    g_object_unref(shot);
  }
}

// Runs a session script under Xvfb in a fresh folder of artefacts (tests/gui/artefacts/NAME) that
// holds the lesson's files, and reads the main window's geometry and the screenshot it left.
void runSession(Session& r, const char* name, const char* script) {
  r.dir = fs::path(ARTEFACT_DIR) / name;
  fs::remove_all(r.dir);
  fs::create_directories(r.dir);
  makeFiles(r.dir);
  std::string cmd = "xvfb-run -a -s '-screen 0 1024x768x24' bash '" + std::string(script) + "' '" KITDEMO "' '" XCLOSE
                    "' '" + r.dir.string() + "' >'" + (r.dir / "xvfb.log").string() + "' 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile((r.dir / "xvfb.log").string());
  EXPECT_EQ(readFile((r.dir / "errors").string()), "") << readFile((r.dir / "stderr").string());
  r.geometry = shellVars(readFile((r.dir / "geometry").string()));
  GError* err = nullptr;
  r.screen = gdk_pixbuf_new_from_file((r.dir / "screen.png").c_str(), &err);
  if (err) g_error_free(err);
  ASSERT_NE(r.screen, nullptr) << "no screenshot";
}

// The focus mark: a dotted rectangle of the caption's colour, kFocusInset pixels inside the edge,
// one pixel on and one off, and nothing else of the drawing changed; pressed or not alike.
TEST(ButtonFocus, TheMarkIsADottedRectangleInsideTheEdge) {
  makeFiles(fs::path(ARTEFACT_DIR) / "focus");
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "pressed" : "up");
    gui::gtkui::ButtonLook look = lessonButton(fs::path(ARTEFACT_DIR) / "focus");
    ASSERT_NE(look.picture, nullptr);
    look.pressed = pressed;
    auto paint = [&](bool focused) {
      look.focused = focused;
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, look.width, look.height);
      cairo_t* cr = cairo_create(surface);
      gui::gtkui::paintButton(cr, look);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      return surface;
    };
    cairo_surface_t* plain = paint(false);
    cairo_surface_t* focused = paint(true);
    const int in = gui::gtkui::kFocusInset, right = look.width - 1 - in, bottom = look.height - 1 - in;
    int onTheMark = 0, dark = 0, elsewhere = 0;
    for (int y = 0; y < look.height; ++y)
      for (int x = 0; x < look.width; ++x) {
        Rgba a = surfaceAt(plain, x, y), b = surfaceAt(focused, x, y);
        bool inside = x >= in && x <= right && y >= in && y <= bottom;
        bool mark = inside && (x == in || x == right || y == in || y == bottom);
        bool changed = !near({a.r, a.g, a.b}, {b.r, b.g, b.b}, 0);
        if (!mark) {
          elsewhere += changed;
          continue;
        }
        ++onTheMark;
        if (near({b.r, b.g, b.b}, {20, 20, 20}, 2)) ++dark;
      }
    EXPECT_EQ(elsewhere, 0);
    // Every other pixel of the rectangle, give or take its corners, where the dots turn.
    EXPECT_GE(dark, onTheMark / 2 - 8) << onTheMark;
    EXPECT_LE(dark, onTheMark / 2 + 8) << onTheMark;
    // Dotted: no two neighbours along the top edge are both dark.
    int pairs = 0;
    for (int x = in; x < right; ++x) {
      Rgba p = surfaceAt(focused, x, in), q = surfaceAt(focused, x + 1, in);
      if (near({p.r, p.g, p.b}, {20, 20, 20}, 2) && near({q.r, q.g, q.b}, {20, 20, 20}, 2)) ++pairs;
    }
    EXPECT_EQ(pairs, 0);
    cairo_surface_destroy(plain);
    cairo_surface_destroy(focused);
    g_object_unref(look.picture);
  }
}

// One session under Xvfb serves every check: starting X and the program is the slow part.
TEST(GtkKit, LessonUnderXvfb) {
  if (!have("xvfb-run") || !have("xdotool") || !have("import"))
    GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  Session r;
  runSession(r, "gtk", GTK_RUN);
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("centring");
    checkCentring(r);
  }
  {
    SCOPED_TRACE("background and image");
    checkBackgroundAndImage(r);
  }
  {
    SCOPED_TRACE("button");
    checkButton(r);
  }
  {
    SCOPED_TRACE("clicks and closing");
    checkRoad(r);
  }
  {
    SCOPED_TRACE("box icons");
    checkBoxIcons(r);
  }
  g_object_unref(r.screen);
}

// Pixels of the button's place that differ between two screenshots.
int buttonPixelsChanged(const Session& r, GdkPixbuf* other) {
  auto g = r.geometry;
  int changed = 0;
  for (int yy = 0; yy < 39; ++yy)
    for (int xx = 0; xx < 380; ++xx) {
      int x = g["X"] + 63 + xx, y = g["Y"] + 256 + yy;
      if (!near(at(r.screen, x, y), at(other, x, y), 0)) ++changed;
    }
  return changed;
}

// The same under a window manager (openbox, with Debian's settings): the whole window, frame
// included, is 506 by 377 and centred, and the controls keep their places in its client area; btn1
// takes the focus with Tab, which draws its focus mark, and is pressed with the space bar and
// Return; clicked with the mouse it keeps the focus but shows no mark; every kind of close is
// ignored while Escape is held; sizes beyond any screen are kept to what GDK takes.
TEST(GtkKit, LessonUnderAWindowManager) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "openbox", "xprop", "xwininfo"})
    if (!have(tool)) GTEST_SKIP() << tool << " is missing";
  Session r;
  runSession(r, "gtk_wm", GTK_WM_RUN);
  if (HasFatalFailure()) return;
  auto g = r.geometry;
  {
    SCOPED_TRACE("the whole window, centred");
    EXPECT_GT(g["TOP"], 0) << "no frame around the window";
    // (1024 - 506) / 2 and (768 - 377) / 2, whole pixels, for the frame's corner.
    EXPECT_EQ(g["X"] - g["LEFT"], 259);
    EXPECT_EQ(g["Y"] - g["TOP"], 195);
    EXPECT_EQ(g["LEFT"] + g["WIDTH"] + g["RIGHT"], 506);
    EXPECT_EQ(g["TOP"] + g["HEIGHT"] + g["BOTTOM"], 377);
  }
  {
    SCOPED_TRACE("background and image");
    checkBackgroundAndImage(r);
  }
  {
    SCOPED_TRACE("button");
    checkButton(r);
  }
  {
    SCOPED_TRACE("btn1 from the keyboard, then the mouse");
    GdkPixbuf* focused = gdk_pixbuf_new_from_file((r.dir / "focused.png").c_str(), nullptr);
    ASSERT_NE(focused, nullptr);
    EXPECT_GT(buttonPixelsChanged(r, focused), 0) << "no focus mark after Tab";
    {
      SCOPED_TRACE("after Tab");
      checkButton(r, focused, true);
    }
    g_object_unref(focused);
    GdkPixbuf* clicked = gdk_pixbuf_new_from_file((r.dir / "clicked.png").c_str(), nullptr);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(buttonPixelsChanged(r, clicked), 0) << "the mouse's focus changed the button's drawing";
    g_object_unref(clicked);
    EXPECT_EQ(roadOf(r), (std::vector<std::string>{"box yesno true", "window", "control", "control", "box info null",
                                                   "click", "box yesno false", "box stop null", "click",
                                                   "box yesno false", "box stop null", "click", "box yesno false",
                                                   "box stop null", "close", "exit"}))
        << readFile((r.dir / "transcript.jsonl").string());
  }
  {
    SCOPED_TRACE("closing");
    EXPECT_EQ(readFile((r.dir / "kept_open").string()),
              "WM_DELETE_WINDOW\nthe window manager's close\nAlt+F4\nthe close box\n");
    // Still running when Escape was let go, so that the close box, clicked then, ended it.
    std::string seen = readFile((r.dir / "seen").string());
    EXPECT_GE(seen.size(), 22u);
    EXPECT_EQ(seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 22)), "clicked the close box\n") << seen;
    EXPECT_EQ(readFile((r.dir / "exitcode").string()), "0\n");
  }
  {
    SCOPED_TRACE("odd sizes");
    EXPECT_EQ(readFile((r.dir / "odd_exitcode").string()), "0\n");
    std::string said = readFile((r.dir / "odd_stderr").string());
    for (const char* complaint : {"Gdk-", "Gtk-", "BUG"}) EXPECT_EQ(said.find(complaint), std::string::npos) << said;
  }
  g_object_unref(r.screen);
}

}  // namespace
