// Test support: error handlers that throw the error object, to unwind into the test, or that
// return and let the failing operation go on.
#pragma once

#include <functional>
#include <utility>
#include <vector>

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

// A handler that records the error, does at its first call what its script code may do to the
// lists (`change`), and yields `result`.
inline void installChangingHandler(rt::Value result, std::vector<rt::ErrorObject>* seen, std::function<void()> change) {
  rt::setErrorHandler(rt::makeClosure("TEST", [result, seen, change](const rt::Args& a) mutable -> rt::Value {
    if (seen) seen->push_back(*a.at(0).error());
    if (change) std::exchange(change, nullptr)();
    return result;
  }));
}

}  // namespace testing_support
