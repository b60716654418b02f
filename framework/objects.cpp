// Classes and objects. A class's attributes are the variables of one subshell of the matter model,
// its methods the resistances of one branch of the circuit model; a class may name a mother class
// whose members it inherits. Member paths read and assign attributes and call methods, walking
// through attributes that hold object references. Nothing is cached: every evaluation reads the
// lists afresh, so a member added to the subshell or the branch counts from the next one on.
#include "framework/objects.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/circuits.h"
#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

using rt::Value;

// Every record read here has the position of its server in field 1.
constexpr std::size_t kServer = 1;
// Class record.
constexpr std::size_t kClassId = 2, kClassName = 3, kClassMother = 4, kClassAttributes = 5, kClassMethods = 6;
// Object record.
constexpr std::size_t kObjectId = 2, kObjectName = 3, kObjectClassId = 5, kObjectEntries = 6;
// Attribute entry.
constexpr std::size_t kEntryName = 1, kEntryType = 2, kEntryWidth = 3, kEntryValue = 4;
constexpr double kWidth = 50;

// The three prefix comparisons: the stored name begins with the searched one.
bool trimmedPrefix(const std::string& stored, const std::string& searched) {
  return rt::prefixMatch(rt::trimmed(stored), rt::trimmed(searched));
}
bool caseBlindTrimmedPrefix(const std::string& stored, const std::string& searched) {
  return rt::prefixMatch(rt::upperAZ(rt::trimmed(stored)), rt::upperAZ(rt::trimmed(searched)));
}
bool caseBlindPrefix(const std::string& stored, const std::string& searched) {
  return rt::prefixMatch(rt::upperAZ(stored), rt::upperAZ(searched));
}

// Writes the lines and ends the program in order.
[[noreturn]] void endWith(std::initializer_list<std::string> lines) {
  for (const std::string& l : lines) rt::consoleLine(l);
  rt::endProgram(0);
}

// Position of the first record of the active server that satisfies pred; 0 when none does.
template <typename Pred>
std::size_t firstOwn(const Value& records, Pred pred) {
  Value as = get(Var::As);
  for (std::size_t i = 1; i <= records.size(); ++i) {
    Value r = records[i];
    if (sameNumber(r[kServer], as) && pred(r)) return i;
  }
  return 0;
}

rt::ListPtr listOf(const std::vector<std::string>& texts) {
  rt::ListPtr l = rt::newList();
  for (const std::string& t : texts) l->push(t);
  return l;
}

// Parts between separators, untrimmed; one more than there are separators. A separator that is
// not one character never matches a character.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (separator.size() == 1 && c == separator[0]) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

// Part n of a split address; "Bound error" once a missing part is reached for.
std::string part(const Value& parts, std::size_t n, const char* operation) {
  return textArg(parts[n], operation);
}

rt::ListPtr attributeNames(const std::string& address) {
  constexpr const char* op = "QX_HOOP2";
  rt::ListPtr names = rt::newList();
  Value parts = listOf(split(address, ":"));
  auto named = [&](const Value& r, std::size_t field, std::size_t n) {
    return caseBlindTrimmedPrefix(textArg(r[field], op), part(parts, n, op));
  };
  Value atoms = get(Var::Atoms);
  std::size_t atom = firstOwn(atoms, [&](const Value& r) { return named(r, kAtomName, 1); });
  if (!atom) return names;
  Value atomId = atoms[atom][kAtomId];
  Value shells = get(Var::Shells);
  std::size_t shell = firstOwn(
      shells, [&](const Value& r) { return sameNumber(r[kShellAtom], atomId) && named(r, kShellName, 2); });
  if (!shell) return names;
  Value shellId = shells[shell][kShellId];
  Value subshells = get(Var::Subshells);
  std::size_t subshell = firstOwn(subshells, [&](const Value& r) {
    return sameNumber(r[kSubshellAtom], atomId) && sameNumber(r[kSubshellShell], shellId) &&
           named(r, kSubshellName, 3);
  });
  if (!subshell) return names;
  Value subshellId = subshells[subshell][kSubshellId];
  Value as = get(Var::As);
  Value electrons = get(Var::Vars);
  for (std::size_t i = 1; i <= electrons.size(); ++i) {
    Value e = electrons[i];
    if (sameNumber(e[kServer], as) && sameNumber(e[kElectronAtom], atomId) &&
        sameNumber(e[kElectronShell], shellId) && sameNumber(e[kElectronSubshell], subshellId) &&
        sameNumber(e[kElectronType], kVariable))
      names->push(e[kElectronName]);
  }
  return names;
}

