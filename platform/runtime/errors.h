// Run-time errors: the error object, the one process-wide handler, and the errors the run time raises.
#pragma once

#include <cstdint>

#include <string>

#include "platform/runtime/value.h"

namespace rt {

// Generic codes the handler looks at, and a few more of the run time's own.
enum GenCode : int {
  kGenArg = 1,
  kGenBound = 2,
  kGenZeroDiv = 5,
  kGenNoVar = 14,
  kGenNoFunc = 15,
  kGenSyntax = 16,
  kGenOpen = 21,
  kGenRead = 23,
  kGenWrite = 24,
  kGenCorrupt = 27,
  kGenAppendLock = 40,
  kGenNoAlias = 41,
  kGenNoField = 42,
};

// Sub-codes of the run time's own errors.
enum SubCode : int {
  kSubNoFunc = 1001,
  kSubNoAlias = 1002,
  kSubNoVar = 1003,
  kSubArg = 1066,
  kSubZeroDiv = 1340,
  kSubBound = 1132,
  kSubSyntax = 1449,
};

// The subsystem text of errors the run time raises.
inline constexpr const char* kRuntimeSubsystem = "BASE";

struct ErrorObject {
  double genCode = 0;
  double osCode = 0;
  bool canDefault = false;
  bool canRetry = false;
  bool canSubstitute = false;
  double severity = 2;
  Value subsystem;
  Value subCode;
  Value description;
  std::string fileName;
  std::string operation;
  Args args;
};

// Installs the handler, a closure taking the error object; nothing uninstalls.
void setErrorHandler(Value closure);
const Value& errorHandler();

// Raises e: calls the installed handler right here and returns its result, which the failing
// operation yields. With no handler installed, takes the unrecoverable road (never returns).
Value raise(ErrorObject e);
// Raises so far: what a read in place checks, in the checking build, that none happened while it
// stood (inplace.h).
inline std::uint64_t raiseCount = 0;

// The run time's own errors, built and raised.
Value raiseBound(const std::string& operation);
Value raiseArgument(const std::string& operation);
Value raiseNoVariable(const std::string& name);
Value raiseUndefinedFunction(const std::string& name);
Value raiseSyntax(const std::string& text);
Value raiseNoAlias(const std::string& alias);
Value raiseZeroDivision(const std::string& operation);

// The unrecoverable road: a box captioned "Unrecoverable error %lu: " with its number, the text
// appended to "error.log", exit code 1.
[[noreturn]] void unrecoverable(unsigned long number, const std::string& text);

// How the unrecoverable box is shown; the GUI kit replaces the default (standard error).
void setUnrecoverableBox(std::function<void(const std::string& caption, const std::string& text)> box);

// Numbers of the run time's own failures on the unrecoverable road.
inline constexpr unsigned long kFatalNesting = 9101;

// Nested raising deeper than this ends on the unrecoverable road.
inline constexpr int kMaxErrorNesting = 32;

}  // namespace rt
