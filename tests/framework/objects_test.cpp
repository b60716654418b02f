/*
 * Tests for the framework's object layer, driven through its public procedures: splitting paths,
 * finding attribute and method names in the matter and circuit models, creating and removing
 * classes and objects, calling methods, inheritance through mother classes, typed attribute
 * entries, walks through object references, the with object, and nested calls. The Objects fixture
 * starts each test on a fresh server "Server1" and registers probe procedures under call texts,
 * and every probe notes what it saw in seen(). Helpers build models by calling the matter and
 * circuit constructors in order, so that each one adds under the one made just before. Tests read
 * the Classes and Objects records by position: a class is {server, id, name, mother, attribute
 * address, method address}, and an object is {server, id, name, class name as passed, class id,
 * entries}. Calls that must end the program go through consoleAtEnd, which relies on the throwing
 * exit installed in SetUp.
 */
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/objects.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// What a method saw while it ran: which procedure, its arguments, QX_CASMETHOD and the current object.
struct Seen {
  std::string proc;
  // The arguments as the display form of a list, such as "{}" or "{1, 2}", so a test can compare
  // them as text.
  std::string args;
  // What QX_CASMETHOD answered while the probe was running, not what it answers after the call.
  bool running;
  // The active server's method-object field, read as text at the moment of the call.
  std::string object;
};
// One list shared by every probe. SetUp clears it, and some tests clear it again partway through
// so that only the later calls count.
std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}

// Notes the call and returns the procedure's name. Call texts that methods run end in "()", so
// each probe is a procedure of its own.
Value noteCall(const char* proc, const Args& a) {
  // Copying the arguments into a list lets displayForm give them the same brace form that the
  // tests write.
  rt::ListPtr l = rt::newList();
  for (const Value& v : a) l->push(v);
  // QX_CASMETHOD is asked here, inside the call, so a probe run through a member path and one run
  // directly by QX_CALLR can be told apart.
  seen().push_back({proc, rt::displayForm(l), fw::isTrue(fw::QX_CASMETHOD({})),
                    fw::serverField(fw::kSrvMethodObject).text()});
  // Returning the name makes read()'s result show which definition ran, for example "PROBE_A" for
  // CA's M and "PROBE_B" for another class's M.
  return proc;
}

