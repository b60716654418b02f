// The run-time compiler's front (compiler.h): compiling a text, and every tree kept for a text
// with the pins that keep a tree alive while it is evaluated. All the text caches live here:
//
//   Pin, retired(), release()   a tree given up while evaluations of it run lasts until they end
//   lastTree, lastText          the tree evaluated last by text, checked before anything else
//   RecentCalls                 plain calls by a short hash of their text, 256 slots
//   TextCache                   every other text, the least recently used given up past 4,096
//   ScratchTree                 trees read for one evaluation only (evalFresh, evalCallWith)
//   compile() ... evalText()    the entry points, in the order the roads are tried
//
// None of them needs a stamp: a tree holds names, never what they name, so a kept tree evaluates
// exactly as the text compiled afresh. What a tree keeps of what its names meant (a call's
// procedure) sits in the tree itself, beside its stamp (expr.h).
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/callreader.h"
#include "platform/runtime/check.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/evaluator.h"
#include "platform/runtime/parser.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

using Op = Expr::Op;

// ---------------------------------------------------------------------------------------------
// Compiling: the plain reader first, the parser for the rest.

ExprPtr compiled(const std::string& text) {
  auto tree = std::make_shared<Expr>();
  if (readPlainCall(text, *tree) || parseText(text, *tree)) return tree;
  return nullptr;
}

