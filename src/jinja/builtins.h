#pragma once

#include <string_view>

#include "jinja/ast.h"
#include "jinja/environment.h"

namespace jinja {

/// The built-in filter of that name, or nullptr.
FilterFn find_filter(std::string_view name);
/// The built-in test of that name, or nullptr.
TestFn find_test(std::string_view name);
/// Fills a scope with the global functions (range, dict, namespace, cycler, joiner, lipsum-free).
void install_globals(Environment& env, Scope& scope);
/// A method of a text, list or mapping (`"a".upper`, `d.items`), called at once.
/// Returns false when the receiver has no such method.
bool call_method(Interp& interp, const Value& self, std::string_view name, Args& args, Value& result);
/// Whether the receiver has a method of that name (for attribute access without a call).
bool has_method(const Value& self, std::string_view name);
/// Whether any text, list or mapping has a method of that name.
bool is_method_name(std::string_view name);
/// A bound method object for `obj.method` used without a direct call.
Value bound_method(const Value& self, std::string_view name);

}  // namespace jinja
