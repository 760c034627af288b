/*
 * Wraps a C++ function as a template value: make_function puts a std::function and its display
 * name into a FunctionObj, whose call hands the interpreter and the arguments on unchanged.
 */
#pragma once

#include <functional>
#include <string>

#include "jinja/value.h"

namespace jinja {

/// A callable made from a C++ function (globals, bound methods, cycler.next).
class FunctionObj final : public Object {
 public:
  using Fn = std::function<Value(Interp&, Args&)>;
  FunctionObj(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  bool callable() const override { return true; }
  // An fn_ that holds no target makes this throw std::bad_function_call.
  Value call(Interp& interp, Args& args) override { return fn_(interp, args); }
  std::string type_name() const override { return "function"; }
  std::string repr() const override { return "<function " + name_ + ">"; }

 private:
  std::string name_;
  Fn fn_;
};

inline Value make_function(std::string name, FunctionObj::Fn fn) {
  return Value::object(make_ref<FunctionObj>(std::move(name), std::move(fn)));
}

}  // namespace jinja
