#include "platform/runtime/procs.h"

#include <pthread.h>

#include <algorithm>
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

std::span<Frame* const> stack() { return {frameSlots, frameEnd}; }

}  // namespace

void registerModule(Module m) {
  Registry& r = registry();
  moveStamp();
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
  moveStamp();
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

namespace {

// Set while the unrecoverable road for too deep a nesting runs: the box may call procedures.
bool& failing() {
  static bool f = false;
  return f;
}

[[noreturn]] void tooDeep(const char* what) {
  failing() = true;
  struct Reset {
    ~Reset() { failing() = false; }
  } reset;
  unrecoverable(kFatalNesting, what);
}

// The lowest machine stack address that calls may reach: a quarter of the stack, and at least
// 1 MB, is kept for the unrecoverable road and for whatever one procedure needs.
std::uintptr_t findStackFloor() {
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::size_t size = 8u << 20;
  std::uintptr_t low = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t sz = 0;
    if (pthread_attr_getstack(&attr, &addr, &sz) == 0 && addr && sz) {
      low = reinterpret_cast<std::uintptr_t>(addr);
      size = sz;
    }
    pthread_attr_destroy(&attr);
  }
  std::size_t reserve = std::max<std::size_t>(size / 4, 1u << 20);
  if (low && here > low + reserve) return low + reserve;
  // Stack unknown: measured from here.
  std::size_t usable = size > 2 * reserve ? size - reserve : size / 2;
  return here > usable ? here - usable : 0;
}

}  // namespace

std::uintptr_t stackFloor = findStackFloor();

void stackExhausted() {
  // The unrecoverable road runs on the stack kept for it.
  if (!failing()) tooDeep("stack exhausted");
}

void checkNesting(std::size_t frames) {
  if (frames >= kMaxCallDepth && !failing()) tooDeep("procedures nested too deeply");
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor && !failing()) tooDeep("stack exhausted");
}

struct Frame::Extra {
  std::string name;
  std::unique_ptr<Privates> privates;
};

void Frame::own(std::string name) {
  extra_ = new Extra{std::move(name), nullptr};
  name_ = extra_->name;
}

void Frame::dropExtra() { delete extra_; }

Frame::Privates& Frame::privates() {
  if (!extra_) extra_ = new Extra;
  if (!extra_->privates) extra_->privates = std::make_unique<Privates>();
  return *extra_->privates;
}

const Frame::Privates* Frame::privatesIfAny() const { return extra_ ? extra_->privates.get() : nullptr; }
Frame::Privates* Frame::privatesIfAny() { return extra_ ? extra_->privates.get() : nullptr; }

void Frame::enterDeep() {
  checkNesting(static_cast<std::size_t>(frameEnd - frameSlots));
  // Only while failing: past the slots the frame goes unrecorded.
  if (frameEnd != frameSlots + kFrameSlots) {
    slot_ = frameEnd;
    *frameEnd++ = this;
  }
}

void line(int n) {
  auto s = stack();
  if (!s.empty()) s.back()->setLine(n);
}

Frame* currentFrame() {
  auto s = stack();
  return s.empty() ? nullptr : s.back();
}

std::span<Frame* const> activeFrames() { return stack(); }

std::size_t depth() { return stack().size(); }

std::string procName(std::size_t level) {
  auto s = stack();
  return level < s.size() ? std::string(s[s.size() - 1 - level]->name()) : std::string();
}

int procLine(std::size_t level) {
  auto s = stack();
  return level < s.size() ? s[s.size() - 1 - level]->line() : 0;
}

}  // namespace rt
