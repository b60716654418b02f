/*
 * Keeps one error handler closure and passes each raised error object to it. raise calls the
 * handler with the error; a nesting counter, raised while the handler runs, stops a handler that
 * itself fails from recursing past kMaxErrorNesting. Without a handler, or past that depth,
 * unrecoverable shows the caption through the box function or standard error, appends it to
 * error.log and exits. The raise helpers build runtime-subsystem errors with fixed codes and
 * descriptions.
 */
#include "platform/runtime/errors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/runtime/linkrule.h"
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

// Appends to "error.log" in the current folder, which may be a folder that others write: a
// regular file only, never a link of another account's, and never a wait (a FIFO, say). Where it
// cannot be written, standard error says so.
void appendToErrorLog(const std::string& line) {
  Refused refused = Refused::No;
  int fd = openUnderLinkRule("error.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666, true, &refused);
  // errno is saved at once: when the open fails it is the reason reported, and later calls may
  // change it.
  int err = errno;
  std::size_t done = 0;
  while (fd >= 0 && done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    // An interrupted write is retried with the same remaining bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  // Any shortfall, including a failed open (done stays 0), is reported.
  if (done == line.size()) return;
  std::cerr << "cannot write error.log: " << (refused != Refused::No ? refusedText(refused) : std::strerror(err))
            << std::endl;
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
  // A file name, when present, is shown in place of the operation.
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
  ++raiseCount;
  // Copied, so a handler that sets a new handler while it runs does not replace the closure being
  // evaluated.
  Value h = handlerSlot();
  double sub = e.subCode.number();
  // Codes below 0, from 4e9 up, or NaN become 0, keeping the cast defined.
  unsigned long number = sub >= 0 && sub < 4e9 ? static_cast<unsigned long>(sub) : 0;
  if (!h.isClosure()) unrecoverable(number, describe(e));
  if (nesting() >= kMaxErrorNesting) unrecoverable(number, "error handler failed: " + describe(e));
  // The count drops again whether the handler returns or throws.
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
  // Only the zero-divisor error allows the handler's result to stand in for the value.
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
  // The log gets the text unescaped; only standard error gets it through terminalText.
  appendToErrorLog(caption + text + "\r\n");
  exitNow(1);
}

}  // namespace rt
