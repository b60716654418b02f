// Test support: an error handler that throws the error object, to unwind into the test.
#pragma once

#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace testing_support {

struct Raised {
  rt::ErrorObject error;
  std::string description() const { return error.description.text(); }
};

inline void installThrowingHandler() {
  rt::setErrorHandler(rt::makeClosure("TEST", [](const rt::Args& a) -> rt::Value {
    throw Raised{*a.at(0).error()};
  }));
}

// A handler that records the error and yields `result`.
inline void installYieldingHandler(rt::Value result, std::vector<rt::ErrorObject>* seen) {
  rt::setErrorHandler(rt::makeClosure("TEST", [result, seen](const rt::Args& a) -> rt::Value {
    if (seen) seen->push_back(*a.at(0).error());
    return result;
  }));
}

}  // namespace testing_support
