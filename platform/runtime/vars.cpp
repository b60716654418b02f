/*
 * Keeps the process-wide table of public variables and resolves a name against the privates of the
 * active frames before the publics. Every key is folded with upperAZ, so lookup is case-blind. The
 * shown code never erases public slots; clearPublics only marks them dead, so a Value& returned by
 * publicVar stays valid. assignVar, declarePrivate and loadVar differ only in where a name that is
 * not found gets created.
 */
#include "platform/runtime/vars.h"

#include <unordered_map>

#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

// Elements of an unordered_map keep their address as it grows; a forgotten public keeps its
// slot too (marked dead), so that an address handed out earlier never dangles.
struct Slot {
  Value v;
  bool live = false;
};

// A function-local static, built on first use.
std::unordered_map<std::string, Slot>& publics() {
  static std::unordered_map<std::string, Slot> p;
  return p;
}

// A slot that clearPublics marked dead counts as absent here.
Value* livePublic(const std::string& key) {
  auto& p = publics();
  auto it = p.find(key);
  return it == p.end() || !it->second.live ? nullptr : &it->second.v;
}

}  // namespace

Value& publicVar(const std::string& name) {
  // operator[] inserts a default Slot when the key is missing. A dead slot comes back holding the
  // empty Value that clearPublics left in it.
  Slot& s = publics()[upperAZ(name)];
  s.live = true;
  return s.v;
}

void setPublic(const std::string& name, Value v) { publicVar(name) = std::move(v); }

Value* findPublic(const std::string& name) { return livePublic(upperAZ(name)); }

Value* findVar(const std::string& name) {
  std::string key = upperAZ(name);
  std::span<Frame* const> frames = activeFrames();
  // Walks from the last active frame backward, so a private nearer the end of activeFrames hides
  // an earlier one of the same name.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    auto* priv = (*it)->privatesIfAny();
    if (!priv) continue;
    auto found = priv->find(key);
    if (found != priv->end()) return &found->second;
  }
  return livePublic(key);
}

bool varExists(const std::string& name) { return findVar(name) != nullptr; }

Value getVar(const std::string& name) {
  if (Value* v = findVar(name)) return *v;
  return raiseNoVariable(upperAZ(name));
}

void assignVar(const std::string& name, Value v) {
  if (Value* slot = findVar(name)) {
    *slot = std::move(v);
    return;
  }
  // Reached only when no frame and no live public holds the name.
  if (Frame* f = currentFrame()) {
    f->privates()[upperAZ(name)] = std::move(v);
  } else {
    publicVar(name) = std::move(v);
  }
}

void declarePrivate(const std::string& name, Value v) {
  // Unlike assignVar, this does not search first, so an outer private of the same name stays
  // untouched.
  if (Frame* f = currentFrame()) {
    f->privates()[upperAZ(name)] = std::move(v);
  } else {
    publicVar(name) = std::move(v);
  }
}

// Unlike assignVar, a missing name always becomes a public, even inside a procedure.
void loadVar(const std::string& name, Value v) {
  if (Value* slot = findVar(name)) {
    *slot = std::move(v);
    return;
  }
  publicVar(name) = std::move(v);
}

void clearPublics() {
  for (auto& [name, slot] : publics()) {
    slot.v = Value();
    slot.live = false;
  }
}

}  // namespace rt