rt::ListPtr methodNames(const std::string& address) {
  constexpr const char* op = "QX_HOOP3";
  rt::ListPtr names = rt::newList();
  Value parts = listOf(split(address, "\\"));
  auto named = [&](const Value& r, std::size_t field, std::size_t n) {
    return caseBlindPrefix(textArg(r[field], op), part(parts, n, op));
  };
  Value circuits = get(Var::Circuits);
  std::size_t circuit = firstOwn(circuits, [&](const Value& r) { return named(r, kCircuitName, 1); });
  if (!circuit) return names;
  Value circuitId = circuits[circuit][kCircuitId];
  Value branches = get(Var::Branches);
  std::size_t branch = firstOwn(
      branches, [&](const Value& r) { return sameNumber(r[kBranchCircuit], circuitId) && named(r, kBranchName, 2); });
  if (!branch) return names;
  Value branchId = branches[branch][kBranchId];
  Value as = get(Var::As);
  Value resistances = get(Var::Res);
  for (std::size_t i = 1; i <= resistances.size(); ++i) {
    Value r = resistances[i];
    if (sameNumber(r[kServer], as) && sameNumber(r[kResistanceCircuit], circuitId) &&
        sameNumber(r[kResistanceBranch], branchId))
      names->push(r[kResistanceName]);
  }
  return names;
}

// An object's class, its mother class and so on, with the members they declare in that order.
struct Chain {
  std::vector<Value> classes;  // own class first
  std::vector<Value> attributes;
  std::vector<std::pair<Value, std::size_t>> methods;  // name, and the class in `classes` that declares it
};

Chain classChain(const Value& object, const char* op) {
  Chain chain;
  Value as = get(Var::As);
  Value classes = get(Var::Classes);
  Value classId = object[kObjectClassId];
  std::size_t own = firstOwn(classes, [&](const Value& r) { return sameNumber(r[kClassId], classId); });
  if (!own) {
    // The object's class has been removed.
    rt::raiseBound(op);
    return chain;
  }
  chain.classes.push_back(classes[own]);
  std::string wanted = textArg(classes[own][kClassMother], op);
  // Records appended by a scan. A scan that reaches one of them again would go on as the scan
  // that appended it did, and so would every scan after it: a class that is its own ancestor.
  // The chain ends there; up to that point it is what the scans give, the same class twice
  // included.
  std::vector<bool> scanned(classes.size() + 1, false);
  bool cycle = false;
  while (!cycle && !rt::isEmpty(Value(wanted))) {
    bool appended = false;
    for (std::size_t i = 1; i <= classes.size(); ++i) {
      Value r = classes[i];
      if (!sameNumber(r[kServer], as) || !rt::trimmedCaseBlindMatch(textArg(r[kClassName], op), wanted)) continue;
      if (scanned[i]) {
        cycle = true;
        break;
      }
      scanned[i] = true;
      chain.classes.push_back(r);
      wanted = textArg(r[kClassMother], op);
      appended = true;
    }
    if (!appended && !cycle) endWith({" Error Mother Class not found ! ", " Mother Class Name :- " + wanted});
  }
  for (std::size_t k = 0; k < chain.classes.size(); ++k) {
    const Value& c = chain.classes[k];
    if (Value address = c[kClassAttributes]; !rt::isEmpty(address)) {
      Value names = QX_HOOP2({address});
      for (std::size_t i = 1; i <= names.size(); ++i) chain.attributes.push_back(names[i]);
    }
    if (Value address = c[kClassMethods]; !rt::isEmpty(address)) {
      Value names = QX_HOOP3({address});
      for (std::size_t i = 1; i <= names.size(); ++i) chain.methods.emplace_back(names[i], k);
    }
  }
  return chain;
}