// Each probe gets a frame named after itself and notes its calls under that same name. The macro
// is undefined once the seven probes have been made.
#define QX_TEST_PROBE(NAME)              \
  Value NAME(const Args& a) {            \
    rt::Frame f(#NAME, a);               \
    return noteCall(#NAME, a);           \
  }
// SetUp registers each of these under its own name, so a call text such as "PROBE_A()" reaches it.
QX_TEST_PROBE(PROBE)
QX_TEST_PROBE(PROBE_A)
QX_TEST_PROBE(PROBE_B)
QX_TEST_PROBE(PROBE_C)
QX_TEST_PROBE(PROBE_G)
QX_TEST_PROBE(ON_INIT)
QX_TEST_PROBE(ON_CLASSINIT)
#undef QX_TEST_PROBE

// A method that calls the next definition of its own name up the class chain.
Value SUPER_M(const Args& a) {
  rt::Frame f("SUPER_M", a);
  // The call up the chain runs before this method notes itself. In the inheritance test that puts
  // PROBE_A ahead of SUPER_M in seen().
  Value result = fw::QX_OOP2({"MYSUPER.M()"});
  // Noting after the inner call records the object and flag as they stand once that call has
  // returned.
  noteCall("SUPER_M", {});
  return result;
}

// A method that calls a method of the object "INNER", then notes what it sees.
Value CALL_INNER(const Args& a) {
  rt::Frame f("CALL_INNER", a);
  // The inner call switches the current object to INNER while it runs.
  Value result = fw::QX_OOP2({"INNER.M()"});
  // The test expects "OUT" and a running flag here, so this note checks that the outer call got
  // its object and flag back.
  noteCall("CALL_INNER", {});
  return result;
}

// An INIT method that creates an object of the class "C".
Value MAKE_CHILD(const Args& a) {
  rt::Frame f("MAKE_CHILD", a);
  // INIT's own result is this reference to the child. The creation test expects the creator's own
  // reference {"OBJECT", 3}, not this one, which has id 4.
  return fw::QX_NOBJECT({"child", "C"});
}

// Runs f, which must end the program in order, and returns what it wrote to the console.
template <typename F>
std::string consoleAtEnd(F&& f) {
  // Capturing starts before f runs, so everything written on the way to the program's end is kept.
  testing::internal::CaptureStdout();
  bool ended = false;
  try {
    f();
  } catch (const rt::ProgramExit& e) {
    ended = true;
    EXPECT_EQ(e.code, 0);
  } catch (...) {
    // Ends the capture before another exception passes on, so stdout is not left redirected for
    // the code that follows.
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::string out = testing::internal::GetCapturedStdout();
  // A call that returns normally fails here, but its output is still returned so the console check
  // can report it too.
  EXPECT_TRUE(ended) << "the program did not end";
  return out;
}

// Tests compare this text form, where texts are quoted, lists are in braces and nil shows as NIL.
std::string shown(const Value& v) { return rt::displayForm(v); }

using Names = std::vector<std::string>;
// Method name and the call text registered for it.
using Methods = std::vector<std::pair<std::string, std::string>>;

// A fixture with one server, "Server1", the probe module registered, and the model flags set
// through define().
class Objects : public Framework {
 protected:
  void SetUp() override {
    // The base setup comes first, and the probes are registered after it.
    Framework::SetUp();
    seen().clear();
    // Turns every end of the program into an rt::ProgramExit for consoleAtEnd to catch. TearDown
    // takes the override away again.
    rt::installThrowingExit();
    rt::registerModule({"OBJTEST",
                        {{"PROBE", PROBE},
                         {"PROBE_A", PROBE_A},
                         {"PROBE_B", PROBE_B},
                         {"PROBE_C", PROBE_C},
                         {"PROBE_G", PROBE_G},
                         {"ON_INIT", ON_INIT},
                         {"ON_CLASSINIT", ON_CLASSINIT},
                         {"SUPER_M", SUPER_M},
                         {"CALL_INNER", CALL_INNER},
                         {"MAKE_CHILD", MAKE_CHILD}}});
    // This server is the active one. Tests that add a server call define() again after
    // newServer().
    newServer("Server1");
    define();
  }
  void TearDown() override {
    // The exit override is cleared before the base teardown, so later code ends the program in the
    // normal way.
    rt::setExitOverride(nullptr);
    Framework::TearDown();
  }

  // Matter and circuit models are built at once: the matter constructors need QX_FLAG and
  // QX_FLAG2 at 1, the circuit constructors QX_FLAG3 at 2.
  static void define() {
    rt::setPublic("QX_FLAG", 1);
    rt::setPublic("QX_FLAG2", 1);
    rt::setPublic("QX_FLAG3", 2);
  }
  // These constructors build a path one part at a time: a shell goes under the latest atom and a
  // subshell under the latest shell. That makes "DATA:L:S" the subshell S of shell L of atom DATA.
  static void atom(const std::string& n) { rt::callByName("QX_NEWATOM", {n}); }
  static void shell(const std::string& n) { rt::callByName("QX_NEWSHELL", {n}); }
  static void subshell(const std::string& n) { rt::callByName("QX_NEWSUBSHELL", {n}); }
  // Type 1 is the default. The attribute test shows that variables of types 2 and 3 (data blocks
  // and references) in the same subshell are not attributes.
  static void variables(const Names& names, int type = 1) {
    for (const std::string& n : names) rt::callByName("QX_NEWVAR", {n, type, Value()});
  }
  static void branch(const std::string& circuitPath, const Names& resistances) {
    // The branch goes under the latest circuit, and each resistance under this branch, so a method
    // is named "<circuit>\<branch>" and then the resistance.
    fw::QX_NEWBRANCH({circuitPath});
    for (const std::string& r : resistances) fw::QX_NRESIS({r});
  }

  // The IP client model's matter, circuit and class "VSL3"; every method runs PROBE().
  static void vsl3() {
    atom("DATA");
    shell("K");
    subshell("S");
    subshell("P");
    // MYCON lies under DATA:K:P. The attribute test finds it there and finds nothing under K:S or
    // K:D.
    variables({"MYCON"});
    subshell("D");
    subshell("F");
    shell("L");
    subshell("S");
    // These five, under DATA:L:S, are the attributes of VSL3.
    variables({"Socket_Address", "Socket_Port", "DATASTR", "Feedback", "MultiSend"});
    fw::QX_NEWCIRCUIT({"SYS_C1"});
    Names methods = {"CONNECT", "SENDDATA", "DATAARRIVAL", "CLOSE", "STARTUP", "SENDVETO", "NEW_CONNECTION", "LISTEN"};
    branch("B1", methods);
    fw::QX_BPATO({0});
    // MAIN lies in B2, which is not the class's method address, so "VSL3.MAIN()" is reported as a
    // missing method.
    branch("B2", {"MAIN"});
    fw::QX_BPATO({0});
    // Each method resistance of B1 gets the call text PROBE() at its full circuit path.
    for (const std::string& m : methods) fw::QX_NEWR({"PROBE()", "Circuits\\SYS_C1\\B1\\" + m});
    // The arguments are the name, the mother (nil here), the attribute address and the method
    // address. This makes class 1 and its class object, object 1, both named VSL3.
    fw::QX_NCLASS({"VSL3", Value(), "DATA:L:S", "SYS_C1\\B1"});
  }

  // A class whose attributes are variables of a subshell of its own ("<name>_A:S:S") and whose
  // methods are resistances of a branch of its own ("<name>_C\B"), each with its call text.
  static void defineClass(const std::string& name, Value mother, const Names& attributes, const Methods& methods) {
    // Each address stays nil when its list is empty, which is why classes() shows NIL for classes
    // made without attributes or methods.
    Value attributeAddress, methodAddress;
    if (!attributes.empty()) {
      // An atom of its own for each class, so the shell and subshell named "S" under it cannot be
      // mixed up with another class's.
      atom(name + "_A");
      shell("S");
      subshell("S");
      variables(attributes);
      attributeAddress = name + "_A:S:S";
    }
    if (!methods.empty()) {
      // The circuit is named after the class. Since circuit names are matched case-blind, two
      // class names that differ only in case would share it.
      fw::QX_NEWCIRCUIT({name + "_C"});
      fw::QX_NEWBRANCH({"B"});
      for (const auto& [m, call] : methods) {
        fw::QX_NRESIS({m});
        // The call text is registered at the resistance's full path, Circuits\<name>_C\B\<method>.
        fw::QX_NEWR({call, "Circuits\\" + name + "_C\\B\\" + m});
      }
      methodAddress = name + "_C\\B";
    }
    // The mother may be "" for none, a class name, or a missing class. In the last case the
    // program ends with the mother-class error.
    fw::QX_NCLASS({name, mother, attributeAddress, methodAddress});
  }

  static Value classes() { return var(fw::Var::Classes); }
  static Value objects() { return var(fw::Var::Objects); }
  // Reads field n of the active server's record, such as its class and object counters or its
  // method fields.
  static Value field(int n) { return fw::serverField(n); }
  // QX_OOP2 on a path gives an attribute's value or runs a method. It ends the program when the
  // object, method or mother class cannot be found.
  static Value read(const std::string& path) { return fw::QX_OOP2({path}); }
  // QX_OOP1 stores a value in the object's attribute entry named by the path's last part.
  static void assign(const std::string& path, Value v) { fw::QX_OOP1({path, std::move(v)}); }
  // The attribute entries of the first object of that name.
  static Value entriesOf(const std::string& name) {
    // Records count from 1. Field 3 is the object's name, compared exactly, and field 6 holds its
    // attribute entries, each {name, type, 50, value}.
    for (std::size_t i = 1; i <= objects().size(); ++i)
      if (objects()[i][3].text() == name) return objects()[i][6];
    // With no such object the test fails, and a nil value is returned to the caller.
    ADD_FAILURE() << "no object " << name;
    return {};
  }
  static std::vector<std::string> seenProcs() {
    std::vector<std::string> out;
    // The probe names in the order the calls happened.
    for (const Seen& s : seen()) out.push_back(s.proc);
    return out;
  }
};

// Splitting ----------------------------------------------------------------------------------

TEST_F(Objects, SplittingKeepsEveryPartUntrimmed) {
  struct Case {
    Value text, separator;
    const char* parts;
  };
  for (const Case& c : std::vector<Case>{
           {"A..B", Value(), R"({"A", "", "B"})"},
           {".X", Value(), R"({"", "X"})"},
           {"A.", Value(), R"({"A", ""})"},
           {"", Value(), R"({""})"},
           {"DATA:L:S", ":", R"({"DATA", "L", "S"})"},
           {"DATA:L:S", ".", R"({"DATA:L:S"})"},
           {" a . b ", ".", R"({" a ", " b "})"},
           {"SYS_C1\\B1", "\\", R"({"SYS_C1", "B1"})"},
       }) {
    SCOPED_TRACE(c.text.text());
    // A nil separator splits at ".", as the first four cases show. Parts keep their blanks, and
    // empty text gives one empty part.
    EXPECT_EQ(shown(fw::QX_HOOP1({c.text, c.separator})), c.parts);
  }
}

// Attribute and method names ----------------------------------------------------------------

TEST_F(Objects, AttributeNamesAreTheVariablesOfTheSubshellFoundByTrimmedCaseBlindPrefix) {
  vsl3();
  // Data blocks and references of the same subshell are no attributes.
  variables({"BLOCK"}, 2);
  variables({"REF"}, 3);
  const char* five = R"({"Socket_Address", "Socket_Port", "DATASTR", "Feedback", "MultiSend"})";
  struct Case {
    const char* address;
    const char* names;
  };
  // The atom, shell and subshell parts are trimmed and matched case-blind as prefixes: "DA:L:S"
  // and " data : l : s " both find DATA:L:S.
  for (const Case& c : std::vector<Case>{
           {"DATA:L:S", five},
           {" data : l : s ", five},
           {"DA:L:S", five},
           {"DATA:K:P", R"({"MYCON"})"},
           {"DATA:K:S", "{}"},  // the other subshell "S", under shell K
           {"DATA:K:D", "{}"},
           {"NONE:L:S", "{}"},
           {"DATA:X:S", "{}"},
           {"DATA:L:X", "{}"},
       }) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(shown(fw::QX_HOOP2({c.address})), c.names);
  }
}

TEST_F(Objects, MethodNamesComeFromTheFirstBranchFoundByCaseBlindUntrimmedPrefix) {
  fw::QX_NEWCIRCUIT({"SYS_C1"});
  // B10 is made before B1, so a prefix search for "B1" reaches B10 first.
  branch("B10", {"X1", "X2"});
  branch("B1", {"Y"});
  fw::QX_NEWCIRCUIT({"OTHER"});
  branch("B1", {"Z"});
  struct Case {
    const char* address;
    const char* names;
  };
  for (const Case& c : std::vector<Case>{
           {"SYS_C1\\B1", R"({"X1", "X2"})"},  // B10 comes first and begins with B1
           {"sys_c1\\b10", R"({"X1", "X2"})"},
           {"SYS\\B", R"({"X1", "X2"})"},
           {"OTHER\\B1", R"({"Z"})"},
           {" SYS_C1\\B1", "{}"},  // not trimmed
           {"SYS_C1\\ B1", "{}"},
           {"SYS_C1\\B2", "{}"},
           {"NONE\\B1", "{}"},
       }) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(shown(fw::QX_HOOP3({c.address})), c.names);
  }
}

TEST_F(Objects, AnotherServersMatterAndCircuitsAreNotSeen) {
  // VSL3 belongs to Server1, and after newServer the lookups see only Server2's empty models.
  vsl3();
  newServer("Server2");
  define();
  EXPECT_EQ(shown(fw::QX_HOOP2({"DATA:L:S"})), "{}");
  EXPECT_EQ(shown(fw::QX_HOOP3({"SYS_C1\\B1"})), "{}");
  EXPECT_EQ(consoleAtEnd([] { fw::QX_NOBJECT({Value(), "VSL3"}); }), "\nError : class not found");
}

TEST_F(Objects, AnAddressShortOfAPartFailsOnceARecordUnderTheFoundNamesIsCompared) {
  fw::QX_NEWCIRCUIT({"C"});
  // With no branch under C, there is nothing to compare and the result is empty.
  EXPECT_EQ(shown(fw::QX_HOOP3({"C"})), "{}");  // no branch to compare
  branch("B", {"R"});
  // Once a branch exists, comparing it needs a second part that "C" does not have, and that raises
  // a run-time error.
  EXPECT_EQ(raisedBy([] { fw::QX_HOOP3({"C"}); }).description.text(), "Bound error");
}

// Creating classes and objects ----------------------------------------------------------------

TEST_F(Objects, NewClassMakesItsRecordAndItsClassObject) {
  vsl3();
  EXPECT_EQ(shown(classes()), R"({{1, 1, "VSL3", "", "DATA:L:S", "SYS_C1\B1"}})");
  EXPECT_EQ(shown(objects()), R"({{1, 1, "VSL3", "VSL3", 1, {}}})");
  EXPECT_TRUE(seen().empty());  // the branch has no CLASSINIT
  // An object reference is {"OBJECT", id}. The default name is OBJ_ followed by the id, here
  // OBJ_2.
  EXPECT_EQ(shown(fw::QX_NOBJECT({Value(), "VSL3"})), R"({"OBJECT", 2})");
  EXPECT_EQ(shown(objects()[2]), R"({1, 2, "OBJ_2", "VSL3", 1, {}})");
  // The counters count what was made: one class, and two objects (the class object and OBJ_2).
  EXPECT_EQ(field(fw::kSrvClasses).number(), 1);
  EXPECT_EQ(field(fw::kSrvObjects).number(), 2);
}

TEST_F(Objects, ClassAndObjectIdsArePerServer) {
  defineClass("K", "", {}, {});
  fw::QX_NOBJECT({"k1", "K"});
  newServer("Server2");
  define();
  defineClass("K", "", {}, {});
  // Ids count per server. On Server2 the class object K took id 1, so k2 gets id 2.
  EXPECT_EQ(shown(fw::QX_NOBJECT({"k2", "K"})), R"({"OBJECT", 2})");
  EXPECT_EQ(shown(classes()), R"({{1, 1, "K", "", NIL, NIL}, {2, 1, "K", "", NIL, NIL}})");
  // The object records of both servers share one list: K1, k1, then Server2's class object K, and
  // k2 at index 4.
  EXPECT_EQ(shown(objects()[4]), R"({2, 2, "k2", "K", 1, {}})");
}

TEST_F(Objects, TheClassIsFoundByTrimmedPrefixWithCaseCounting) {
  defineClass("First", "", {}, {});
  defineClass("VSL3", "", {}, {});
  struct Case {
    const char* className;
    double classId;
  };
  // The class name is trimmed and matched as a case-counting prefix against the records in order,
  // so "" finds First (class 1) and "VS" finds VSL3 (class 2).
  for (const Case& c : std::vector<Case>{{"VS", 2}, {"VSL3", 2}, {" VSL3 ", 2}, {"F", 1}, {"", 1}}) {
    SCOPED_TRACE(c.className);
    fw::QX_NOBJECT({Value(), c.className});
    Value last = objects()[objects().size()];
    EXPECT_EQ(last[5].number(), c.classId);
    EXPECT_EQ(last[4].text(), c.className);  // as passed
  }
}

TEST_F(Objects, NoClassEndsTheProgramAfterTheObjectCounterWentUp) {
  defineClass("VSL3", "", {}, {});
  for (const char* name : {"vsl3", "VSL4", "XVSL3"}) {
    SCOPED_TRACE(name);
    // The counter is read before each attempt. The failed creation still raises it by one,
    // although no record is kept.
    double counter = field(fw::kSrvObjects).number();
    EXPECT_EQ(consoleAtEnd([&] { fw::QX_NOBJECT({"o", name}); }), "\nError : class not found");
    EXPECT_EQ(field(fw::kSrvObjects).number(), counter + 1);
    EXPECT_EQ(objects().size(), 1u);  // the class object only
  }
}

TEST_F(Objects, CreationRunsClassinitForAClassObjectAndInitForAnyOther) {
  defineClass("K", "", {}, {{"CLASSINIT", "ON_CLASSINIT()"}, {"INIT", "ON_INIT()"}});
  fw::QX_NOBJECT({"x1", "K"});
  // "k " trims and compares case-blind to the class name K, so this creation runs CLASSINIT and
  // not INIT.
  fw::QX_NOBJECT({"k ", "K"});  // the class name, trimmed and case-blind: a class object
  fw::QX_NOBJECT({Value(), "K"});
  ASSERT_EQ(seen().size(), 4u);
  EXPECT_EQ(seenProcs(), (std::vector<std::string>{"ON_CLASSINIT", "ON_INIT", "ON_CLASSINIT", "ON_INIT"}));
  EXPECT_EQ(seen()[0].object, "K");
  EXPECT_EQ(seen()[1].object, "x1");
  EXPECT_EQ(seen()[2].object, "k ");
  // The counter reached 4 (the class object, x1, "k ", then this one), so the default name is
  // OBJ_4.
  EXPECT_EQ(seen()[3].object, "OBJ_4");
  for (const Seen& s : seen()) EXPECT_TRUE(s.running);
}

TEST_F(Objects, AnInitThatCreatesObjectsLeavesTheCreatorItsOwnReference) {
  defineClass("C", "", {}, {});
  defineClass("P", "", {}, {{"INIT", "MAKE_CHILD()"}});
  // C's class object is 1 and P's is 2, so p1 is 3 and the child made by INIT is 4.
  EXPECT_EQ(shown(fw::QX_NOBJECT({"p1", "P"})), R"({"OBJECT", 3})");
  ASSERT_EQ(objects().size(), 4u);
  EXPECT_EQ(shown(objects()[4]), R"({1, 4, "child", "C", 1, {}})");
}

TEST_F(Objects, AnObjectNamedWithADotCannotBeReached) {
  defineClass("K", "", {}, {});
  // The creation itself ends the program with the object-not-found message when the name holds a
  // dot.
  EXPECT_EQ(consoleAtEnd([] { fw::QX_NOBJECT({"A.B", "K"}); }), "\n ERROR : OBJECT NOT FOUND ");
}

TEST_F(Objects, ANameOrClassNameThatIsNoTextChangesNothing) {
  for (const Args& args : std::vector<Args>{{5, "K"}, {"o", Value()}, {"o", 5}}) {
    EXPECT_EQ(raisedBy([&] { fw::QX_NOBJECT(args); }).description.text(), "Argument error");
  }
  EXPECT_EQ(raisedBy([] { fw::QX_NCLASS({5}); }).description.text(), "Argument error");
  EXPECT_EQ(raisedBy([] { fw::QX_NCLASS({"K", 5}); }).description.text(), "Argument error");
  // Each bad call raised its error before any counter or record changed.
  EXPECT_EQ(field(fw::kSrvObjects).number(), 0);
  EXPECT_EQ(field(fw::kSrvClasses).number(), 0);
  EXPECT_EQ(classes().size(), 0u);
  EXPECT_EQ(objects().size(), 0u);
}

// Methods ---------------------------------------------------------------------------------------

TEST_F(Objects, AMethodCallRunsTheCallTextWithTheArgumentsOfTheLastPart) {
  vsl3();
  struct Case {
    const char* path;
    const char* args;
  };
  // The method is the last part of the path. Parentheses are optional, and what is inside them
  // becomes the arguments; the object and method parts are trimmed and compared case-blind.
  for (const Case& c : std::vector<Case>{
           {"VSL3.STARTUP", "{}"},
           {"VSL3.STARTUP()", "{}"},
           {"VSL3.STARTUP(1, 2)", "{1, 2}"},
           {"vsl3 .startup( 5 )", "{5}"},
       }) {
    SCOPED_TRACE(c.path);
    seen().clear();
    EXPECT_EQ(read(c.path).text(), "PROBE");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].args, c.args);
    EXPECT_TRUE(seen()[0].running);
  }
}

