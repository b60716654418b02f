// A stand-in GUI kit and a fixture that starts the Error system in this process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace errsys_test {

// Thrown by the stand-in kit's EXITPROCESS.
struct KitExit {
  int code;
};

struct Box {
  std::string text;
  std::string title;
};

// What the stand-in kit was asked to do, in order.
struct KitRecord {
  std::vector<Box> boxes;
  std::vector<std::string> calls;  // "MSGSTOP", "RELEASEHOTKEY(p,id)", "_ERASEFONTDEF(i)", "EXITPROCESS(code)"
  // The active procedures' names at each MSGSTOP, innermost first.
  std::vector<std::vector<std::string>> stacksAtBox;
  // The next MSGSTOP raises "Undefined function" before it records its box.
  bool nextBoxRaises = false;
};
KitRecord& kit();

// Registers the stand-in kit: INIT, MSGSTOP, EXITPROCESS, RELEASEHOTKEY, _ERASEFONTDEF.
void registerFakeKit();

// One active procedure: name and current line.
struct Level {
  std::string name;
  int line = 0;
};

// The log's date and time replaced by "mm/dd/yy" and "hh:mm:ss" where they have their form.
std::string maskClock(const std::string& log);

const char* const CRLF = "\r\n";

// The three lines a new log begins with.
std::string logHead();

// The Lesson application's registry entry and step map (the rows the examples use).
void lessonFrameworkState();

class ErrorSysTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Raises e with the levels active (outermost first) and returns what the raise yields.
  rt::Value raiseWithin(const std::vector<Level>& levels, const rt::ErrorObject& e);
  // The same for an error that ends the process: returns the exit code (-1 when it did not end).
  int exitCodeOf(const std::vector<Level>& levels, const rt::ErrorObject& e);

  std::string logPath() const { return dir_ + "/ErrorLog.htm"; }
  bool logExists() const;
  std::string readLog() const;
  void writeLog(const std::string& bytes) const;

  // The host folder that stands for the executable's folder.
  std::string dir_;
};

// The worked example's error: severity 2, a subsystem, sub-code 1132, a description, an
// operation, no file name, operating-system code 0.
rt::ErrorObject workedError();

}  // namespace errsys_test