bool isAttribute(const Chain& chain, const std::string& name, const char* op) {
  for (const Value& a : chain.attributes)
    if (rt::trimmedCaseBlindMatch(textArg(a, op), name)) return true;
  return false;
}

// The first object of the active server of that name (exact, case-blind, trimmed); the program
// ends when there is none.
Value objectNamed(const std::string& name, const char* op) {
  Value objects = get(Var::Objects);
  std::size_t pos =
      firstOwn(objects, [&](const Value& r) { return rt::trimmedCaseBlindMatch(textArg(r[kObjectName], op), name); });
  if (!pos) endWith({" ERROR : OBJECT NOT FOUND "});
  return objects[pos];
}

// The object's attribute entry of that name (exact, case-blind, trimmed); 0 when none.
std::size_t entryNamed(const Value& entries, const std::string& name, const char* op) {
  for (std::size_t i = 1; i <= entries.size(); ++i)
    if (rt::trimmedCaseBlindMatch(textArg(entries[i][kEntryName], op), name)) return i;
  return 0;
}

// A member path with the with object's name put in front of a leading ".", split into its parts.
std::vector<std::string> pathParts(const Value& pathArg, const char* op) {
  std::string path = textArg(pathArg, op);
  Value with = serverField(kSrvWithObject);
  if (!rt::isEmpty(with) && !path.empty() && path[0] == '.') path = rt::trimmed(textArg(with, op)) + path;
  return split(path, ".");
}

std::string currentObjectName(const char* op) { return textArg(serverField(kSrvMethodObject), op); }

struct Reached {
  Value object;
  Chain chain;
  std::string name;
};

// Follows the parts between the first and the last from the named object, and returns the object
// the last part acts on. A part that is an attribute moves on to the object its entry refers to.
Reached walk(const std::vector<std::string>& parts, std::string name, const char* op) {
  Reached at;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    at.object = objectNamed(name, op);
    at.chain = classChain(at.object, op);
    at.name = name;
    if (k + 1 == parts.size()) break;
    if (!isAttribute(at.chain, parts[k], op)) continue;
    Value entries = at.object[kObjectEntries];
    if (std::size_t e = entryNamed(entries, parts[k], op)) {
      Value id = entries[e][kEntryValue][2];
      if (!id.isNumber()) {
        rt::raiseArgument(op);
        return at;
      }
      name = "OBJ_" + rt::trimmedNumberText(id.number());
    }
  }
  return at;
}

// The servers of the method calls through member paths that are running, outermost first.
std::vector<Value>& methodCalls() {
  static std::vector<Value> calls;
  return calls;
}

// Counts a method call as running for as long as it runs, however it ends.
class MethodCall {
 public:
  explicit MethodCall(const Value& server) { methodCalls().push_back(server); }
  ~MethodCall() { methodCalls().pop_back(); }
  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;
};

bool isObjectReference(const Value& v) {
  return v.isList() && v.size() == 2 && v[1].isText() && rt::prefixMatch(v[1].text(), "OBJECT");
}

// Removes the first record of the active server whose name begins, trimmed, with the name.
void removeNamed(Var list, std::size_t nameField, const Value& nameArg, const char* op) {
  std::string name = textArg(nameArg, op);
  Value records = get(list);
  std::size_t pos =
      firstOwn(records, [&](const Value& r) { return trimmedPrefix(textArg(r[nameField], op), name); });
  if (pos) records.list()->items.erase(records.list()->items.begin() + static_cast<std::ptrdiff_t>(pos - 1));
}

}  // namespace

Value QX_NCLASS(const Args& a) {
  rt::Frame f("QX_NCLASS", a);
  constexpr const char* op = "QX_NCLASS";
  Value name = f.arg(1);
  Value mother = f.arg(2).isNil() ? Value("") : f.arg(2);
  Value classes = get(Var::Classes);
  // Checked before anything changes: the class object needs a text name.
  if (!name.isText() || !mother.isText() || !classes.isList()) return rt::raiseArgument(op);
  Value id = bumpCounter(kSrvClasses);
  classes.list()->push(rt::newList({get(Var::As), id, name, mother, f.arg(3), f.arg(4)}));
  QX_NOBJECT({name, name});
  return {};
}