TEST_F(Objects, TheMethodRunningFlagIsTrueOnlyInsideACallThroughAMemberPath) {
  vsl3();
  read("VSL3.CONNECT()");
  // The same resistance called directly, not through a member path, reports no running method.
  fw::QX_CALLR({"Circuits\\SYS_C1\\B1\\CONNECT"});
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_TRUE(seen()[0].running);
  EXPECT_EQ(seen()[0].object, "VSL3");
  EXPECT_FALSE(seen()[1].running);
  // After the call the current object stays.
  EXPECT_EQ(field(fw::kSrvMethodRunning).logical(), false);
  EXPECT_EQ(field(fw::kSrvMethodObject).text(), "VSL3");
}

TEST_F(Objects, AMethodWithoutACallTextGivesNothingAndStillSetsTheCurrentObject) {
  defineClass("K", "", {}, {{"INIT", "PROBE()"}});
  // This resistance joins the latest branch, K_C\B, which defineClass has just made.
  fw::QX_NRESIS({"M"});  // in the class's branch, with no call text registered
  fw::QX_NOBJECT({"k1", "K"});
  EXPECT_TRUE(read("k1.M()").isNil());
  EXPECT_FALSE(field(fw::kSrvMethodRunning).logical());
  EXPECT_EQ(field(fw::kSrvMethodObject).text(), "k1");
}

