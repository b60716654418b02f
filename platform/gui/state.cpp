// The kit's state: what it keeps of windows and controls (Kit), and the state array with its
// control registry, which the program and the Error system read (state.h). INIT makes the array
// anew; RELEASEHOTKEY and _ERASEFONTDEF take entries out of the registry.
#include <algorithm>

#include "platform/gui/kitparts.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace gui {

Kit& kit() {
  static Kit k;
  return k;
}

rt::ListPtr freshState() {
  rt::ListPtr s = rt::newList(kStateSize);
  s->items[kLogFileSlot - 1] = "";
  s->items[kLogSwitchSlot - 1] = true;
  for (std::size_t i : {kTypeList, kHandleList, kParentList, kIdList}) s->items[i - 1] = rt::newList();
  return s;
}

// The state array, made when the kit is used before its INIT ran.
rt::List& state() {
  rt::Value& v = rt::publicVar(kStateName);
  if (!v.isList()) v = freshState();
  rt::List& s = *v.list();
  if (s.size() < kStateSize) s.items.resize(kStateSize);
  for (std::size_t i : {kTypeList, kHandleList, kParentList, kIdList})
    if (!s.items[i - 1].isList()) s.items[i - 1] = rt::newList();
  return s;
}

rt::List& registryList(std::size_t element) { return *state().items[element - 1].list(); }

std::size_t registryLength() { return registryList(kHandleList).size(); }

// Adds an entry to the control registry; returns its position.
std::size_t addEntry(const std::string& type, long handle, long parent, double id) {
  std::size_t n = registryLength();
  // The four lists are parallel; bring any that fell behind up to the handle list's length.
  for (std::size_t e : {kTypeList, kParentList, kIdList}) registryList(e).items.resize(n);
  registryList(kTypeList).push(type);
  registryList(kHandleList).push(handle);
  registryList(kParentList).push(parent);
  registryList(kIdList).push(id);
  return n + 1;
}

rt::Value entryElement(std::size_t element, std::size_t i) {
  rt::List& l = registryList(element);
  return i >= 1 && i <= l.size() ? l.items[i - 1] : rt::Value();
}

rt::Value releaseHotKey(const rt::Value& parent, const rt::Value& id) {
  for (std::size_t i = 1; i <= registryLength(); ++i) {
    rt::Value type = entryElement(kTypeList, i);
    if (type.isText() && type.text() == "HOTKEY" && entryElement(kParentList, i).identical(parent) &&
        entryElement(kIdList, i).identical(id) && entryElement(kHandleList, i).number() != 0) {
      registryList(kHandleList).items[i - 1] = 0;
      return true;
    }
  }
  return false;
}

// A font entry is the kit's record of a control's font; the control keeps its own copy for
// painting, so erasing the record never leaves a window without a font.
rt::Value eraseFont(std::size_t i) {
  rt::Value type = entryElement(kTypeList, i);
  if (!type.isText() || type.text() != "FONT" || entryElement(kHandleList, i).number() == 0) return false;
  registryList(kHandleList).items[i - 1] = 0;
  return true;
}

void releaseHotKeysAndFonts() {
  for (std::size_t i = 1; i <= registryLength(); ++i) {
    rt::Value type = entryElement(kTypeList, i);
    if (!type.isText()) continue;
    if (type.text() == "HOTKEY")
      releaseHotKey(entryElement(kParentList, i), entryElement(kIdList, i));
    else if (type.text() == "FONT")
      eraseFont(i);
  }
}

rt::Value INIT(const rt::Args& a) {
  rt::Frame f("INIT", a);
  rt::ListPtr s = freshState();
  rt::setPublic(kStateName, s);
  if (provided("_SETERRORLOGFILE")) rt::callByName("_SETERRORLOGFILE", {s->items[kLogFileSlot - 1]});
  return {};
}

rt::Value RELEASEHOTKEY(const rt::Args& a) {
  rt::Frame f("RELEASEHOTKEY", a);
  return releaseHotKey(rt::argAt(a, 1), rt::argAt(a, 2));
}

rt::Value ERASEFONTDEF(const rt::Args& a) {
  rt::Frame f("_ERASEFONTDEF", a);
  const rt::Value& i = rt::argAt(a, 1);
  if (!i.isNumber()) return rt::raiseArgument("_ERASEFONTDEF");
  return eraseFont(static_cast<std::size_t>(std::max(0, rt::clampedInt(i.number()))));
}

}  // namespace gui
