#include "platform/runtime/procs.h"

#include <deque>

#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

struct Registry {
  std::deque<Module> mods;  // deque: pointers to procedures stay valid as modules are added
  std::vector<Module> view;
  std::unordered_map<std::string, const ProcDef*> publics;  // first registration of a name wins
};

Registry& registry() {
  static Registry r;
  return r;
}

std::vector<Frame*>& stack() {
  static std::vector<Frame*> s;
  return s;
}

const Args& noArgs() {
  static const Args none;
  return none;
}

}  // namespace

void registerModule(Module m) {
  Registry& r = registry();
  for (auto& p : m.procs) p.name = upperAZ(p.name);
  r.mods.push_back(std::move(m));
  r.view.push_back(r.mods.back());
  for (const ProcDef& p : r.mods.back().procs) {
    if ((p.flags & kPublic) && !(p.flags & kStatic)) r.publics.emplace(p.name, &p);
  }
}

const std::vector<Module>& modules() { return registry().view; }

void clearModules() {
  Registry& r = registry();
  r.publics.clear();
  r.view.clear();
  r.mods.clear();
}

const ProcDef* findProcedure(const std::string& name) {
  const auto& pubs = registry().publics;
  auto it = pubs.find(upperAZ(name));
  return it == pubs.end() ? nullptr : it->second;
}

const ProcDef* startProcedure() {
  for (const Module& m : registry().mods)
    for (const ProcDef& p : m.procs)
      if ((p.flags & kFirst) && !(p.flags & kStatic)) return &p;
  return nullptr;
}

Value callByName(const std::string& name, const Args& args) {
  const ProcDef* p = findProcedure(name);
  if (!p) return raiseUndefinedFunction(upperAZ(name));
  return p->fn(args);
}

Frame::Frame(std::string name, const Args& args) : name_(std::move(name)), args_(&args) {
  stack().push_back(this);
}

Frame::Frame(std::string name) : name_(std::move(name)), args_(&noArgs()) { stack().push_back(this); }

Frame::~Frame() {
  auto& s = stack();
  // Frames end in reverse order of their start, also when unwinding.
  if (!s.empty() && s.back() == this) s.pop_back();
}

const Value& Frame::arg(std::size_t pos) const { return argAt(*args_, pos); }

void line(int n) {
  auto& s = stack();
  if (!s.empty()) s.back()->setLine(n);
}

Frame* currentFrame() {
  auto& s = stack();
  return s.empty() ? nullptr : s.back();
}

const std::vector<Frame*>& activeFrames() { return stack(); }

std::size_t depth() { return stack().size(); }

std::string procName(std::size_t level) {
  auto& s = stack();
  return level < s.size() ? s[s.size() - 1 - level]->name() : std::string();
}

int procLine(std::size_t level) {
  auto& s = stack();
  return level < s.size() ? s[s.size() - 1 - level]->line() : 0;
}

}  // namespace rt