TEST_F(Objects, AMissingMethodEndsTheProgramUnlessItsNameBeginsWithInit) {
  vsl3();
  // Names that begin with INIT or CLASSINIT in any case give nil quietly when the method is
  // missing.
  for (const char* path : {"VSL3.INIT()", "VSL3.init", "VSL3.INITIALISE(1)", "VSL3.CLASSINIT()", "VSL3.classinitX"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(read(path).isNil());
  }
  struct Case {
    const char* path;
    const char* console;
  };
  for (const Case& c : std::vector<Case>{
           {"VSL3.NOPE()", "\nError : Method NOPE() Not Found"},
           {"VSL3.NOPE", "\nError : Method NOPE Not Found"},
           {"VSL3. INIT()", "\nError : Method  INIT() Not Found"},  // the INIT test does not trim
           {"VSL3.MAIN()", "\nError : Method MAIN() Not Found"},     // in branch B2, not the class's
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(consoleAtEnd([&] { read(c.path); }), c.console);
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(Objects, AMissingObjectEndsTheProgram) {
  vsl3();
  // No method has run yet, so THIS and THISOBJ name no object, and the others do not exist either.
  for (const char* path : {"NOBODY.STARTUP()", "THIS.STARTUP()", "THISOBJ.STARTUP()", "MYSUPER.STARTUP()",
                           "vsl3x.DATASTR"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(consoleAtEnd([&] { read(path); }), "\n ERROR : OBJECT NOT FOUND ");
    EXPECT_EQ(consoleAtEnd([&] { assign(path, 1); }), "\n ERROR : OBJECT NOT FOUND ");
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(Objects, ThisNamesTheObjectOfTheLastMethodCall) {
  vsl3();
  fw::QX_NOBJECT({"other", "VSL3"});
  read("other.STARTUP()");
  seen().clear();
  // THIS is trimmed and compared case-blind, and ThisObj works the same way. Each one gives the
  // object of the last method call, "other".
  for (const char* path : {"THIS.CLOSE()", " this .CLOSE()", "ThisObj.CLOSE()"}) {
    read(path);
  }
  ASSERT_EQ(seen().size(), 3u);
  for (const Seen& s : seen()) EXPECT_EQ(s.object, "other");
}

// Inheritance ------------------------------------------------------------------------------------

TEST_F(Objects, AClassesOwnMethodHidesItsMothersAndMysuperReachesTheNextOneUp) {
  defineClass("CA", "", {}, {{"M", "PROBE_A()"}});
  // CB's own M hides CA's. Inside it, MYSUPER.M() reaches CA's PROBE_A, which runs on X.
  defineClass("CB", "CA", {}, {{"M", "SUPER_M()"}});
  fw::QX_NOBJECT({"X", "CB"});
  EXPECT_EQ(read("X.M()").text(), "PROBE_A");
  EXPECT_EQ(seenProcs(), (std::vector<std::string>{"PROBE_A", "SUPER_M"}));
  EXPECT_EQ(seen()[0].object, "X");
}

TEST_F(Objects, AnInheritedMethodIsCalledAtTheAddressOfTheClassThatDefinesIt) {
  defineClass("CA", "", {}, {{"M", "PROBE_A()"}});
  // CB has no methods, so the search goes on up to CA and calls M at CA's address.
  defineClass("CB", "CA", {}, {});  // no method address
  defineClass("CC", "CB", {}, {{"N", "PROBE_C()"}});
  fw::QX_NOBJECT({"X", "CC"});
  EXPECT_EQ(read("X.M()").text(), "PROBE_A");
  EXPECT_EQ(read("X.N()").text(), "PROBE_C");
  // MYSUPER passes over the only definition of M.
  EXPECT_EQ(consoleAtEnd([] { read("MYSUPER.M()"); }), "\nError : Method M() Not Found");
}

TEST_F(Objects, MysuperWithoutAMotherClassEndsTheProgram) {
  defineClass("CA", "", {}, {{"M", "PROBE_A()"}});
  // The read makes X the current object, and then MYSUPER has no class above CA to look in.
  fw::QX_NOBJECT({"X", "CA"});
  read("X.M()");
  EXPECT_EQ(consoleAtEnd([] { read("MYSUPER.M()"); }), "\nError : Method M() Not Found");
}

TEST_F(Objects, TheChainFollowsAncestryWhateverTheOrderOfTheRecords) {
  defineClass("G", "", {}, {{"M", "PROBE_B()"}, {"ONLYG", "PROBE_G()"}});
  defineClass("CA", "G", {}, {{"M", "PROBE_A()"}});
  defineClass("CB", "ca ", {}, {});  // the mother class is found trimmed and case-blind
  // G moves behind its descendants (its old class object goes too: it has no class any more).
  fw::QX_DELCLASS({"G"});
  fw::QX_DELOBJECT({"G"});
  fw::QX_NCLASS({"G", Value(), Value(), "G_C\\B"});
  fw::QX_NOBJECT({"X", "CB"});
  EXPECT_EQ(read("X.M()").text(), "PROBE_A");
  EXPECT_EQ(read("X.ONLYG()").text(), "PROBE_G");
}

TEST_F(Objects, AMissingMotherClassEndsTheProgram) {
  defineClass("CA", "", {}, {{"M", "PROBE_A()"}});
  EXPECT_EQ(consoleAtEnd([] { fw::QX_NCLASS({"CB", "NONE"}); }),
            "\n Error Mother Class not found ! \n Mother Class Name :- NONE");
  defineClass("CC", "CA", {}, {});
  fw::QX_NOBJECT({"X", "CC"});
  // Class removal compares names with case counting, so "ca" matches nothing and X's chain still
  // reaches CA.
  fw::QX_DELCLASS({"ca"});  // case counts: nothing removed
  EXPECT_EQ(read("X.M()").text(), "PROBE_A");
  fw::QX_DELCLASS({"CA"});
  // The chain now names CA as CC's mother but no record for CA exists, so reads and assignments
  // both end the program with this message.
  EXPECT_EQ(consoleAtEnd([] { read("X.M()"); }), "\n Error Mother Class not found ! \n Mother Class Name :- CA");
  EXPECT_EQ(consoleAtEnd([] { assign("X.M", 1); }), "\n Error Mother Class not found ! \n Mother Class Name :- CA");
}

TEST_F(Objects, AClassThatIsItsOwnAncestorHasAChainThatEnds) {
  defineClass("CA", "CA", {}, {{"M", "PROBE_A()"}});
  defineClass("CB", "", {}, {{"N", "PROBE_B()"}});
  // CB's mother becomes CA and CA's CB: a loop of two.
  classes()[2][4] = "CA";
  classes()[1][4] = "CB";
  fw::QX_NOBJECT({"X", "CA"});
  EXPECT_EQ(read("X.M()").text(), "PROBE_A");
  EXPECT_EQ(read("X.N()").text(), "PROBE_B");
  // The chain is CA, CB, CA: the scans append CB, then CA, and stop where CB would come again.
  // So CA's method is the next definition up from CA's own.
  seen().clear();
  // Called with X as the current object, the next definition of M up from CA's own is CA's again.
  EXPECT_EQ(read("MYSUPER.M()").text(), "PROBE_A");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].object, "X");
}

TEST_F(Objects, AClassNamedAsItsOwnMotherStillReachesALaterClassOfThatName) {
  // The chain of an object of AB: AB, then every record named "AB" in one scan, each making its
  // mother the wanted name: AB again, then ab, whose mother is empty.
  defineClass("AB", "AB", {}, {{"M", "PROBE_A()"}});
  // Circuit names are case-blind: ab's methods need a circuit of another name.
  fw::QX_NEWCIRCUIT({"LOWER"});
  branch("B", {"WHO"});
  fw::QX_NEWR({"PROBE_B()", "Circuits\\LOWER\\B\\WHO"});
  // This class's name differs from "AB" only in case, and its empty mother ends the chain.
  fw::QX_NCLASS({"ab", "", Value(), "LOWER\\B"});
  fw::QX_NOBJECT({"O", "AB"});
  EXPECT_EQ(read("O.WHO()").text(), "PROBE_B");
  EXPECT_EQ(read("O.M()").text(), "PROBE_A");
  // The second AB holds the next definition of M.
  EXPECT_EQ(read("MYSUPER.M()").text(), "PROBE_A");
  EXPECT_EQ(seenProcs(), (std::vector<std::string>{"PROBE_B", "PROBE_A", "PROBE_A"}));
}

// Attributes -------------------------------------------------------------------------------------

TEST_F(Objects, AnAssignmentStoresTheValueWithItsTypeAndAReadGivesItBack) {
  vsl3();
  // A new entry takes the name as written, the type letter C and the constant 50.
  assign("VSL3.DATASTR", "abc");
  EXPECT_EQ(shown(entriesOf("VSL3")), R"({{"DATASTR", "C", 50, "abc"}})");
  EXPECT_EQ(read("VSL3.DATASTR").text(), "abc");
  // The same entry is found case-blind and rewritten, now with type N.
  assign("vsl3.datastr", 7);
  EXPECT_EQ(shown(entriesOf("VSL3")), R"({{"DATASTR", "N", 50, 7}})");
  EXPECT_EQ(read(" Vsl3 . DataStr ").number(), 7);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Objects, TheTypeOfAnAssignedValue) {
  vsl3();
  struct Case {
    Value value;
    const char* type;
  };
  // The type letter follows the value's kind. A list is typed OBJECT only when it has two elements
  // and its first is exactly "OBJECT" or "OBJECTS".
  for (const Case& c : std::vector<Case>{
           {false, "L"},
           {"text", "C"},
           {2.5, "N"},
           {Value(), "U"},
           {rt::Date{2451545}, "D"},
           {rt::newList({1, 2}), "A"},
           {rt::newList({"OBJECT", 2}), "OBJECT"},
           {rt::newList({"OBJECTS", 2}), "OBJECT"},
           {rt::newList({"object", 2}), "A"},
           {rt::newList({"OBJECT", 2, 3}), "A"},
           {rt::makeClosure("TEST", [](const Args&) { return Value(); }), "B"},
       }) {
    SCOPED_TRACE(c.type);
    assign("VSL3.FEEDBACK", c.value);
    Value entry = entriesOf("VSL3")[1];
    EXPECT_EQ(entry[2].text(), c.type);
    EXPECT_TRUE(entry[4].identical(c.value));
  }
  // Every assignment rewrote the one FEEDBACK entry instead of adding another.
  EXPECT_EQ(entriesOf("VSL3").size(), 1u);
  EXPECT_EQ(entriesOf("VSL3")[1][1].text(), "FEEDBACK");
}

TEST_F(Objects, AnAssignmentNeedsALastPartThatBeginsWithADeclaredAttribute) {
  vsl3();
  EXPECT_EQ(consoleAtEnd([] { assign("VSL3.PORT", 5); }), "\nError : Attribute PORT Not Found");
  EXPECT_EQ(consoleAtEnd([] { assign("VSL3.STARTUP", 5); }), "\nError : Attribute STARTUP Not Found");
  EXPECT_EQ(entriesOf("VSL3").size(), 0u);
  // DATASTR2 begins with the attribute DATASTR, so the assignment goes through and makes an entry
  // named DATASTR2.
  assign("VSL3.DATASTR2", 5);
  EXPECT_EQ(shown(entriesOf("VSL3")), R"({{"DATASTR2", "N", 50, 5}})");
  // A read compares exactly: DATASTR2 is no attribute, so it is taken as a method.
  EXPECT_EQ(consoleAtEnd([] { read("VSL3.DATASTR2"); }), "\nError : Method DATASTR2 Not Found");
}

TEST_F(Objects, AnAssignmentChangesTheFirstEntryThatBeginsWithTheLastPart) {
  defineClass("K", "", {"A", "AB"}, {});
  // Class K declares A and AB, and this assignment makes the entry "AB".
  assign("K.AB", 1);
  // "a " is trimmed and matched case-blind as a prefix of the entries in order, so it finds AB and
  // changes its value to 2.
  assign("K.a ", 2);
  EXPECT_EQ(shown(entriesOf("K")), R"({{"AB", "N", 50, 2}})");
  // The entry keeps the name of the first assignment, exactly as written.
  defineClass("L", "", {"Port"}, {});
  assign("L. port ", 1);
  assign("L.PORT", 2);
  EXPECT_EQ(shown(entriesOf("L")), R"({{" port ", "N", 50, 2}})");
}

TEST_F(Objects, AttributesAreInheritedAndReadFreshAtEveryEvaluation) {
  defineClass("CA", "", {"Inherited"}, {});
  defineClass("CB", "CA", {"Own"}, {});
  fw::QX_NOBJECT({"X", "CB"});
  assign("X.INHERITED", 1);
  assign("X.OWN", 2);
  EXPECT_EQ(read("X.Inherited").number(), 1);
  // LATER is declared nowhere yet in CB's or CA's subshell.
  EXPECT_EQ(consoleAtEnd([] { assign("X.LATER", 3); }), "\nError : Attribute LATER Not Found");
  // A variable added to CB's subshell is an attribute from now on.
  variables({"Later"});
  assign("X.LATER", 3);
  EXPECT_EQ(read("X.Later").number(), 3);
}

TEST_F(Objects, AReadOfADeclaredAttributeNeverAssignedFallsBackToTheMethodOfThatName) {
  defineClass("K", "", {"ATTR", "INITIAL"}, {{"ATTR", "PROBE()"}});
  // ATTR is declared but has no entry, so the read falls back to the method ATTR.
  EXPECT_EQ(read("K.ATTR").text(), "PROBE");
  // INITIAL has neither an entry nor a method, and since its name begins with INIT the read gives
  // nil.
  EXPECT_TRUE(read("K.INITIAL").isNil());
  defineClass("L", "", {"VALUE"}, {});
  EXPECT_EQ(consoleAtEnd([] { read("L.VALUE"); }), "\nError : Method VALUE Not Found");
}

TEST_F(Objects, AssignmentsAndReadsLeaveTheMethodFieldsAlone) {
  vsl3();
  read("VSL3.STARTUP()");
  // The flag is raised by hand. The checks below show that neither the assignment nor the read
  // lowers it.
  fw::serverField(fw::kSrvMethodRunning) = true;  // as inside a method
  assign("VSL3.DATASTR", "x");
  read("VSL3.DATASTR");
  EXPECT_TRUE(field(fw::kSrvMethodRunning).logical());
  EXPECT_EQ(field(fw::kSrvMethodObject).text(), "VSL3");
}

// Walking through references --------------------------------------------------------------------

TEST_F(Objects, APathWalksThroughAttributesThatHoldObjectReferences) {
  defineClass("K", "", {"REF", "X"}, {{"M", "PROBE()"}});
  // Six unnamed objects after the class object K take ids 2 to 7.
  for (int i = 0; i < 6; ++i) fw::QX_NOBJECT({Value(), "K"});  // OBJ_2 to OBJ_7
  fw::QX_NOBJECT({"A", "K"});
  assign("OBJ_7.X", "seven");
  // Each middle part of a path must be an attribute whose entry holds such a reference. The walk
  // goes on from the referenced object.
  assign("A.REF", rt::newList({"OBJECT", 7}));
  EXPECT_EQ(read("A.REF.X").text(), "seven");
  assign("A.REF.X", "changed");
  EXPECT_EQ(read("OBJ_7.X").text(), "changed");
  read("A.REF.M()");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].object, "OBJ_7");
  // Through a reference to itself and on.
  assign("OBJ_7.REF", rt::newList({"OBJECT", 7}));
  EXPECT_EQ(read("A.REF.REF.REF.X").text(), "changed");
}

TEST_F(Objects, AWalkLooksForTheDefaultNameOfTheReferencedObject) {
  defineClass("K", "", {"REF", "X"}, {});
  Value named = fw::QX_NOBJECT({"Named", "K"});
  fw::QX_NOBJECT({"A", "K"});
  // This holds {"OBJECT", 2}. The walk looks for the name OBJ_2, which no object carries, since
  // this one is called "Named".
  assign("A.REF", named);
  assign("Named.X", 1);
  EXPECT_EQ(consoleAtEnd([] { read("A.REF.X"); }), "\n ERROR : OBJECT NOT FOUND ");
  fw::QX_DELOBJECT({"Named"});
  // The reference stays in the entry after its object is gone.
  EXPECT_EQ(shown(entriesOf("A")), R"({{"REF", "OBJECT", 50, {"OBJECT", 2}}})");
}

TEST_F(Objects, AWalkThroughAValueThatIsNoReferenceIsARunTimeError) {
  defineClass("K", "", {"REF", "X"}, {});
  assign("K.REF", "text");
  // Text in the middle of a path cannot be walked through.
  EXPECT_EQ(raisedBy([] { read("K.REF.X"); }).description.text(), "Bound error");
  assign("K.REF", rt::newList({"OBJECT", "2"}));
  // A reference whose id is text gives a different error from text alone.
  EXPECT_EQ(raisedBy([] { read("K.REF.X"); }).description.text(), "Argument error");
}

TEST_F(Objects, APathOfOnePartIsARunTimeError) {
  vsl3();
  // A path needs at least an object and a member. One part raises an error instead of ending the
  // program.
  EXPECT_EQ(raisedBy([] { read("VSL3"); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { assign("VSL3", 1); }).description.text(), "Bound error");
}

TEST_F(Objects, AnObjectWhoseClassWasRemovedIsARunTimeErrorHoweverItIsReached) {
  defineClass("K", "", {"REF", "X"}, {});
  defineClass("GONE", "", {"X"}, {});
  fw::QX_NOBJECT({Value(), "GONE"});  // OBJ_3
  assign("K.REF", rt::newList({"OBJECT", 3}));
  assign("OBJ_3.X", 1);
  // The object and its X entry stay after their class goes, but every path that reaches OBJ_3 now
  // raises an error.
  fw::QX_DELCLASS({"GONE"});
  EXPECT_EQ(raisedBy([] { read("OBJ_3.X"); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { read("K.REF.X"); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { assign("K.REF.X", 2); }).description.text(), "Bound error");
}

TEST_F(Objects, ANameBeginningWithThisIsTheCurrentObjectOnlyInAnAssignment) {
  defineClass("K", "", {"X"}, {{"M", "PROBE()"}});
  // THISTLE begins with THIS.
  fw::QX_NOBJECT({"THISTLE", "K"});
  fw::QX_NOBJECT({"CURRENT", "K"});
  read("THISTLE.M()");
  assign("THISTLE.X", 1);  // the current object is THISTLE itself
  read("CURRENT.M()");
  // After CURRENT.M(), this assignment's first part is taken as the current object, so CURRENT
  // gets 2 while THISTLE keeps 1.
  assign("THISTLE.X", 2);
  EXPECT_EQ(shown(entriesOf("THISTLE")), R"({{"X", "N", 50, 1}})");
  EXPECT_EQ(shown(entriesOf("CURRENT")), R"({{"X", "N", 50, 2}})");
  // A read looks THISTLE up by name and still finds its own entry.
  EXPECT_EQ(read("THISTLE.X").number(), 1);
}

// With object ------------------------------------------------------------------------------------

TEST_F(Objects, APathBeginningWithADotTakesTheWithObject) {
  vsl3();
  fw::QX_NOBJECT({"VSL3B", "VSL3"});
  // The name is stored as passed, and its id is looked up with the blanks trimmed.
  fw::QX_WITHOBJ({" VSL3B "});
  EXPECT_EQ(field(fw::kSrvWithObject).text(), " VSL3B ");
  EXPECT_EQ(field(fw::kSrvWithObjectId).number(), 2);
  read(".STARTUP()");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].object, "VSL3B");
  assign(".DATASTR", "w");
  EXPECT_EQ(shown(entriesOf("VSL3B")), R"({{"DATASTR", "C", 50, "w"}})");
  // Clearing the with object puts the name back to "" and the id back to 0. After that, a leading
  // dot finds no object.
  fw::QX_EWITHOBJECT({});
  EXPECT_EQ(field(fw::kSrvWithObject).text(), "");
  EXPECT_EQ(field(fw::kSrvWithObjectId).number(), 0);
  EXPECT_EQ(consoleAtEnd([] { read(".STARTUP()"); }), "\n ERROR : OBJECT NOT FOUND ");
}

TEST_F(Objects, TheWithObjectIdComesFromATrimmedPrefixWithCaseCounting) {
  vsl3();
  struct Case {
    const char* name;
    double id;
  };
  // The id comes from a case-counting prefix over the objects' names. A lowercase name, or one
  // that matches nothing, gives id 0.
  for (const Case& c : std::vector<Case>{{"VSL3", 1}, {"VS", 1}, {"vsl3", 0}, {"NONE", 0}}) {
    SCOPED_TRACE(c.name);
    fw::QX_WITHOBJ({c.name});
    EXPECT_EQ(field(fw::kSrvWithObject).text(), c.name);
    EXPECT_EQ(field(fw::kSrvWithObjectId).number(), c.id);
  }
}

TEST_F(Objects, AnEmptyWithObjectLeavesALeadingDotAlone) {
  defineClass("K", "", {}, {{"M", "PROBE()"}});
  fw::QX_NOBJECT({"", "K"});  // an object with an empty name
  // Blanks and a tab trim to nothing, so ".M()" keeps its empty first part, which names the object
  // "".
  fw::QX_WITHOBJ({" \t"});
  read(".M()");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].object, "");
}

// Removing ---------------------------------------------------------------------------------------

TEST_F(Objects, RemovingAnObjectTakesTheFirstWhoseTrimmedNameBeginsWithTheName) {
  defineClass("OBJ_1", "", {}, {});  // its class object is object 1
  for (int i = 2; i <= 10; ++i) fw::QX_NOBJECT({Value(), "OBJ_1"});
  ASSERT_EQ(objects().size(), 10u);
  // Removal compares with case counting, so the lowercase name removes nothing.
  fw::QX_DELOBJECT({"obj_1"});  // case counts
  EXPECT_EQ(objects().size(), 10u);
  fw::QX_DELOBJECT({"OBJ_1"});
  EXPECT_EQ(objects().size(), 9u);
  EXPECT_EQ(objects()[1][3].text(), "OBJ_2");
  // The given name is trimmed. OBJ_1 is already gone, so the first name beginning with "OBJ_1" is
  // OBJ_10, the last record.
  fw::QX_DELOBJECT({" OBJ_1 "});
  EXPECT_EQ(objects().size(), 8u);
  EXPECT_EQ(objects()[8][3].text(), "OBJ_9");
  // No name is left that begins with OBJ_1. The counter stays at 10, since removals never lower
  // it.
  fw::QX_DELOBJECT({"OBJ_1"});
  EXPECT_EQ(objects().size(), 8u);
  EXPECT_EQ(field(fw::kSrvObjects).number(), 10);
}

TEST_F(Objects, RemovingAClassLeavesItsObjectsAndTheCounters) {
  defineClass("CA", "", {}, {});
  defineClass("CB", "", {}, {});
  fw::QX_NOBJECT({"x", "CA"});
  // "C" is a prefix of both CA and CB, and only the first, CA, is removed. Its class object and x
  // stay.
  fw::QX_DELCLASS({"C"});
  EXPECT_EQ(shown(classes()), R"({{1, 2, "CB", "", NIL, NIL}})");
  EXPECT_EQ(objects().size(), 3u);
  EXPECT_EQ(field(fw::kSrvClasses).number(), 2);
  fw::QX_DELCLASS({"NONE"});
  EXPECT_EQ(classes().size(), 1u);
  defineClass("CC", "", {}, {});
  // The class counter was not lowered by the removal, so the next class gets id 3.
  EXPECT_EQ(classes()[2][2].number(), 3);
}

TEST_F(Objects, RemovalsSeeOnlyTheActiveServersRecords) {
  defineClass("K", "", {}, {});
  newServer("Server2");
  define();
  // Server2 is active and has no class or object named K, so Server1's records stay.
  fw::QX_DELCLASS({"K"});
  fw::QX_DELOBJECT({"K"});
  EXPECT_EQ(classes().size(), 1u);
  EXPECT_EQ(objects().size(), 1u);
}

// Nested calls ----------------------------------------------------------------------------------

TEST_F(Objects, AMethodCalledInsideAnotherGivesTheOuterCallItsObjectAndFlagBack) {
  defineClass("K", "", {}, {{"OUTER", "CALL_INNER()"}, {"M", "PROBE()"}});
  fw::QX_NOBJECT({"OUT", "K"});
  fw::QX_NOBJECT({"INNER", "K"});
  // OUTER's call text calls INNER.M() before it notes itself, which gives the order of the two
  // notes.
  read("OUT.OUTER()");
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].object, "INNER");
  EXPECT_TRUE(seen()[0].running);
  // Back in the outer method.
  EXPECT_EQ(seen()[1].object, "OUT");
  EXPECT_TRUE(seen()[1].running);
  // After the outer call too, the flag is down and the current object is the outer one.
  EXPECT_FALSE(field(fw::kSrvMethodRunning).logical());
  EXPECT_EQ(field(fw::kSrvMethodObject).text(), "OUT");
}