Value QX_NOBJECT(const Args& a) {
  rt::Frame f("QX_NOBJECT", a);
  constexpr const char* op = "QX_NOBJECT";
  const Value& nameArg = f.arg(1);
  Value objects = get(Var::Objects);
  if ((!nameArg.isNil() && !nameArg.isText()) || !objects.isList()) return rt::raiseArgument(op);
  std::string className = textArg(f.arg(2), op);
  // The counter goes up before the class is looked for.
  Value id = bumpCounter(kSrvObjects);
  Value classes = get(Var::Classes);
  std::size_t cls =
      firstOwn(classes, [&](const Value& r) { return trimmedPrefix(textArg(r[kClassName], op), className); });
  if (!cls) endWith({"Error : class not found"});
  std::string name = nameArg.isNil() ? "OBJ_" + rt::trimmedNumberText(id.number()) : nameArg.text();
  objects.list()->push(rt::newList({get(Var::As), id, name, f.arg(2), classes[cls][kClassId], rt::newList()}));
  bool classObject = rt::trimmedCaseBlindMatch(name, className);
  QX_OOP2({name + (classObject ? ".CLASSINIT()" : ".INIT()")});
  return rt::newList({"OBJECT", id});
}

Value QX_WITHOBJ(const Args& a) {
  rt::Frame f("QX_WITHOBJ", a);
  constexpr const char* op = "QX_WITHOBJ";
  std::string name = textArg(f.arg(1), op);
  Value objects = get(Var::Objects);
  std::size_t pos =
      firstOwn(objects, [&](const Value& r) { return trimmedPrefix(textArg(r[kObjectName], op), name); });
  Value id = pos ? objects[pos][kObjectId] : Value(0);
  serverField(kSrvWithObject) = f.arg(1);
  serverField(kSrvWithObjectId) = id;
  return {};
}

Value QX_EWITHOBJECT(const Args& a) {
  rt::Frame f("QX_EWITHOBJECT", a);
  serverField(kSrvWithObject) = "";
  serverField(kSrvWithObjectId) = 0;
  return {};
}

Value QX_DELCLASS(const Args& a) {
  rt::Frame f("QX_DELCLASS", a);
  removeNamed(Var::Classes, kClassName, f.arg(1), "QX_DELCLASS");
  return {};
}

Value QX_DELOBJECT(const Args& a) {
  rt::Frame f("QX_DELOBJECT", a);
  removeNamed(Var::Objects, kObjectName, f.arg(1), "QX_DELOBJECT");
  return {};
}

Value QX_OOP2(const Args& a) {
  rt::Frame f("QX_OOP2", a);
  constexpr const char* op = "QX_OOP2";
  std::vector<std::string> parts = pathParts(f.arg(1), op);
  std::string name = parts.front();
  std::string first = rt::upperAZ(rt::trimmed(name));
  if (first == "THISOBJ" || first == "THIS") name = currentObjectName(op);
  bool super = false;
  if (rt::upperAZ(rt::trimmed(name)) == "MYSUPER") {
    name = currentObjectName(op);
    super = true;
  }
  // A path without a member names nothing to read or call.
  if (parts.size() < 2) return rt::raiseBound(op);
  Reached at = walk(parts, name, op);
  const std::string& last = parts.back();

  if (isAttribute(at.chain, last, op)) {
    Value entries = at.object[kObjectEntries];
    if (std::size_t e = entryNamed(entries, last, op)) return entries[e][kEntryValue];
    // Never assigned: taken as a method name below.
  }

  std::string method = last.substr(0, std::min(last.rfind('('), last.size()));
  const Value* defining = nullptr;
  int skip = super ? 1 : 0;
  for (const auto& [m, k] : at.chain.methods) {
    if (!rt::trimmedCaseBlindMatch(textArg(m, op), method)) continue;
    if (skip-- > 0) continue;
    defining = &at.chain.classes[k];
    break;
  }
  if (!defining) {
    std::string upper = rt::upperAZ(method);
    if (rt::prefixMatch(upper, "INIT") || rt::prefixMatch(upper, "CLASSINIT")) return {};
    endWith({"Error : Method " + last + " Not Found"});
  }
  std::string address = "CIRCUITS\\" + textArg((*defining)[kClassMethods], op) + "\\" + last;

  // A method called from inside another method call of the same server gives the outer call its
  // object and flag back when it returns; any other call leaves its object as the current one
  // and the flag false. What encloses the call decides, not the flag: a method that left another
  // server active has left the flag of its own server standing.
  Value server = get(Var::As);
  bool enclosed = false;
  for (const Value& s : methodCalls()) enclosed = enclosed || sameNumber(s, server);
  Value outerRunning = serverField(kSrvMethodRunning);
  Value outerObject = serverField(kSrvMethodObject);
  serverField(kSrvMethodRunning) = true;
  serverField(kSrvMethodObject) = at.name;
  Value result;
  {
    MethodCall running(server);
    result = QX_CALLR({address});
  }
  bool nested = enclosed && sameNumber(get(Var::As), server);
  serverField(kSrvMethodObject) = nested ? outerObject : Value(at.name);
  serverField(kSrvMethodRunning) = nested ? outerRunning : Value(false);
  return result;
}

