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
#include <string>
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

// The public procedure of that name, case-blind, or nullptr.
const ProcDef* findProcedure(const std::string& name);
// The first procedure marked first and not static, in registration order, or nullptr.
const ProcDef* startProcedure();

// Calls the public procedure of that name; "Undefined function" when there is none.
Value callByName(const std::string& name, const Args& args = {});

// One active procedure: its name, current line, arguments and private variables.
class Frame {
 public:
  Frame(std::string name, const Args& args);
  explicit Frame(std::string name);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const std::string& name() const { return name_; }
  int line() const { return line_; }
  void setLine(int line) { line_ = line; }
  const Args& args() const { return *args_; }
  // Number of arguments passed.
  std::size_t count() const { return args_->size(); }
  // 1-based argument; nothing when it was left out.
  const Value& arg(std::size_t pos) const;

  std::unordered_map<std::string, Value>& privates() { return privates_; }

 private:
  std::string name_;
  int line_ = 0;
  const Args* args_;
  std::unordered_map<std::string, Value> privates_;  // keys upper-cased
};

// Sets the current line of the innermost active procedure.
void line(int n);

// The innermost active frame, or nullptr.
Frame* currentFrame();
// Every active frame, the innermost last.
const std::vector<Frame*>& activeFrames();
// Number of active frames.
std::size_t depth();
// Name and current line of the procedure n levels up (0 the innermost); "" and 0 beyond the bottom.
std::string procName(std::size_t level);
int procLine(std::size_t level);

// 1-based argument of a list, nothing when left out.
inline const Value& argAt(const Args& a, std::size_t pos) {
  static const Value nil;
  return pos >= 1 && pos <= a.size() ? a[pos - 1] : nil;
}

}  // namespace rt