TEST_F(Objects, AFlagLeftStandingByAMethodThatSwitchedServersMakesNoLaterCallNested) {
  defineClass("K", "", {}, {{"SW", "SWITCH2()"}, {"M", "PROBE()"}});
  fw::QX_NOBJECT({Value(), "K"});  // OBJ_2
  newServer("Server2");
  // The server records, indexed by server number. The fields of each can be read here after
  // another server becomes active.
  Value servers = var(fw::Var::Servers);
  // This makes server 1 active again before the method call.
  fw::set(fw::Var::As, 1);
  // SW leaves server 2 active: its return writes server 2's fields, and server 1's flag stands.
  read("K.SW()");
  EXPECT_EQ(var(fw::Var::As).number(), 2);
  EXPECT_FALSE(fw::isTrue(servers[2][fw::kSrvMethodRunning]));
  EXPECT_EQ(servers[2][fw::kSrvMethodObject].text(), "K");
  EXPECT_TRUE(fw::isTrue(servers[1][fw::kSrvMethodRunning]));

  // Back on server 1, a call outside any method is no nested call.
  fw::set(fw::Var::As, 1);
  // Server 1's flag still stands from SW, yet this call is not treated as nested. It ends with the
  // flag down.
  read("OBJ_2.M()");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_TRUE(seen()[0].running);
  EXPECT_EQ(seen()[0].object, "OBJ_2");
  EXPECT_FALSE(field(fw::kSrvMethodRunning).logical());
  EXPECT_EQ(field(fw::kSrvMethodObject).text(), "OBJ_2");
  EXPECT_FALSE(fw::QX_CASMETHOD({}).logical());
}

