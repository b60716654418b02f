// Places an active procedure in the visual program: the goal, step and line of the registered
// resistance it is, read from the framework's registry and step map.
#include <string>

#include "errorsys/procedures.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace errsys {

namespace {

// A framework list; before the framework state exists, no list (nothing).
rt::Value frameworkList(const char* name) {
  rt::Value* v = rt::findPublic(name);
  return v ? *v : rt::Value();
}

// Every lookup here: trimmed, case-blind, exact; the first entry in registration order wins.
bool sameKey(const rt::Value& stored, const std::string& key) {
  return rt::trimmedCaseBlindMatch(stored.text(), key);
}

}  // namespace

rt::Value QX_ESMAP(const rt::Args& a) {
  rt::Frame f("QX_ESMAP", a);
  const std::string name = f.arg(1).text() + "()";
  const double line = f.arg(2).number();
  std::string text;

  rt::Value entries = frameworkList("QX_RESISTANCES");
  rt::Value address;
  bool registered = false;
  for (std::size_t i = 1; i <= entries.size() && !registered; ++i) {
    rt::Value entry = elementOf(entries, i);
    if (sameKey(elementOf(entry, 2), name)) {
      address = elementOf(entry, 3);
      registered = true;
    }
  }

  if (registered) {
    const std::string addr = address.text();
    bool goalFound = false;
    rt::Value goals = frameworkList("QX_ESGOAL");
    for (std::size_t i = 1; i <= goals.size(); ++i) {
      rt::Value g = elementOf(goals, i);
      if (sameKey(elementOf(g, 1), addr)) {
        text += " Goal: " + elementOf(g, 2).text();
        goalFound = true;
        break;
      }
    }

    rt::Value resistances = frameworkList("QX_ESRES");
    for (std::size_t i = 1; i <= resistances.size(); ++i) {
      rt::Value r = elementOf(resistances, i);
      if (!sameKey(elementOf(r, 1), addr)) continue;
      const double relative = line - elementOf(r, 2).number();
      if (goalFound) {
        rt::Value steps = frameworkList("QX_ESSTEP");
        for (std::size_t j = 1; j <= steps.size(); ++j) {
          rt::Value s = elementOf(steps, j);
          if (sameKey(elementOf(s, 1), addr) && elementOf(s, 3).number() <= relative &&
              elementOf(s, 4).number() >= relative) {
            text += " Step: " + elementOf(s, 2).text();
            break;
          }
        }
      }
      text += " Resistance: " + addr + " Line: " + rt::trimmedNumberText(relative) + " ( " + name + " , " +
              rt::trimmedNumberText(line) + " ) " + "\r\n";
      break;
    }
  }

  if (!rt::isEmpty(text)) text = "Called From: " + text;
  return text;
}

}  // namespace errsys
