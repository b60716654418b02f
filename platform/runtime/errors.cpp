#include "platform/runtime/errors.h"

#include <cstdio>
#include <iostream>

#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

Value& handlerSlot() {
  static Value h;
  return h;
}

int& nesting() {
  static int n = 0;
  return n;
}

std::function<void(const std::string&, const std::string&)>& boxFn() {
  static std::function<void(const std::string&, const std::string&)> f;
  return f;
}

struct NestingGuard {
  NestingGuard() { ++nesting(); }
  ~NestingGuard() { --nesting(); }
};

ErrorObject runtimeError(double gen, int sub, std::string description, std::string operation) {
  ErrorObject e;
  e.genCode = gen;
  e.subsystem = kRuntimeSubsystem;
  e.subCode = sub;
  e.description = std::move(description);
  e.operation = std::move(operation);
  return e;
}

std::string describe(const ErrorObject& e) {
  std::string t = e.subsystem.isText() ? e.subsystem.text() : "???";
  t += "/" + (e.subCode.isNumber() ? trimmedNumberText(e.subCode.number()) : std::string("???"));
  if (e.description.isText()) t += "  " + e.description.text();
  if (!e.fileName.empty())
    t += ": " + e.fileName;
  else if (!e.operation.empty())
    t += ": " + e.operation;
  return t;
}

}  // namespace

void setErrorHandler(Value closure) { handlerSlot() = std::move(closure); }

const Value& errorHandler() { return handlerSlot(); }

Value raise(ErrorObject e) {
  Value h = handlerSlot();
  double sub = e.subCode.number();
  unsigned long number = sub >= 0 && sub < 4e9 ? static_cast<unsigned long>(sub) : 0;
  if (!h.isClosure()) unrecoverable(number, describe(e));
  if (nesting() >= kMaxErrorNesting) unrecoverable(number, "error handler failed: " + describe(e));
  NestingGuard guard;
  return evalClosure(h, {Value(std::make_shared<ErrorObject>(std::move(e)))});
}

Value raiseBound(const std::string& operation) {
  return raise(runtimeError(kGenBound, kSubBound, "Bound error", operation));
}

Value raiseArgument(const std::string& operation) {
  return raise(runtimeError(kGenArg, kSubArg, "Argument error", operation));
}

Value raiseNoVariable(const std::string& name) {
  return raise(runtimeError(kGenNoVar, kSubNoVar, "Variable does not exist", name));
}

Value raiseUndefinedFunction(const std::string& name) {
  return raise(runtimeError(kGenNoFunc, kSubNoFunc, "Undefined function", name));
}

Value raiseSyntax(const std::string& text) {
  return raise(runtimeError(kGenSyntax, kSubSyntax, "Syntax error", text));
}

Value raiseNoAlias(const std::string& alias) {
  return raise(runtimeError(kGenNoAlias, kSubNoAlias, "Alias does not exist", alias));
}

Value raiseZeroDivision(const std::string& operation) {
  ErrorObject e = runtimeError(kGenZeroDiv, kSubZeroDiv, "Zero divisor", operation);
  e.canSubstitute = true;
  return raise(std::move(e));
}

void setUnrecoverableBox(std::function<void(const std::string&, const std::string&)> box) {
  boxFn() = std::move(box);
}

void unrecoverable(unsigned long number, const std::string& text) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "Unrecoverable error %lu: ", number);
  if (boxFn()) {
    boxFn()(caption, text);
  } else {
    std::cerr << caption << terminalText(text) << std::endl;
  }
  if (FILE* f = std::fopen("error.log", "ab")) {
    std::fprintf(f, "%s%s\r\n", caption, text.c_str());
    std::fclose(f);
  }
  exitNow(1);
}

}  // namespace rt