TEST_F(Objects, ObjectsOfAnotherServerAreNotFound) {
  vsl3();
  newServer("Server2");
  define();
  EXPECT_EQ(consoleAtEnd([] { read("VSL3.STARTUP()"); }), "\n ERROR : OBJECT NOT FOUND ");
  fw::set(fw::Var::As, 1);
  read("VSL3.STARTUP()");
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(Objects, EveryProcedureCanBeNamedByACallText) {
  vsl3();
  // run evaluates a call text, so each procedure is reachable by name.
  EXPECT_EQ(shown(run("QX_HOOP1(\"A.B\")")), R"({"A", "B"})");
  run("QX_OOP1(\"VSL3.DATASTR\", \"v\")");
  EXPECT_EQ(run("QX_OOP2(\"VSL3.DATASTR\")").text(), "v");
  EXPECT_EQ(run("QX_CASMETHOD()").logical(), false);
  for (const char* name : {"QX_NCLASS", "QX_NOBJECT", "QX_WITHOBJ", "QX_EWITHOBJECT", "QX_DELCLASS", "QX_DELOBJECT",
                           "QX_OOP2", "QX_OOP1", "QX_HOOP1", "QX_HOOP2", "QX_HOOP3", "QX_CASMETHOD"}) {
    // Every procedure of the object layer must exist and be public.
    const rt::ProcDef* p = rt::findProcedure(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_TRUE(p->flags & rt::kPublic) << name;
  }
}

}  // namespace
}  // namespace fwtest