// On a text that does not compile raises "Syntax error" and hands back the handler's result.
ExprPtr compileOrRaise(const std::string& text, Value* failed) {
  if (ExprPtr tree = compiled(text)) return tree;
  Value r = raiseSyntax(text);
  if (failed) *failed = std::move(r);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pins

struct Pin {
  explicit Pin(const Expr* e) : e_(e) { ++e_->pins; }
  ~Pin() {
    QX_ASSERT(e_->pins > 0);
    --e_->pins;
  }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  const Expr* e_;
};

// Trees given up while an evaluation of them runs.
std::vector<ExprPtr>& retired() {
  static std::vector<ExprPtr> r;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Kept trees

// The tree evaluated last by text, and its text: a loop evaluates the same text again and again.
const Expr* lastTree = nullptr;
QX_CONSTINIT_TEXT std::string lastText;

// Parsed trees by text, the most recently used first. Texts with changing literals would grow it
// without end: past the limit the least recently used is given up.
constexpr std::size_t kCacheLimit = 4096;

struct TextCache {
  struct Node {
    std::string text;
    ExprPtr expr;
  };
  std::list<Node> order;
  std::unordered_map<std::string_view, std::list<Node>::iterator> byText;

  const Expr* find(const std::string& text) {
    // The text called last is checked first: a loop calls the same texts again and again.
    if (!order.empty() && order.front().text == text) return order.front().expr.get();
    auto it = byText.find(text);
    if (it == byText.end()) return nullptr;
    order.splice(order.begin(), order, it->second);
    return it->second->expr.get();
  }

  void add(const std::string& text, ExprPtr e) {
    if (byText.count(text)) return;
    if (order.size() >= kCacheLimit) {
      byText.erase(order.back().text);
      release(std::move(order.back().expr));
      order.pop_back();
    }
    order.push_front(Node{text, std::move(e)});
    byText.emplace(order.front().text, order.begin());
  }
};

TextCache& cache() {
  static TextCache c;
  return c;
}

// Plain calls are cheap to read again: the last few are kept by a short hash of their text, and
// the rest are not kept, so that texts with changing arguments never crowd out the others.
struct RecentCalls {
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    std::string text;
    ExprPtr expr;
  };
  Slot slots[kSlots];

  static std::size_t slotOf(const std::string& t) {
    std::size_t h = t.size();
    for (char c : t) h = h * 31 + static_cast<unsigned char>(c);
    return h % kSlots;
  }
};

RecentCalls& recent() {
  static RecentCalls r;
  return r;
}

// Trees read for one evaluation, one per evaluation under way, kept for the next text read at
// that depth so that reading one allocates nothing.
struct ScratchTree {
  ScratchTree() {
    auto& p = pool();
    if (p.used == p.trees.size()) p.trees.emplace_back();
    tree = &p.trees[p.used++];
    tree->op = Op::Literal;
    tree->height = 1;
    if (!tree->value.isNil()) tree->value = Value();
    tree->name.clear();
    // Its argument nodes stay, to be written over by the next read.
    tree->proc = nullptr;
    tree->procStamp = 0;
    tree->bareFn = nullptr;
  }
  ~ScratchTree() { --pool().used; }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  struct Pool {
    std::deque<Expr> trees;
    std::size_t used = 0;
  };
  static Pool& pool() {
    static Pool p;
    return p;
  }
  Expr* tree;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

ExprPtr compile(const std::string& text) { return compileOrRaise(text, nullptr); }

ExprPtr compile(const std::string& text, Value* failed) { return compileOrRaise(text, failed); }

ExprPtr compileQuietly(const std::string& text) { return compiled(text); }

Value evaluate(const ExprPtr& e) {
  if (!e) return Value();
  const Expr* tree = e.get();
  Pin pin(tree);
  return eval(*tree);
}

void release(ExprPtr e) {
  if (e.get() == lastTree) lastTree = nullptr;
  auto& r = retired();
  std::erase_if(r, [](const ExprPtr& x) { return x->pins == 0; });
  if (e && e->pins > 0 && e.use_count() == 1) r.push_back(std::move(e));
}

Value evalCallWith(const std::string& name, const std::string& callText, std::string_view arguments) {
  {
    // Literals only, which have no effects: read straight into the argument list, the procedure
    // found after them, as evaluating the text would.
    PooledArgs pooled;
    if (readLiteralArguments(arguments, *pooled.args)) {
      checkStack();
      const ProcDef* p = procedureNamed(name);
      if (!p) return raiseUndefinedFunction(name);
      return p->fn(*pooled.args);
    }
  }
  {
    ScratchTree scratch;
    scratch.tree->op = Op::Call;
    scratch.tree->name = name;
    if (readPlainArguments(arguments, *scratch.tree)) return eval(*scratch.tree);
  }
  std::string text = callText.substr(0, callText.size() - 2);
  text.append(arguments);
  return evalText(text);
}

Value evalFresh(const std::string& text) {
  {
    ScratchTree scratch;
    if (readPlainCall(text, *scratch.tree)) return eval(*scratch.tree);
  }
  return evalText(text);
}

[[gnu::noinline]] static Value evalTextLookedUp(const std::string& text);

// The text evaluated last, again, past the shortest road.
[[gnu::noinline]] static Value evalTextAgain(const std::string& text) {
  if (lastTree && sameBytes(lastText, text)) {
    const Expr* tree = lastTree;
    Pin pin(tree);
    return eval(*tree);
  }
  return evalTextLookedUp(text);
}

Value evalText(const std::string& text) {
  // The text evaluated last, a short call without arguments whose procedure is known: the tree
  // is not read after the call, so it needs no pin, and the call is this function's last step.
  constexpr std::size_t kShort = 32;
  const Expr* tree = lastTree;
  if (tree && text.size() <= kShort && sameBytes(lastText, text) && tree->bareFn &&
      tree->procStamp == stamp() &&
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= stackFloor) {
    QX_ASSERT(tree->kids.empty() && tree->proc && tree->proc->fn == tree->bareFn);
    return tree->bareFn(kNoArgs);
  }
  return evalTextAgain(text);
}

static Value evalTextLookedUp(const std::string& text) {
  RecentCalls::Slot& slot = recent().slots[RecentCalls::slotOf(text)];
  const Expr* tree = nullptr;
  if (slot.expr && sameBytes(slot.text, text)) {
    tree = slot.expr.get();
  } else {
    auto plain = std::make_shared<Expr>();
    if (readPlainCall(text, *plain)) {
      release(std::move(slot.expr));
      slot.expr = std::move(plain);
      slot.text = text;
      tree = slot.expr.get();
    } else {
      TextCache& c = cache();
      tree = c.find(text);
      if (!tree) {
        Value failed;
        ExprPtr e = compileOrRaise(text, &failed);
        if (!e) return failed;
        tree = e.get();
        c.add(text, std::move(e));
      }
    }
  }
  lastTree = tree;
  lastText = text;
  Pin pin(tree);
  return eval(*tree);
}

}  // namespace rt
