// Shared-file level, folder and the one shared table open at a time.
#include <string>

#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

Value QX_SVSL(const Args& a) {
  rt::Frame f("QX_SVSL", a);
  double level = rt::leadingNumber(textArg(f.arg(1), "QX_SVSL"));
  sysmem(kMemVslLevel) = level;
  if (level == 3) {
    sysmem(kMemVslLevel) = 2;
    sysmem(kMemL3Switch) = true;
    rt::callByName("QX_L3STARTUP");
  }
  return {};
}

Value QX_GVSL(const Args& a) {
  rt::Frame f("QX_GVSL", a);
  return sysmem(kMemVslLevel);
}

Value QX_SVSP(const Args& a) {
  rt::Frame f("QX_SVSP", a);
  sysmem(kMemVslPath) = f.arg(1);
  return {};
}

Value QX_GVSP(const Args& a) {
  rt::Frame f("QX_GVSP", a);
  return sysmem(kMemVslPath);
}

Value QX_OVFILE(const Args& a) {
  rt::Frame f("QX_OVFILE", a);
  if (!isTrue(sysmem(kMemSharedOpen))) {
    // An empty path gives "\NAME": the root folder.
    std::string path = textArg(sysmem(kMemVslPath), "QX_OVFILE") + "\\" + textArg(f.arg(1), "QX_OVFILE");
    sysmem(kMemSharedOpen) = true;
    tables::selectArea(tables::lowestFreeArea());
    tables::open(path, tables::Mode::Shared);
    sysmem(kMemSharedAlias) = tables::alias();
    return {};
  }
  // An alias of "" is an open that the error handler let pass: no table to select.
  std::string alias = textArg(sysmem(kMemSharedAlias), "QX_OVFILE");
  if (!alias.empty()) tables::selectAlias(alias);
  return {};
}

Value QX_CVFILE(const Args& a) {
  rt::Frame f("QX_CVFILE", a);
  if (!isTrue(sysmem(kMemSharedOpen))) return {};
  std::string alias = textArg(sysmem(kMemSharedAlias), "QX_CVFILE");
  bool opened = !alias.empty();
  if (opened) tables::selectAlias(alias);
  sysmem(kMemSharedOpen) = false;
  sysmem(kMemSharedAlias) = "";
  if (opened) tables::close();
  return {};
}

}  // namespace fw