Value QX_OOP1(const Args& a) {
  rt::Frame f("QX_OOP1", a);
  constexpr const char* op = "QX_OOP1";
  std::vector<std::string> parts = pathParts(f.arg(1), op);
  std::string name = parts.front();
  if (rt::prefixMatch(rt::upperAZ(rt::trimmed(name)), "THIS")) name = currentObjectName(op);
  if (parts.size() < 2) return rt::raiseBound(op);
  Reached at = walk(parts, name, op);
  const std::string& last = parts.back();

  std::string wanted = rt::upperAZ(rt::trimmed(last));
  bool declared = false;
  for (const Value& attribute : at.chain.attributes)
    declared = declared || rt::prefixMatch(wanted, rt::upperAZ(rt::trimmed(textArg(attribute, op))));
  if (!declared) endWith({"Error : Attribute " + last + " Not Found"});

  const Value& value = f.arg(2);
  Value type = isObjectReference(value) ? std::string("OBJECT") : std::string(1, value.typeCode());
  Value entries = at.object[kObjectEntries];
  if (!entries.isList()) return rt::raiseArgument(op);
  for (std::size_t i = 1; i <= entries.size(); ++i) {
    Value entry = entries[i];
    if (!caseBlindTrimmedPrefix(textArg(entry[kEntryName], op), last)) continue;
    entry[kEntryType] = type;
    entry[kEntryWidth] = kWidth;
    entry[kEntryValue] = value;
    return {};
  }
  entries.list()->push(rt::newList({last, type, kWidth, value}));
  return {};
}

Value QX_HOOP1(const Args& a) {
  rt::Frame f("QX_HOOP1", a);
  std::string text = textArg(f.arg(1), "QX_HOOP1");
  std::string separator = f.arg(2).isNil() ? std::string(".") : textArg(f.arg(2), "QX_HOOP1");
  return listOf(split(text, separator));
}

Value QX_HOOP2(const Args& a) {
  rt::Frame f("QX_HOOP2", a);
  return attributeNames(textArg(f.arg(1), "QX_HOOP2"));
}

Value QX_HOOP3(const Args& a) {
  rt::Frame f("QX_HOOP3", a);
  return methodNames(textArg(f.arg(1), "QX_HOOP3"));
}

Value QX_CASMETHOD(const Args& a) {
  rt::Frame f("QX_CASMETHOD", a);
  return serverField(kSrvMethodRunning);
}

void addObjectProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NCLASS", QX_NCLASS},
                                {"QX_NOBJECT", QX_NOBJECT},
                                {"QX_WITHOBJ", QX_WITHOBJ},
                                {"QX_EWITHOBJECT", QX_EWITHOBJECT},
                                {"QX_DELCLASS", QX_DELCLASS},
                                {"QX_DELOBJECT", QX_DELOBJECT},
                                {"QX_OOP2", QX_OOP2},
                                {"QX_OOP1", QX_OOP1},
                                {"QX_HOOP1", QX_HOOP1},
                                {"QX_HOOP2", QX_HOOP2},
                                {"QX_HOOP3", QX_HOOP3},
                                {"QX_CASMETHOD", QX_CASMETHOD},
                            });
}

}  // namespace fw
