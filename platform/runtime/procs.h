// Procedures, modules and the call stack.
//
// A procedure is a C++ function taking positional arguments. Its body opens with a Frame that
// names it, so that calling it straight from C++ and calling it by name push the same frame:
//
//   rt::Value QX_AC(const rt::Args& a) {
//     rt::Frame f("QX_AC", a);
//     ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/value.h"

namespace rt {

using ProcFn = Value (*)(const Args&);

enum ProcFlag : unsigned {
  kPublic = 1,   // a call text can name it
  kInit = 2,     // INIT procedure: run before the start procedure with the arguments
  kExit = 4,     // shut-down procedure: run by the orderly end
  kFirst = 8,    // the module's first procedure
  kStatic = 16,  // visible only inside its module
};

struct ProcDef {
  std::string name;  // upper case
  ProcFn fn = nullptr;
  unsigned flags = kPublic;
};

struct Module {
  std::string name;
  std::vector<ProcDef> procs;
  void (*staticInit)() = nullptr;
};

// Registers a module's table of procedures; modules register in link order.
void registerModule(Module m);
const std::vector<Module>& modules();
// Forgets every module (tests only).
void clearModules();
// Both move the call path's stamp (stamp.h).

// The public procedure of that name, case-blind, or nullptr.
const ProcDef* findProcedure(const std::string& name);
// The first procedure marked first and not static, in registration order, or nullptr.
const ProcDef* startProcedure();

// Calls the public procedure of that name; "Undefined function" when there is none.
Value callByName(const std::string& name, const Args& args = {});

// No arguments: what a call without any passes.
inline const Args kNoArgs;

// 1-based argument of a list, nothing when left out.
// Constant-initialised, so reading it costs no guard.
inline constinit const Value noValue;
inline const Value& argAt(const Args& a, std::size_t pos) { return pos >= 1 && pos <= a.size() ? a[pos - 1] : noValue; }

// Procedures active at once, at most. Deeper nesting (a resistance that calls itself, say) is a
// failure of the run time itself: the unrecoverable road, never an overflowed stack.
inline constexpr std::size_t kMaxCallDepth = 2000;

// Ends on the unrecoverable road when calls nest deeper than kMaxCallDepth or the machine stack
// runs low; the compiler asks too as it goes down.
void checkNesting(std::size_t frames);
void stackExhausted();
// The lowest machine stack address calls may reach (0 while unknown).
extern std::uintptr_t stackFloor;
inline void checkStack() {
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor) stackExhausted();
}

class Frame;

// Every active frame, the innermost last: a fixed row of slots, so that entering a procedure
// stores one pointer. Room is kept past the nesting bound for the road out; a frame beyond it
// (only while the run time is failing) is not recorded.
inline constexpr std::size_t kFrameSlots = kMaxCallDepth + 256;
inline constinit Frame* frameSlots[kFrameSlots] = {};
inline constinit Frame** frameEnd = frameSlots;

// One active procedure: its name, current line, arguments and private variables. A name given
// as a const char* is a literal: it is kept as it is, not copied.
class Frame {
 public:
  using Privates = std::unordered_map<std::string, Value>;  // keys upper-cased

  Frame(const char* name, const Args& args) : name_(name), args_(&args) { enter(); }
  explicit Frame(const char* name) : name_(name), args_(&kNoArgs) { enter(); }
  Frame(std::string name, const Args& args) : args_(&args) {
    own(std::move(name));
    enter();
  }
  explicit Frame(std::string name) : args_(&kNoArgs) {
    own(std::move(name));
    enter();
  }
  ~Frame() {
    // Frames end in reverse order of their start, also when unwinding: the row ends where this
    // frame was put. Not read back from the row, so that one call's end waits for nothing.
    if (slot_) frameEnd = slot_;
    if (extra_) dropExtra();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  std::string_view name() const { return name_; }
  int line() const { return line_; }
  void setLine(int line) { line_ = line; }
  const Args& args() const { return *args_; }
  // Number of arguments passed.
  std::size_t count() const { return args_->size(); }
  // 1-based argument; nothing when it was left out.
  const Value& arg(std::size_t pos) const { return argAt(*args_, pos); }

  // Made at the first use.
  Privates& privates();
  // Without making them: nullptr while there are none.
  const Privates* privatesIfAny() const;
  Privates* privatesIfAny();

 private:
  void enter() {
    Frame** e = frameEnd;
    if (e >= frameSlots + kMaxCallDepth || reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor) {
      enterDeep();
      return;
    }
    *e = this;
    slot_ = e;
    frameEnd = e + 1;
  }
  void enterDeep();
  void own(std::string name);
  void dropExtra();

  // What most frames never need (an owned name, privates), made when first needed.
  struct Extra;

  std::string_view name_;
  int line_ = 0;
  const Args* args_;
  Extra* extra_ = nullptr;
  Frame** slot_ = nullptr;  // where in the row it is; nullptr: not recorded
};

// Sets the current line of the innermost active procedure.
void line(int n);

// The innermost active frame, or nullptr.
Frame* currentFrame();
// Every active frame, the innermost last.
std::span<Frame* const> activeFrames();
// Number of active frames.
std::size_t depth();
// Name and current line of the procedure n levels up (0 the innermost); "" and 0 beyond the bottom.
std::string procName(std::size_t level);
int procLine(std::size_t level);

}  // namespace rt
