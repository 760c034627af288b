/*
 * Walks a parsed template tree and appends the rendered text to a string, evaluating expressions
 * against a chain of scopes. `render_template` sets up a frame, runs the top-level statements
 * through `exec` and then runs each parent recorded by an extends statement. `exec` and `eval`
 * call each other through macros, blocks and recursive loops, which templates see as callable
 * objects. The current frame, the `self` frame, the autoescape flag and the value of a filtered
 * block are interpreter state, so code that switches one for a nested run has to put it back.
 * Depth, stack use and work done are checked along the way, and `break_cycles` runs at
 * destruction.
 */
#include "jinja/renderer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_set>

#include "jinja/builtins.h"
#include "jinja/errors.h"
#include "jinja/function.h"

namespace jinja {
namespace {

// The hint travels with the undefined value from the place that made it, so the error can name the
// missing variable or attribute. The fixed text is used only for a value without a hint.
[[noreturn]] void raise_undefined(const Value& v) {
  std::string hint = v.undefined_hint();
  throw UndefinedError(hint.empty() ? "value is undefined" : hint);
}

// None is spelled bare because messages about it read 'None' has no attribute, while other kinds
// read like 'dict object'.
std::string object_type_repr(const Value& v) {
  if (v.is_none()) return "None";
  return type_name(v) + " object";
}

/// A macro (or the `caller` of a call block) bound to the scope it was defined in.
class MacroObj final : public Object {
 public:
  // The defining scope usually holds the macro itself, so the macro refers to
  // it weakly; `keep_alive` holds it for macros that leave it (imports, callers).
  MacroObj(const MacroStmt& m, const Ref<Scope>& closure, std::shared_ptr<const Template> tmpl, bool autoescape,
           bool keep_alive = false)
      : macro_(m), closure_(closure), tmpl_(std::move(tmpl)), autoescape_(autoescape) {
    // `closure_` is set in both cases, so `call` and `exported` can lock the weak reference
    // without asking which kind of macro this is. The strong copy only prolongs the life of the
    // scope.
    if (keep_alive) strong_closure_ = closure;
  }

  /// The same macro holding its defining scope (and template) alive.
  Ref<MacroObj> exported() const {
    // Once the defining scope is gone there is nothing left to hold, so the result is null and
    // `import_module` exports the original object instead.
    auto closure = closure_.lock();
    if (!closure) return nullptr;
    auto copy = make_ref<MacroObj>(macro_, closure, tmpl_, autoescape_, true);
    copy->frame_ = frame_;
    // Locking here works only while the frame is still alive, so the caller has to keep the frame
    // of the imported template until the exports are built.
    copy->strong_frame_ = frame_.lock();
    return copy;
  }

  /// The template the macro was defined in: `self` in its body names that template's blocks.
  void set_frame(const Ref<Interp::Frame>& frame) { frame_ = frame; }

  bool callable() const override { return true; }
  std::string type_name() const override { return "Macro"; }
  std::string repr() const override { return "<Macro '" + macro_.name + "'>"; }
  // An unknown name gives an undefined value without a hint, which makes `Interp::getattr` fall
  // back to its general "has no attribute" message.
  Value attr(std::string_view name) const override {
    if (name == "name") return Value::string(macro_.name);
    if (name == "catch_kwargs") return Value::boolean(macro_.catch_kwargs);
    if (name == "catch_varargs") return Value::boolean(macro_.catch_varargs);
    if (name == "caller") return Value::boolean(macro_.uses_caller);
    if (name == "arguments") {
      ValueList names;
      for (Sym p : macro_.params) names.push_back(Value::string(*p));
      return Value::tuple(std::move(names));
    }
    return Value();
  }

  // Binds arguments in a fresh scope under the defining one: positional values first, then
  // keywords, then defaults, then the special names. After that the body runs into its own string,
  // which is the result. Variables of the calling template are not visible unless they are in the
  // defining scope or the globals.
  Value call(Interp& interp, Args& args) override {
    Interp::CallGuard guard(interp);
    Ref<Scope> closure = closure_.lock();
    // If the defining scope has already been freed, the body still runs but sees just its own
    // parameters and the globals.
    auto scope = make_ref<Scope>(closure ? closure : interp.env().globals());
    const std::size_t n = macro_.params.size();
    if (args.pos.size() > n && !macro_.catch_varargs)
      throw TemplateRuntimeError("macro '" + macro_.name + "' takes not more than " + std::to_string(n) +
                                 " argument(s)");
    std::vector<char> given_big;
    char given_small[16] = {};
    // `given` records which parameters are bound. Up to 16 of them fit in the array on the stack,
    // so a usual call needs no heap allocation for it; longer lists switch to the vector, zeroed
    // by `assign`.
    char* given = n <= sizeof given_small ? given_small : (given_big.assign(n, 0), given_big.data());
    // The three extra places are for `varargs`, `kwargs` and `caller`, so binding them does not
    // grow the vector again.
    scope->vars.reserve(n + 3);
    // Appending straight to `vars` skips the lookup for an existing name. That works because
    // `given` lets each parameter position be bound just once, in this loop, by keyword or by
    // default.
    for (std::size_t i = 0; i < n && i < args.pos.size(); ++i) {
      scope->vars.emplace_back(macro_.params[i], args.pos[i]);
      given[i] = true;
    }
    Ref<DictObj> kwargs;
    Value caller;
    for (auto& [key, value] : args.kw) {
      bool matched = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (*macro_.params[i] != key) continue;
        // Catches a parameter passed both by position and by keyword, and also a keyword that
        // occurs twice, for example once written out and once from a ** mapping.
        if (given[i])
          throw TemplateRuntimeError("macro '" + macro_.name + "' got multiple values for argument '" + key + "'");
        scope->vars.emplace_back(macro_.params[i], value);
        given[i] = true;
        matched = true;
        break;
      }
      if (matched) continue;
      // Declared parameters are matched first, so a macro with its own parameter called `caller`
      // receives the value there and not as the special name.
      if (key == "caller" && macro_.uses_caller) {
        caller = value;
        continue;
      }
      if (!macro_.catch_kwargs)
        throw TemplateRuntimeError("macro '" + macro_.name + "' takes no keyword argument '" + key + "'");
      if (!kwargs) kwargs = make_ref<DictObj>();
      kwargs->set(Value::string(key), value);
    }
    // Defaults belong to the last parameters. With 3 parameters and 2 defaults `first_default` is
    // 1, so parameter 1 takes `defaults[0]` and parameter 2 takes `defaults[1]`, while parameter 0
    // has none.
    const std::size_t first_default = n - macro_.defaults.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i]) continue;
      if (i >= first_default) {
        // Defaults are evaluated on each call and in the new scope, so a default can read
        // parameters bound before it, including later ones that were passed explicitly.
        scope->vars.emplace_back(macro_.params[i], interp.eval(*macro_.defaults[i - first_default], scope));
      } else {
        // A missing argument is not an error in itself. The parameter is bound to an undefined
        // value whose hint explains the problem if the body uses it in a way that raises.
        scope->vars.emplace_back(macro_.params[i],
                                 Value::undefined("parameter '" + *macro_.params[i] + "' was not provided"));
      }
    }
    Environment& env = interp.env();
    if (macro_.catch_varargs) {
      ValueList extra;
      for (std::size_t i = n; i < args.pos.size(); ++i) extra.push_back(args.pos[i]);
      scope->set(env.intern("varargs"), Value::tuple(std::move(extra)));
    }
    // A macro that catches keywords gets an empty mapping when there were no extra ones, so its
    // body can loop over `kwargs` without a test.
    if (macro_.catch_kwargs) scope->set(env.intern("kwargs"), Value::dict(kwargs ? kwargs : make_ref<DictObj>()));
    if (macro_.uses_caller)
      scope->set(env.intern("caller"), caller.is_undefined() ? Value::undefined("No caller defined") : caller);
    std::string out;
    // Escaping follows the template that defined the macro, not the one that calls it. The flag
    // and the `self` frame are both put back on the normal path and when the body throws.
    bool saved = interp.autoescape();
    interp.set_autoescape(autoescape_);
    Ref<Interp::Frame> saved_self = interp.swap_self_frame(frame_.lock());
    try {
      interp.exec_body(macro_.body, scope, out);
    } catch (...) {
      interp.set_autoescape(saved);
      interp.swap_self_frame(std::move(saved_self));
      throw;
    }
    interp.set_autoescape(saved);
    interp.swap_self_frame(std::move(saved_self));
    // With autoescaping on, the body has already escaped what it printed, so the text is marked as
    // markup to stop the caller from escaping it a second time.
    return Value::string(std::move(out), autoescape_);
  }

 private:
  const MacroStmt& macro_;
  WeakRef<Scope> closure_;
  Ref<Scope> strong_closure_;
  WeakRef<Interp::Frame> frame_;          // weak: the frame's scope usually holds the macro
  Ref<Interp::Frame> strong_frame_;       // for exported macros, which outlive the import
  std::shared_ptr<const Template> tmpl_;  // keeps the tree alive
  bool autoescape_;
};

/// The `loop` variable of a for loop.
class LoopObj final : public Object, public EnableRefFromThis<LoopObj> {
 public:
  // May point into the very list the template loops over, not a copy, so `length` and `last`
  // follow changes the body makes to that list.
  Ref<const ValueList> items;
  // Written by `exec_for` before each pass; the attributes are computed from it when they are
  // read.
  std::size_t index0 = 0;
  int depth = 1;
  const ForStmt* stmt = nullptr;
  // Scope around the loop, not the one holding the loop variables. `call` needs it to start a
  // nested run beside the current iteration.
  WeakRef<Scope> scope;  // weak: the loop object may be stored in that scope
  Value last_changed;
  bool changed_called = false;

  std::string type_name() const override { return "LoopContext"; }
  std::string repr() const override {
    return "<LoopContext " + std::to_string(index0 + 1) + "/" + std::to_string(items->size()) + ">";
  }
  bool callable() const override { return true; }
  // Positions are derived from `index0` and the current length. With 3 items and `index0` 1,
  // `index` is 2, `revindex` is 2, `revindex0` is 1 and `last` is false.
  Value attr(std::string_view name) const override {
    const std::int64_t len = static_cast<std::int64_t>(items->size());
    const std::int64_t i = static_cast<std::int64_t>(index0);
    if (name == "index") return Value::integer(i + 1);
    if (name == "index0") return Value::integer(i);
    if (name == "revindex") return Value::integer(len - i);
    if (name == "revindex0") return Value::integer(len - i - 1);
    if (name == "first") return Value::boolean(i == 0);
    if (name == "last") return Value::boolean(i == len - 1);
    if (name == "length") return Value::integer(len);
    if (name == "depth") return Value::integer(depth);
    if (name == "depth0") return Value::integer(depth - 1);
    if (name == "previtem") return i > 0 ? (*items)[index0 - 1] : Value::undefined("there is no previous item");
    if (name == "nextitem") return i + 1 < len ? (*items)[index0 + 1] : Value::undefined("there is no next item");
    if (name == "cycle" || name == "changed") {
      // The returned function holds a strong reference, so it can outlive the pass it was read in.
      // The cast drops const because `changed` stores its last arguments in the loop object.
      auto self = std::const_pointer_cast<LoopObj>(shared_from_this());
      if (name == "cycle")
        return make_function("cycle", [self](Interp&, Args& a) {
          if (a.pos.empty()) throw TemplateRuntimeError("no items for cycling given");
          // The index is read when the function is called, not when it was fetched. With three
          // arguments and `index0` 4 the choice is 4 % 3, the second argument.
          return a.pos[self->index0 % a.pos.size()];
        });
      return make_function("changed", [self](Interp&, Args& a) {
        Value now = Value::tuple(a.pos);
        // `changed_called` separates the first call from later ones; without it a first call
        // without a stored value could not be told from an equal one. All arguments are compared
        // together as one tuple.
        if (self->changed_called && self->last_changed == now) return Value::boolean(false);
        self->changed_called = true;
        self->last_changed = now;
        return Value::boolean(true);
      });
    }
    return Value::undefined("'LoopContext object' has no attribute '" + std::string(name) + "'");
  }
  // Renders the same for statement over a new iterable, one level deeper, and returns the text.
  // This is how a recursive loop walks a tree, by calling `loop(item.children)` in its body.
  Value call(Interp& interp, Args& args) override {
    if (!stmt->recursive)
      throw TemplateRuntimeError("Tried to call non recursive loop. Maybe you forgot the 'recursive' modifier.");
    if (args.pos.size() != 1 || !args.kw.empty()) throw TemplateRuntimeError("loop() takes exactly one argument");
    Interp::CallGuard guard(interp);
    Ref<Scope> outer = scope.lock();
    if (!outer) throw TemplateRuntimeError("the loop has ended");
    std::string out;
    // The nested loop starts from the outer scope, so it does not see the loop variables of the
    // iteration that called it. The argument takes the place of the iterable expression in the
    // statement.
    interp.exec_for(*stmt, outer, out, &args.pos[0], depth + 1);
    return Value::string(std::move(out), interp.autoescape());
  }
};

/// `super()` inside a block: renders the next block of the same name up the chain.
class SuperObj final : public Object {
 public:
  // Weak references: a template may store `super` somewhere that outlives the render.
  SuperObj(const Ref<Interp::Frame>& frame, std::string name, std::size_t index, const Ref<Scope>& scope)
      : frame_(frame), name_(std::move(name)), index_(index), scope_(scope) {}
  bool callable() const override { return true; }
  std::string type_name() const override { return "BlockReference"; }
  // `index_` already names the version to render, since `render_block` stored the next index when
  // it made this object. The scope is the one the block was called with, which lets a scoped
  // parent version see the same variables.
  Value call(Interp& interp, Args&) override {
    Ref<Interp::Frame> frame = frame_.lock();
    Ref<Scope> scope = scope_.lock();
    if (!frame || !scope) throw TemplateRuntimeError("super() called after its block was rendered");
    std::string out;
    interp.render_block(frame, name_, index_, scope, out);
    return Value::string(std::move(out), interp.autoescape());
  }

 private:
  WeakRef<Interp::Frame> frame_;
  std::string name_;
  std::size_t index_;
  WeakRef<Scope> scope_;
};

/// `self.name` in a template: a block of the template being rendered, which
/// renders (the most derived version of) that block when called, in the
/// template's top-level scope. `super` reaches the next version up the chain.
class BlockRefObj final : public Object {
 public:
  // Weak: a template may store the reference somewhere that outlives the render.
  BlockRefObj(const Ref<Interp::Frame>& frame, std::string name, std::size_t index)
      : frame_(frame), name_(std::move(name)), index_(index) {}
  bool callable() const override { return true; }
  std::string type_name() const override { return "BlockReference"; }
  // `super` yields a reference to the next version of the block, so `self.title.super()` skips the
  // most derived one. At the end of the chain it gives an undefined value with a hint.
  Value attr(std::string_view name) const override {
    if (name == "name") return Value::string(name_);
    if (name != "super") return Value();
    Ref<Interp::Frame> frame = frame_.lock();
    if (frame) {
      // The list for a name is ordered from most derived to base. With a child and one parent it
      // has 2 entries, so index 0 has a `super` and index 1 does not.
      auto it = frame->blocks.find(name_);
      if (it != frame->blocks.end() && index_ + 1 < it->second.size())
        return Value::object(make_ref<BlockRefObj>(frame, name_, index_ + 1));
    }
    return Value::undefined("there is no parent block called '" + name_ + "'.");
  }
  Value call(Interp& interp, Args& args) override {
    if (!args.pos.empty() || !args.kw.empty()) throw TemplateRuntimeError("a block reference takes no arguments");
    Ref<Interp::Frame> frame = frame_.lock();
    if (!frame) throw TemplateRuntimeError("block '" + name_ + "' called after its template was rendered");
    std::string out;
    // The scope passed is the root, so a block called through `self` does not see loop variables
    // or other local names at the place of the call, even if it is declared scoped.
    interp.render_block(frame, name_, index_, frame->root, out);
    return Value::string(std::move(out), interp.autoescape());
  }

 private:
  WeakRef<Interp::Frame> frame_;
  std::string name_;
  std::size_t index_;
};

/// The `self` of a template: its blocks by name (`self.title()`).
class TemplateRefObj final : public Object {
 public:
  explicit TemplateRefObj(const Ref<Interp::Frame>& frame) : frame_(frame) {}
  Value attr(std::string_view name) const override {
    Ref<Interp::Frame> frame = frame_.lock();
    if (frame) {
      auto it = frame->blocks.find(std::string(name));
      // Index 0 is the most derived version. The block map is read at this moment, so blocks of
      // parents that have not been loaded yet are not found.
      if (it != frame->blocks.end()) return Value::object(make_ref<BlockRefObj>(frame, it->first, 0));
    }
    return Value::undefined("'TemplateReference object' has no attribute '" + std::string(name) + "'");
  }
  std::string type_name() const override { return "TemplateReference"; }
  std::string repr() const override {
    Ref<Interp::Frame> frame = frame_.lock();
    return "<TemplateReference " + (frame ? to_repr(Value::string(frame->name)) : std::string("None")) + ">";
  }

 private:
  WeakRef<Interp::Frame> frame_;
};

/// The exported names of an imported template.
class ModuleObj final : public Object {
 public:
  ModuleObj(std::string name, Ref<DictObj> exports, std::string text)
      : name_(std::move(name)), exports_(std::move(exports)), text_(std::move(text)) {}
  // A name that was not exported gives an undefined value with a hint, not an error, so a template
  // can test for it.
  Value attr(std::string_view name) const override {
    if (const Value* v = exports_->find(name)) return *v;
    return Value::undefined("'" + name_ + "' has no attribute '" + std::string(name) + "'");
  }
  std::string type_name() const override { return "TemplateModule"; }
  // Printing the module itself gives the text its template produced during the import.
  std::string str() const override { return text_; }
  std::string repr() const override { return "<Template '" + name_ + "'>"; }

 private:
  std::string name_;
  Ref<DictObj> exports_;
  std::string text_;
};

// Returns true when the sum does not fit in 64 bits; `r` then holds the wrapped value and must not
// be used.
bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t& r) { return __builtin_add_overflow(a, b, &r); }

[[noreturn]] void unsupported(const char* op, const Value& a, const Value& b) {
  throw TemplateRuntimeError(std::string("unsupported operand type(s) for ") + op + ": '" + type_name(a) + "' and '" +
                             type_name(b) + "'");
}

[[noreturn]] void overflow() { throw TemplateRuntimeError("integer result too large"); }

// Gives a floored quotient in `div` and a remainder with the sign of `y`, where `fmod` alone
// follows the sign of `x`. For -7 and 3, `fmod` gives -1 and `div` is -2; the signs differ, so the
// results become 2 and -3. The caller has to exclude a zero `y`.
double py_fmod(double x, double y, double& div) {
  double mod = std::fmod(x, y);
  div = (x - mod) / y;
  if (mod != 0) {
    if ((y < 0) != (mod < 0)) {
      mod += y;
      div -= 1.0;
    }
  } else {
    // An exact division still gives a signed zero that follows the divisor, so the sign rule holds
    // for zero as well.
    mod = std::copysign(0.0, y);
  }
  double floordiv;
  if (div != 0) {
    floordiv = std::floor(div);
    // `div` should be whole here, but rounding can leave it just below the whole number. Then
    // `floor` would be one too low: 2.9999 floors to 2, the difference is above 0.5, and the
    // result is raised to 3.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, x / y);
  }
  div = floordiv;
  return mod;
}

// Shared by both operand orders of `*`. A negative count works like zero and gives an empty result
// of the same kind.
Value repeat(const Value& seq, std::int64_t n) {
  if (n < 0) n = 0;
  if (seq.is_string()) {
    const std::string& s = seq.as_string();
    // Dividing the limit by the length avoids the overflow that multiplying length and count could
    // cause. The limit is 2^28 bytes, so a 4-byte text may be repeated up to 67108864 times.
    if (!s.empty() && static_cast<std::uint64_t>(n) > (std::size_t(1) << 28) / s.size())
      throw TemplateRuntimeError("repeated text too large");
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out += s;
    return Value::string(std::move(out), seq.is_markup());
  }
  const ValueList& items = seq.items();
  // The limit for sequences is 2^24 elements in the result; an empty sequence skips the test,
  // which also avoids dividing by zero.
  if (!items.empty() && static_cast<std::uint64_t>(n) > (std::size_t(1) << 24) / items.size())
    throw TemplateRuntimeError("repeated list too large");
  ValueList out;
  for (std::int64_t i = 0; i < n; ++i) out.insert(out.end(), items.begin(), items.end());
  return seq.is_tuple() ? Value::tuple(std::move(out)) : Value::list(std::move(out));
}

}  // namespace

// Undefined operands raise before the kinds are looked at. Whole numbers are tried before numbers
// in general, so they stay exact and an overflow is an error instead of a silent change to
// floating point. `unsupported` does not return, so no case runs into the next.
Value binary_op(BinOp op, const Value& a, const Value& b) {
  if (a.is_undefined()) raise_undefined(a);
  if (b.is_undefined()) raise_undefined(b);
  const bool nums = a.is_number() && b.is_number();
  const bool ints = a.is_integral() && b.is_integral();
  switch (op) {
    case BinOp::Add:
      if (ints) {
        std::int64_t r;
        if (add_overflows(a.as_int(), b.as_int(), r)) overflow();
        return Value::integer(r);
      }
      if (nums) return Value::real(a.as_float() + b.as_float());
      if (a.is_string() && b.is_string()) {
        // Adding plain text to safe text escapes the plain side.
        if (a.is_markup() == b.is_markup()) return Value::string(a.as_string() + b.as_string(), a.is_markup());
        return Value::string(
            a.is_markup() ? a.as_string() + html_escape(b.as_string()) : html_escape(a.as_string()) + b.as_string(),
            true);
      }
      // Both sides must be lists or both tuples; a mixed pair goes on to the unsupported operand
      // error.
      if (a.is_list() && b.is_list() && a.is_tuple() == b.is_tuple()) {
        ValueList out = a.items();
        out.insert(out.end(), b.items().begin(), b.items().end());
        return a.is_tuple() ? Value::tuple(std::move(out)) : Value::list(std::move(out));
      }
      if (a.is_string() || b.is_string())
        throw TemplateRuntimeError("can only concatenate str (not \"" + type_name(a.is_string() ? b : a) +
                                   "\") to str");
      unsupported("+", a, b);
    case BinOp::Sub:
      if (ints) {
        std::int64_t r;
        if (__builtin_sub_overflow(a.as_int(), b.as_int(), &r)) overflow();
        return Value::integer(r);
      }
      if (nums) return Value::real(a.as_float() - b.as_float());
      unsupported("-", a, b);
    case BinOp::Mul:
      if (ints) {
        std::int64_t r;
        if (__builtin_mul_overflow(a.as_int(), b.as_int(), &r)) overflow();
        return Value::integer(r);
      }
      if (nums) return Value::real(a.as_float() * b.as_float());
      if ((a.is_string() || a.is_list()) && b.is_integral()) return repeat(a, b.as_int());
      if ((b.is_string() || b.is_list()) && a.is_integral()) return repeat(b, a.as_int());
      unsupported("*", a, b);
    // True division gives a floating point number even for two whole numbers, so 6 / 3 is 2.0.
    case BinOp::Div:
      if (nums) {
        if (b.as_float() == 0) throw TemplateRuntimeError("division by zero");
        return Value::real(a.as_float() / b.as_float());
      }
      unsupported("/", a, b);
    case BinOp::FloorDiv:
    case BinOp::Mod:
      // With a text on the left, % is formatting and not arithmetic, so this comes before the
      // number checks. The right side may then be a value of another kind, and the result is
      // markup if the format was.
      if (a.is_string() && op == BinOp::Mod)
        return Value::string(percent_format(a.as_string(), b, a.is_markup()), a.is_markup());
      if (ints) {
        std::int64_t x = a.as_int(), y = b.as_int();
        if (y == 0)
          throw TemplateRuntimeError(op == BinOp::Mod ? "integer division or modulo by zero"
                                                      : "integer division or modulo by zero");
        // This quotient is 2^63, one more than the type can hold, and the C++ division would be
        // undefined behaviour even when just the remainder is wanted. The remainder is 0; the
        // quotient is reported as too large.
        if (x == INT64_MIN && y == -1) {
          if (op == BinOp::Mod) return Value::integer(0);
          overflow();
        }
        std::int64_t q = x / y, r = x % y;
        // C++ division truncates toward zero, so the result is moved to the floor when remainder
        // and divisor differ in sign. For -7 and 2, `q` is -3 and `r` is -1, which become -4 and
        // 1.
        if (r != 0 && ((r < 0) != (y < 0))) {
          q -= 1;
          r += y;
        }
        return Value::integer(op == BinOp::Mod ? r : q);
      }
      if (nums) {
        if (b.as_float() == 0) throw TemplateRuntimeError("float modulo");
        double div;
        double mod = py_fmod(a.as_float(), b.as_float(), div);
        return Value::real(op == BinOp::Mod ? mod : div);
      }
      unsupported(op == BinOp::Mod ? "%" : "//", a, b);
    case BinOp::Pow:
      // Squares the base once per bit of the exponent, so a huge exponent still takes at most 63
      // rounds. For 3 to the 5th, `r` becomes 3, the base goes to 9 and 81, and `r` ends at 243.
      // Negative exponents are left to the floating point branch.
      if (ints && b.as_int() >= 0) {
        std::int64_t base = a.as_int(), e = b.as_int(), r = 1;
        while (e > 0) {
          if (e & 1)
            if (__builtin_mul_overflow(r, base, &r)) overflow();
          e >>= 1;
          // The base is not squared after the last bit, since a square that is never used could
          // overflow and reject a result that fits.
          if (e > 0 && __builtin_mul_overflow(base, base, &base)) overflow();
        }
        return Value::integer(r);
      }
      if (nums) {
        if (a.as_float() == 0 && b.as_float() < 0)
          throw TemplateRuntimeError("0.0 cannot be raised to a negative power");
        double r = std::pow(a.as_float(), b.as_float());
        // A result that is not a number from two ordinary operands means a negative base with a
        // fractional exponent, such as -8 to the power 0.5.
        if (std::isnan(r) && !std::isnan(a.as_float()) && !std::isnan(b.as_float()))
          throw TemplateRuntimeError("complex results are not supported");
        return Value::real(r);
      }
      unsupported("** or pow()", a, b);
  }
  unsupported("?", a, b);
}

// Decides `in` for each kind of container: substring for text, equality for list items, keys for
// mappings. An undefined container holds nothing and gives false, while a number or None raises.
bool contains(const Value& container, const Value& item) {
  switch (container.kind()) {
    case Kind::Undefined:
      return false;
    case Kind::String:
      if (!item.is_string())
        throw TemplateRuntimeError("'in <string>' requires string as left operand, not " + type_name(item));
      return container.as_string().find(item.as_string()) != std::string::npos;
    case Kind::List:
      for (const Value& v : container.items())
        if (v == item) return true;
      return false;
    case Kind::Dict:
      return container.dict_obj().find(item) != nullptr;
    case Kind::Object:
      // An object without a list of items returns null here and ends in the "not iterable" error
      // below.
      if (const ValueList* items = container.object_ref().iterable()) {
        for (const Value& v : *items)
          if (v == item) return true;
        return false;
      }
      break;
    default:
      break;
  }
  throw TemplateRuntimeError("argument of type '" + type_name(container) + "' is not iterable");
}

// Follows Python slicing: negative positions count from the end, and positions out of range are
// cut to the sequence and do not raise. The result keeps the kind of the input, including the
// markup flag of a text.
Value slice_value(const Value& v, const Value& start, const Value& stop, const Value& step) {
  auto index_of = [](const Value& x, const char* what) -> std::optional<std::int64_t> {
    if (x.is_none() || x.is_undefined()) return std::nullopt;
    if (!x.is_integral()) throw TemplateRuntimeError(std::string("slice ") + what + " must be an integer or None");
    return x.as_int();
  };
  std::int64_t st = index_of(step, "indices").value_or(1);
  if (st == 0) throw TemplateRuntimeError("slice step cannot be zero");
  ValueList chars;
  const ValueList* seq = nullptr;
  if (v.is_string()) {
    // Text is split into characters first so that positions count characters and not bytes.
    // `chars` lives to the end of the function because `seq` points to it.
    chars = chars_of(v.as_string());
    seq = &chars;
  } else if (v.is_list()) {
    seq = &v.items();
  } else if (v.is_undefined()) {
    raise_undefined(v);
  } else {
    throw TemplateRuntimeError("'" + type_name(v) + "' object is not subscriptable");
  }
  const std::int64_t len = static_cast<std::int64_t>(seq->size());
  // The limits depend on the direction. With 5 items, -2 becomes 3. A start of -9 becomes 0 for a
  // forward step but -1 for a backward one, which leaves the backward loop nothing to visit.
  auto clamp = [&](std::optional<std::int64_t> x, std::int64_t dflt) {
    if (!x) return dflt;
    std::int64_t i = *x;
    if (i < 0) {
      i += len;
      if (i < 0) i = st < 0 ? -1 : 0;
    } else if (i >= len) {
      i = st < 0 ? len - 1 : len;
    }
    return i;
  };
  std::int64_t lo = clamp(index_of(start, "indices"), st < 0 ? len - 1 : 0);
  // The default stop of -1 for a backward step means "before the first item" and is not counted
  // from the end, because `clamp` returns defaults unchanged. With 3 items and step -1 the loop
  // visits 2, 1, 0.
  std::int64_t hi = clamp(index_of(stop, "indices"), st < 0 ? -1 : len);
  ValueList out;
  if (st > 0)
    for (std::int64_t i = lo; i < hi; i += st) out.push_back((*seq)[static_cast<std::size_t>(i)]);
  else
    for (std::int64_t i = lo; i > hi; i += st) out.push_back((*seq)[static_cast<std::size_t>(i)]);
  if (v.is_string()) {
    std::string s;
    for (const Value& c : out) s += c.as_string();
    return Value::string(std::move(s), v.is_markup());
  }
  return v.is_tuple() ? Value::tuple(std::move(out)) : Value::list(std::move(out));
}

// Equality uses `==` and works for mixed kinds, while the ordering operators go through `compare`.
// For `in` the operands are swapped, as the container is on the right.
bool compare_op(CmpOp op, const Value& left, const Value& right) {
  switch (op) {
    case CmpOp::Eq:
      return left == right;
    case CmpOp::Ne:
      return !(left == right);
    case CmpOp::Lt:
      return compare(left, right) < 0;
    case CmpOp::Le:
      return compare(left, right) <= 0;
    case CmpOp::Gt:
      return compare(left, right) > 0;
    case CmpOp::Ge:
      return compare(left, right) >= 0;
    case CmpOp::In:
      return contains(right, left);
    case CmpOp::NotIn:
      return !contains(right, left);
  }
  return false;
}

// Counts one level of calls, and one unit of work, for the macro, block, template or recursive
// loop that creates the guard.
Interp::CallGuard::CallGuard(Interp& i) : interp(i) {
  if (++interp.call_depth_ > interp.env_.options().max_call_depth) {
    // A constructor that throws never gets its destructor run, so the count has to be taken back
    // by hand here and in the handler below.
    --interp.call_depth_;
    throw TemplateRuntimeError("maximum recursion depth exceeded");
  }
  // Calls count with loop iterations: recursion that branches (a macro or
  // block calling itself twice) does exponential work within the depth limit.
  try {
    interp.charge(1);
  } catch (...) {
    --interp.call_depth_;
    throw;
  }
  interp.check_stack();
}

void Interp::budget_spent() {
  throw TemplateRuntimeError("work budget of " + std::to_string(env_.options().work_budget) +
                             " steps spent (loop iterations, calls and output)");
}

// The address of a local variable marks where the stack stands at the start; `check_stack`
// measures from it. An interpreter should therefore be created no deeper in the stack than the
// code that renders with it.
Interp::Interp(Environment& env) : env_(env) {
  char probe = 0;
  stack_base_ = &probe;
  // The stack limit of the process, asked once: a run renders thousands of texts.
  static const std::size_t stack_limit = [] {
    rlimit rl{};
    // 8 MiB is assumed when the limit is unknown or unlimited. Half of the limit is used, and no
    // more than 4 MiB, so that a limit of 1 MiB allows 512 KiB and the rest stays free for code
    // that does not check.
    std::size_t limit = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
    return std::min<std::size_t>(limit / 2, 4u << 20);
  }();
  stack_limit_ = stack_limit;
  // These names are interned once per interpreter, so later code can compare symbols and need not
  // look up the text again.
  loop_sym_ = env.intern("loop");
  super_sym_ = env.intern("super");
  self_sym_ = env.intern("self");
  caller_sym_ = env.intern("caller");
  varargs_sym_ = env.intern("varargs");
  kwargs_sym_ = env.intern("kwargs");
}

Interp::~Interp() { break_cycles(); }

std::uint64_t Interp::random_below(std::uint64_t n) {
  // Zero means "not seeded yet", so the generator costs nothing for templates that use no random
  // values. The low bit is set to keep a fresh seed from being zero.
  if (random_state_ == 0) {
    std::random_device device;
    random_state_ = (static_cast<std::uint64_t>(device()) << 32 | device()) | 1;
  }
  // splitmix64, then a multiply-shift reduction into [0, n).
  std::uint64_t z = (random_state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The 128-bit product scales `z` from the full 64-bit range down to the wanted one: a `z` of
  // 2^63 with `n` 10 gives 5. The result is below `n`, except that `n` 0 gives 0.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(z) * n) >> 64);
}

// Remembers a container changed during rendering, since putting values into an existing container
// is what can close a reference cycle. The references are weak, so being noted does not keep it
// alive. Repeated changes to the same container in a row are noted once.
void Interp::note_mutation(const Value& container) {
  if (!mutated_.empty() && mutated_.back().lock() == container.heap()) return;
  if (mutated_.size() >= mutated_limit_) {
    // Drop containers already freed and repeats; cycles are only broken once rendering ends.
    std::unordered_set<const HeapObj*> seen;
    std::vector<WeakRef<HeapObj>> kept;
    for (auto& weak : mutated_)
      if (auto heap = weak.lock(); heap && seen.insert(heap.get()).second) kept.push_back(std::move(weak));
    mutated_ = std::move(kept);
    // The next cleanup waits until the list has doubled, with 1024 as the smallest limit, so its
    // cost is spread over many additions even if most containers are still alive.
    mutated_limit_ = std::max<std::size_t>(1024, mutated_.size() * 2);
  }
  mutated_.push_back(container.heap());
}

namespace {

// Mapping keys are visited as well as values, because a key can hold other values too. Objects
// list their own children; other kinds have none.
void for_each_child(const Value& v, const std::function<void(const Value&)>& fn) {
  if (v.is_list()) {
    for (const Value& item : v.items()) fn(item);
  } else if (v.is_dict()) {
    for (const auto& [k, val] : v.dict_obj().entries) {
      fn(k);
      fn(val);
    }
  } else if (v.is_object()) {
    v.object_ref().for_each_child(fn);
  }
}

// Whether the container can reach itself through the values it holds.
// `budget` bounds the values visited over all calls, so that checking many
// containers that share one huge structure cannot take quadratic time.
bool reaches_itself(const Value& start, std::size_t& budget) {
  // A list of pending values replaces recursion, so a deeply nested structure cannot exhaust the
  // call stack during this check.
  std::vector<Value> stack;
  std::unordered_set<const HeapObj*> seen;
  const HeapObj* target = start.heap().get();
  bool found = false;
  auto push = [&](const Value& child) {
    // Plain values without heap data, texts and undefined values are leaves for this search and
    // are not queued.
    if (found || !child.heap() || child.is_string() || child.is_undefined()) return;
    if (child.heap().get() == target) {
      found = true;
      return;
    }
    // Each heap object is queued once. Without this, a cycle that does not lead back to the start
    // would be walked until the budget ran out.
    if (!seen.insert(child.heap().get()).second) return;
    stack.push_back(child);
  };
  if (budget == 0) return false;
  for_each_child(start, push);
  while (!stack.empty() && !found) {
    // An exhausted budget is reported as "no cycle", so the container is left as it is and not
    // emptied on a guess.
    if (--budget == 0) return false;
    Value v = std::move(stack.back());
    stack.pop_back();
    for_each_child(v, push);
  }
  return found;
}

}  // namespace

// Reference counting cannot free containers that hold each other, so the ones that can reach
// themselves are emptied here. This has to wait until rendering is over, since it destroys their
// contents.
void Interp::break_cycles() {
  std::size_t budget = 20'000'000;
  // The notes are moved out first, so the member is empty while containers are being cleared.
  std::vector<WeakRef<HeapObj>> pending = std::move(mutated_);
  mutated_.clear();
  for (const auto& weak : pending) {
    // A container that is already freed needs no work. For the others this reference keeps the
    // container alive while its contents are released, even if they held the last other reference
    // to it.
    Ref<HeapObj> heap = weak.lock();
    if (!heap) continue;
    // A value sharing the container, to walk it.
    if (auto* list = dynamic_cast<ListObj*>(heap.get())) {
      Value shared = Value::shared_list(std::static_pointer_cast<ListObj>(heap));
      // Emptying one container on the cycle is enough to break it; the rest is then freed by the
      // normal counting.
      if (reaches_itself(shared, budget)) list->items.clear();
    } else if (auto* dict = dynamic_cast<DictObj*>(heap.get())) {
      Value shared = Value::dict(std::static_pointer_cast<DictObj>(heap));
      if (reaches_itself(shared, budget)) dict->entries.clear();
    } else if (auto* obj = dynamic_cast<Object*>(heap.get())) {
      Value shared = Value::object(std::static_pointer_cast<Object>(heap));
      if (reaches_itself(shared, budget)) obj->clear_children();
    }
  }
}

// Estimates stack use from the distance between a local variable here and the one in the
// constructor, on the assumption that the stack grows downward. It catches deep nesting of bodies
// and expressions that the call counter does not see.
void Interp::check_stack() {
  char probe = 0;
  const char* here = &probe;
  std::size_t used = here < stack_base_ ? static_cast<std::size_t>(stack_base_ - here) : 0;
  if (used > stack_limit_) throw TemplateRuntimeError("maximum recursion depth exceeded");
}

// Runs one template and its chain of parents into `out`. All of them share `root`, so variables
// set at the top level of a child are visible in the layout it extends. The caller supplies `root`
// and thereby decides what else the template can see.
void Interp::render_template(const std::shared_ptr<const Template>& tmpl, const Ref<Scope>& root, std::string& out,
                             Ref<Frame>* keep) {
  CallGuard guard(*this);
  Ref<Frame> frame_ref = make_ref<Frame>();
  // Handed out before anything runs, as macros hold the frame weakly and `import_module` needs it
  // after this call returns.
  if (keep) *keep = frame_ref;
  Frame& frame = *frame_ref;
  frame.tmpl = tmpl;
  frame.name = tmpl->name;
  frame.root = root;
  // The template being rendered goes first and each parent is appended later, so index 0 is the
  // most derived version. For a child and a parent that both define `title`, the list is child,
  // parent, and `super()` in the child renders index 1.
  for (const auto& [name, block] : tmpl->blocks) frame.blocks[name].push_back({block, tmpl});
  Ref<Frame> saved_frame = frame_;
  Ref<Frame> saved_self = std::move(self_frame_);
  bool saved_escape = autoescape_;
  frame_ = frame_ref;
  // A nested template starts without an inherited `self` frame, so `self` in it names its own
  // blocks and not those of the macro or template that included it.
  self_frame_ = nullptr;
  autoescape_ = tmpl->autoescape;
  // The destructor restores the state of the outer template on return and on any exception.
  struct Restore {
    Interp& in;
    Ref<Frame> f, self;
    bool e;
    ~Restore() {
      in.frame_ = f;
      in.self_frame_ = self;
      in.autoescape_ = e;
    }
  } restore{*this, saved_frame, saved_self, saved_escape};
  // Once an extends statement has run, the remaining top-level statements still execute for their
  // variables and macros, but their text goes here and is dropped. Text from before that statement
  // is already in `out` and stays.
  std::string sink;
  for (const StmtPtr& s : tmpl->body) {
    try {
      exec(*s, root, frame.parent ? sink : out);
    } catch (TemplateError& e) {
      e.locate(tmpl->name, s->line);
      throw;
    }
  }
  int hops = 0;
  // A parent may itself contain an extends statement, which sets `frame.parent` again and causes
  // another round. The hop count stops a template that extends itself directly or through others.
  while (frame.parent) {
    if (++hops > env_.options().max_call_depth) throw TemplateRuntimeError("maximum recursion depth exceeded");
    std::shared_ptr<const Template> parent = std::move(frame.parent);
    // The field has to be empty before the parent runs: while it is set, block statements are
    // skipped, output is dropped and a second extends is an error.
    frame.parent = nullptr;
    for (const auto& [name, block] : parent->blocks) frame.blocks[name].push_back({block, parent});
    // Later errors and new macros refer to the parent from here on, as its statements are the ones
    // being run.
    frame.tmpl = parent;
    autoescape_ = parent->autoescape;
    for (const StmtPtr& s : parent->body) {
      try {
        exec(*s, root, frame.parent ? sink : out);
      } catch (TemplateError& e) {
        e.locate(parent->name, s->line);
        throw;
      }
    }
  }
}

// Renders version `index` of a block, where 0 is the most derived. Block statements and `self`
// start at 0, while `super()` passes a higher index.
void Interp::render_block(const Ref<Frame>& frame_ref, const std::string& name, std::size_t index,
                          const Ref<Scope>& scope, std::string& out) {
  Frame& frame = *frame_ref;
  auto it = frame.blocks.find(name);
  if (it == frame.blocks.end() || index >= it->second.size())
    throw TemplateRuntimeError("no parent block called '" + name + "'");
  CallGuard guard(*this);
  const BlockRef& ref = it->second[index];
  // A single version at index 0 means that no child has overridden the block, and a required block
  // may not be rendered in that state.
  if (ref.block->required && index + 1 == it->second.size() && index == 0)
    throw TemplateRuntimeError("Required block '" + name + "' not found");
  // A scoped block sees the variables around the place where it is rendered, such as loop
  // variables. Other blocks see just the top level of the template.
  auto block_scope = make_ref<Scope>(ref.block->scoped ? scope : frame.root);
  // `super` is bound only if there is a next version to render. It receives the original scope and
  // not `block_scope`, so names set in this version do not leak into the parent version.
  if (index + 1 < it->second.size())
    block_scope->set(super_sym_, Value::object(make_ref<SuperObj>(frame_ref, name, index + 1, scope)));
  bool saved = autoescape_;
  // Each version follows the autoescape setting of the template it was written in, which can
  // differ between child and parent.
  autoescape_ = ref.tmpl->autoescape;
  try {
    exec_body(ref.block->body, block_scope, out);
  } catch (TemplateError& e) {
    autoescape_ = saved;
    e.locate(ref.tmpl->name, ref.block->line);
    throw;
  }
  autoescape_ = saved;
}

// Adds the line of the failing statement to a template error as it passes through. `frame_` is
// tested because a body can run without a template frame, and then there is no name to report.
void Interp::exec_body(const Body& body, const Ref<Scope>& scope, std::string& out) {
  check_stack();
  for (const StmtPtr& s : body) {
    try {
      exec(*s, scope, out);
    } catch (TemplateError& e) {
      if (frame_) e.locate(frame_->tmpl->name, s->line);
      throw;
    }
  }
}

// The work budget is charged for what was really appended, after escaping, so an empty result
// costs nothing.
void Interp::print(const Value& v, std::string& out) {
  const std::size_t before = out.size();
  print_value(v, out);
  if (out.size() > before) charge_output(out.size() - before);
}

// Text already marked as markup is written as it is; with autoescaping on, anything else is
// escaped, including the text form of lists and objects.
void Interp::print_value(const Value& v, std::string& out) {
  if (v.is_string()) {
    if (autoescape_ && !v.is_markup())
      out += html_escape(v.as_string());
    else
      out += v.as_string();
    return;
  }
  if (autoescape_) {
    out += html_escape(to_str(v));
    return;
  }
  append_str(out, v);
}

// Stores a value in a target, which can be a name, an attribute of a namespace or a nested pattern
// of targets.
void Interp::assign(const Target& t, const Value& v, Scope& scope) {
  switch (t.kind) {
    case Target::Kind::Name:
      scope.set(t.name, v);
      return;
    case Target::Kind::NsAttr: {
      // The namespace is looked up through the outer scopes and changed in place. This is how a
      // loop body can pass a value out, as names set in it are dropped after each pass.
      const Value* ns = scope.find(t.name);
      if (!ns || !ns->is_object() || !ns->object_ref().set_attr(t.attr, v))
        throw TemplateRuntimeError("cannot assign attribute on non-namespace object");
      // An attribute can be set to a value that contains the namespace itself, so the change has
      // to be noted for `break_cycles`.
      note_mutation(*ns);
      return;
    }
    case Target::Kind::Tuple: {
      ValueList items = iterate(v);
      // Checked before the counts so that an undefined value reports its own hint and not a wrong
      // number of values.
      if (v.is_undefined()) raise_undefined(v);
      if (items.size() < t.items.size())
        throw TemplateRuntimeError("not enough values to unpack (expected " + std::to_string(t.items.size()) +
                                   ", got " + std::to_string(items.size()) + ")");
      if (items.size() > t.items.size())
        throw TemplateRuntimeError("too many values to unpack (expected " + std::to_string(t.items.size()) + ")");
      // Targets are filled from left to right and may be patterns themselves, so `a, (b, c)`
      // unpacks the second item by calling this method again.
      for (std::size_t i = 0; i < items.size(); ++i) assign(t.items[i], items[i], scope);
      return;
    }
  }
}

// Runs a loop in three stages: get the items, apply the filter, then run the body once per item.
// `override` replaces the iterable when a recursive loop calls itself, and `depth` is 1 for the
// outermost run.
void Interp::exec_for(const ForStmt& f, const Ref<Scope>& scope, std::string& out, const Value* override, int depth) {
  Value iterable = override ? *override : eval(*f.iter, scope);
  auto loop_scope = make_ref<Scope>(scope);
  Ref<const ValueList> items;
  if (iterable.is_list() && !f.filter) {
    // Shares ownership of the list object but points at its items, so the list is neither copied
    // nor freed while the loop runs, even if the body rebinds its variable.
    items = Ref<const ValueList>(iterable.heap(), &iterable.items());
  } else {
    ValueList copied;
    const ValueList* source = nullptr;
    if (iterable.is_list()) {
      source = &iterable.items();
    } else {
      copied = iterate(iterable);
      source = &copied;
    }
    if (f.filter) {
      ValueList kept;
      // The filter runs over all items before the first pass, so `loop.length` and `loop.last`
      // count just the items that were kept. The target is assigned each time because the
      // condition reads it.
      for (std::size_t i = 0; i < source->size(); ++i) {
        const Value& item = (*source)[i];
        assign(f.target, item, *loop_scope);
        if (truthy(*f.filter, loop_scope)) kept.push_back(item);
      }
      // Removes the target names left by the filter, so that the body starts from a clean scope.
      // Without this, the else branch is unaffected, since it runs in the outer scope.
      loop_scope->vars.clear();
      items = make_ref<const ValueList>(std::move(kept));
    } else {
      items = make_ref<const ValueList>(std::move(copied));
    }
  }
  if (items->empty()) {
    // The else body runs when there are no items, or when the filter kept none, and without a
    // `loop` variable.
    exec_body(f.otherwise, scope, out);
    return;
  }
  auto loop = make_ref<LoopObj>();
  loop->items = items;
  loop->depth = depth;
  loop->stmt = &f;
  loop->scope = scope;
  loop_scope->set(loop_sym_, Value::object(loop));
  // The count is fixed before the first pass, so items the body appends to the list are not
  // visited and cannot make the loop endless.
  const std::size_t n = items->size();
  // Names set in the body last one iteration: each pass starts from the outer values.
  std::size_t base = 0;
  for (std::size_t i = 0; i < n && i < items->size(); ++i) {  // the body may shrink a list it loops over
    loop->index0 = i;
    charge(1);
    assign(f.target, (*items)[i], *loop_scope);
    // Measured after the first assignment, when the scope holds `loop` and the targets. For `for
    // k, v` that makes 3 names, and a fourth one set in the body is cut off after each pass.
    if (i == 0) base = loop_scope->vars.size();
    exec_body(f.body, loop_scope, out);
    if (loop_scope->vars.size() > base) loop_scope->vars.resize(base);
  }
}

// Accepts one name or a list of names and takes the first template that exists. Only "not found"
// moves on to the next name; other errors in loading a template are passed on to the caller.
Value Interp::load_template_value(const Value& name_or_list, bool ignore_missing,
                                  std::shared_ptr<const Template>& out) {
  ValueList names = name_or_list.is_list() ? name_or_list.items() : ValueList{name_or_list};
  std::string tried;
  for (const Value& n : names) {
    if (n.is_undefined()) raise_undefined(n);
    if (!n.is_string()) throw TemplateRuntimeError("template name must be a text, not " + type_name(n));
    try {
      out = env_.get_template(n.as_string());
      return n;
    } catch (const TemplateNotFound&) {
      tried += (tried.empty() ? "" : ", ") + n.as_string();
    }
  }
  // `out` is left untouched here, so the caller tells a missing template by its null pointer.
  if (ignore_missing) return Value();
  // The error names every template that was tried, as in "a.html, b.html".
  throw TemplateNotFound(tried);
}

// Renders the template for its side effects and collects the top-level names it leaves behind. Its
// output goes to `text`, and names that come from `parent` are not exported, as only the variables
// of `root` itself are read.
Ref<DictObj> Interp::import_module(const std::shared_ptr<const Template>& tmpl, const Ref<Scope>& parent,
                                   std::string& text) {
  auto root = make_ref<Scope>(parent);
  Ref<Frame> frame;  // alive until the exported macros hold it
  render_template(tmpl, root, text, &frame);
  auto exports = make_ref<DictObj>();
  for (const auto& [k, v] : root->vars) {
    // Names that begin with an underscore are private to the template and cannot be imported.
    if (k->empty() || (*k)[0] == '_') continue;
    Value exported = v;
    if (v.is_object())
      if (auto* macro = dynamic_cast<MacroObj*>(&v.object_ref()))
        if (auto strong = macro->exported()) exported = Value::object(strong);
    exports->set(Value::string(*k), exported);
  }
  return exports;
}

// The variables visible in a scope, copied: imported macros keep their module
// alive, so a live link back to the importing scope would never be freed.
Ref<Scope> Interp::snapshot(const Scope& scope) {
  auto copy = make_ref<Scope>(env_.globals());
  std::vector<const Scope*> chain;
  // The walk stops at the globals, which the copy already has as its parent and need not
  // duplicate.
  for (const Scope* s = &scope; s && s != env_.globals().get(); s = s->parent.get()) chain.push_back(s);
  // Scopes are copied from the outermost inward, so an inner value replaces an outer one. If `x`
  // is 1 outside and 2 inside, the copy holds 2, just as a lookup in the original would find.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& [k, v] : (*it)->vars) copy->set(k, v);
  return copy;
}

// Runs one statement, appending its text to `out` and its assignments to `scope`. Error locations
// are not added here but by the loops that call it.
void Interp::exec(const Stmt& s, const Ref<Scope>& scope, std::string& out) {
  switch (s.kind) {
    case StmtKind::Data:
      out += static_cast<const DataStmt&>(s).text;
      charge_output(static_cast<const DataStmt&>(s).text.size());
      return;
    case StmtKind::Print: {
      Value tmp;
      // The value is borrowed where possible and not copied; `tmp` holds it when it had to be
      // computed, so it has to live until the printing is done.
      print(eval_ref(*static_cast<const PrintStmt&>(s).expr, scope, tmp), out);
      return;
    }
    case StmtKind::If: {
      const auto& n = static_cast<const IfStmt&>(s);
      for (const auto& [cond, body] : n.branches) {
        if (truthy(*cond, scope)) {
          exec_body(body, scope, out);
          return;
        }
      }
      exec_body(n.otherwise, scope, out);
      return;
    }
    case StmtKind::For:
      exec_for(static_cast<const ForStmt&>(s), scope, out, nullptr, 1);
      return;
    case StmtKind::Set: {
      const auto& n = static_cast<const SetStmt&>(s);
      assign(n.target, eval(*n.value, scope), *scope);
      return;
    }
    case StmtKind::SetBlock: {
      const auto& n = static_cast<const SetBlockStmt&>(s);
      std::string text;
      exec_body(n.body, scope, text);
      // The captured text was escaped while it was rendered if autoescaping is on, so it is marked
      // as markup and printing the variable later does not escape it again.
      Value v = Value::string(std::move(text), autoescape_);
      if (n.filter) v = eval_filter_chain(*n.filter, scope, v);
      assign(n.target, v, *scope);
      return;
    }
    case StmtKind::With: {
      const auto& n = static_cast<const WithStmt&>(s);
      auto inner = make_ref<Scope>(scope);
      ValueList values;
      // All values are evaluated in the outer scope before any target is bound. In `with a = 1, b
      // = a`, the second `a` is therefore the outer one.
      for (const ExprPtr& e : n.values) values.push_back(eval(*e, scope));
      for (std::size_t i = 0; i < n.targets.size(); ++i) assign(n.targets[i], values[i], *inner);
      exec_body(n.body, inner, out);
      return;
    }
    case StmtKind::Macro: {
      const auto& n = static_cast<const MacroStmt&>(s);
      auto macro = make_ref<MacroObj>(n, scope, frame_ ? frame_->tmpl : nullptr, autoescape_);
      // Inside a macro from another template the `self` frame differs from the current frame. A
      // macro defined there takes over that frame, so its `self` means the same as in the macro
      // around it.
      macro->set_frame(self_frame_ ? self_frame_ : frame_);
      scope->set(n.sym, Value::object(std::move(macro)));
      return;
    }
    case StmtKind::CallBlock: {
      const auto& n = static_cast<const CallBlockStmt&>(s);
      // The body of the call block becomes a macro that is handed to the called one. It holds the
      // scope strongly, as the receiver may keep it, and it is not stored in the scope, so this
      // alone makes no cycle.
      auto caller_macro = make_ref<MacroObj>(*n.caller, scope, frame_ ? frame_->tmpl : nullptr, autoescape_, true);
      caller_macro->set_frame(self_frame_ ? self_frame_ : frame_);
      Value caller = Value::object(std::move(caller_macro));
      const auto& call = static_cast<const CallExpr&>(*n.call);
      Value fn = eval(*call.fn, scope);
      Args args;
      eval_args(call.args, scope, args);
      // The body travels as an ordinary keyword argument, which `MacroObj::call` recognises by
      // name. A macro that neither uses `caller` nor catches keywords rejects it.
      args.kw.emplace_back("caller", caller);
      print(Interp::call(fn, args), out);
      return;
    }
    case StmtKind::FilterBlock: {
      const auto& n = static_cast<const FilterBlockStmt&>(s);
      std::string text;
      exec_body(n.body, scope, text);
      print(eval_filter_chain(*n.filter, scope, Value::string(std::move(text), autoescape_)), out);
      return;
    }
    case StmtKind::Include: {
      const auto& n = static_cast<const IncludeStmt&>(s);
      std::shared_ptr<const Template> tmpl;
      Value found = load_template_value(eval(*n.tmpl, scope), n.ignore_missing, tmpl);
      // The pointer is null only when the template is missing and the statement allows that; the
      // include then renders nothing.
      if (!tmpl) return;
      // The new root lies on top of the includer's scope, so the included template can read those
      // variables while names it sets stay in its own root.
      auto root = make_ref<Scope>(n.with_context ? scope : env_.globals());
      // The includer's variables are visible, but not the `loop` of its loops.
      if (n.with_context) root->set(loop_sym_, Value::undefined_name(loop_sym_));
      render_template(tmpl, root, out);
      return;
    }
    case StmtKind::Import: {
      const auto& n = static_cast<const ImportStmt&>(s);
      std::shared_ptr<const Template> tmpl;
      load_template_value(eval(*n.tmpl, scope), false, tmpl);
      std::string text;
      // With context, the module sees a copy of the variables as they are now and not later
      // changes. Without it, just the globals are visible.
      auto exports = import_module(tmpl, n.with_context ? snapshot(*scope) : env_.globals(), text);
      scope->set(n.target, Value::object(make_ref<ModuleObj>(tmpl->name, exports, std::move(text))));
      return;
    }
    case StmtKind::FromImport: {
      const auto& n = static_cast<const FromImportStmt&>(s);
      std::shared_ptr<const Template> tmpl;
      load_template_value(eval(*n.tmpl, scope), false, tmpl);
      std::string text;
      auto exports = import_module(tmpl, n.with_context ? snapshot(*scope) : env_.globals(), text);
      // A missing name does not fail the import. It is bound to an undefined value whose hint
      // names the template and the line, to be reported if the name is used.
      for (const auto& [name, alias] : n.names) {
        const Value* v = exports->find(name);
        scope->set(alias, v ? *v
                            : Value::undefined("the template '" + tmpl->name + "' (imported on line " +
                                               std::to_string(n.line) + ") does not export the requested name '" +
                                               name + "'"));
      }
      return;
    }
    case StmtKind::Extends: {
      const auto& n = static_cast<const ExtendsStmt&>(s);
      if (!frame_) throw TemplateRuntimeError("extends outside of a template");
      if (frame_->parent) throw TemplateRuntimeError("extended multiple times");
      std::shared_ptr<const Template> tmpl;
      load_template_value(eval(*n.tmpl, scope), false, tmpl);
      // Only records the parent. The rest of the current template still runs, and
      // `render_template` turns to the parent afterwards.
      frame_->parent = tmpl;
      return;
    }
    case StmtKind::Block: {
      const auto& n = static_cast<const BlockStmt&>(s);
      // In a template that extends another, a block is a definition and not output; it is rendered
      // where the parent's layout places it.
      if (frame_->parent) return;
      render_block(frame_, n.name, 0, scope, out);
      return;
    }
  }
}

// Evaluates in a fixed order: positional arguments, the * sequence, keywords, the ** mapping.
// Duplicate keywords are passed on unchanged, and it is left to the called function to reject
// them.
void Interp::eval_args(const CallArgs& a, const Ref<Scope>& scope, Args& out) {
  out.pos.reserve(a.pos.size());
  for (const ExprPtr& e : a.pos) out.pos.push_back(eval(*e, scope));
  if (a.dyn_args) {
    Value extra = eval(*a.dyn_args, scope);
    for (Value& v : iterate(extra)) out.pos.push_back(std::move(v));
  }
  for (const auto& [k, e] : a.kw) out.kw.emplace_back(k, eval(*e, scope));
  if (a.dyn_kwargs) {
    Value extra = eval(*a.dyn_kwargs, scope);
    if (!extra.is_dict()) throw TemplateRuntimeError("argument after ** must be a mapping, not " + type_name(extra));
    for (const auto& [k, v] : extra.dict_obj().entries) {
      if (!k.is_string()) throw TemplateRuntimeError("keywords must be strings");
      out.kw.emplace_back(k.as_string(), v);
    }
  }
}

Value Interp::call(const Value& fn, Args& args) {
  if (fn.is_object() && fn.object_ref().callable()) return fn.object_ref().call(*this, args);
  if (fn.is_undefined()) raise_undefined(fn);
  throw TemplateRuntimeError("'" + type_name(fn) + "' object is not callable");
}

// Treats `obj.name(...)` apart from other calls so that built-in methods of texts, lists and
// mappings run directly, without first creating a bound method value.
Value Interp::eval_call(const CallExpr& c, const Ref<Scope>& scope) {
  if (c.fn->kind == ExprKind::GetAttr) {
    const auto& ga = static_cast<const GetAttrExpr&>(*c.fn);
    Value self = eval(*ga.obj, scope);
    if (self.is_string() || self.is_list() || self.is_dict()) {
      // Methods win over mapping keys here, so `d.items()` calls the method even if `d` has a key
      // `items`.
      if (has_method(self, ga.name)) {
        Args args;
        eval_args(c.args, scope, args);
        Value result;
        call_method(*this, self, ga.name, args, result);
        return result;
      }
    }
    // The function is looked up before its arguments are evaluated, so changes made by the
    // arguments do not affect which function is called.
    Value fn = getattr(self, ga.name);
    Args args;
    eval_args(c.args, scope, args);
    return call(fn, args);
  }
  Value fn = eval(*c.fn, scope);
  Args args;
  eval_args(c.args, scope, args);
  return call(fn, args);
}

Value Interp::getattr(const Value& obj, std::string_view name) {
  return getattr(obj, name, DictObj::key_hash(name), true);
}

// `hash` is the hash of `name`, computed beforehand for the mapping lookup. With `maybe_method`
// false, a mapping skips the method check and goes straight to its keys.
Value Interp::getattr(const Value& obj, std::string_view name, std::size_t hash, bool maybe_method) {
  switch (obj.kind()) {
    case Kind::Undefined:
      raise_undefined(obj);
    case Kind::Dict:
      if (maybe_method && has_method(obj, name)) return bound_method(obj, name);
      if (const Value* v = obj.dict_obj().find(name, hash)) return *v;
      break;
    case Kind::Object: {
      Value v = obj.object_ref().attr(name);
      // An undefined value with a hint is the object's own explanation and is passed on. One
      // without a hint is replaced by the general message below.
      if (!v.is_undefined() || !v.undefined_hint().empty()) return v;
      break;
    }
    case Kind::List:
      // Named tuples store their field names beside the items, and the position of the name gives
      // the item. A name that is not a field goes on to the list methods.
      if (const auto& names = obj.list_obj().field_names) {
        for (std::size_t i = 0; i < names->size(); ++i)
          if ((*names)[i] == name && i < obj.items().size()) return obj.items()[i];
      }
      [[fallthrough]];
    default:
      if (has_method(obj, name)) return bound_method(obj, name);
      break;
  }
  return Value::undefined("'" + object_type_repr(obj) + "' has no attribute '" + std::string(name) + "'");
}

// Looks for an item first and an attribute second, the reverse of `getattr` for mappings:
// `d['items']` finds the key, `d.items` the method.
Value Interp::getitem(const Value& obj, const Value& key) {
  switch (obj.kind()) {
    case Kind::Undefined:
      raise_undefined(obj);
    case Kind::Dict:
      if (const Value* v = obj.dict_obj().find(key)) return *v;
      break;
    case Kind::List:
      if (key.is_integral()) {
        std::int64_t i = key.as_int();
        std::int64_t n = static_cast<std::int64_t>(obj.items().size());
        // Negative positions count from the end. With 3 items, -1 becomes 2, while -4 becomes -1,
        // stays out of range and gives an undefined value.
        if (i < 0) i += n;
        if (i >= 0 && i < n) return obj.items()[static_cast<std::size_t>(i)];
      }
      break;
    case Kind::String:
      if (key.is_integral()) {
        const std::string& s = obj.as_string();
        std::int64_t i = key.as_int();
        // In pure ASCII text each byte is one character, so the position can be used directly.
        // Otherwise the text is split into characters first, which costs more but never cuts one
        // in half.
        bool ascii = std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        if (ascii) {
          std::int64_t n = static_cast<std::int64_t>(s.size());
          if (i < 0) i += n;
          if (i >= 0 && i < n) return Value::string(std::string(1, s[static_cast<std::size_t>(i)]), obj.is_markup());
        } else {
          ValueList chars = chars_of(s);
          std::int64_t n = static_cast<std::int64_t>(chars.size());
          if (i < 0) i += n;
          if (i >= 0 && i < n) return Value::string(chars[static_cast<std::size_t>(i)].as_string(), obj.is_markup());
        }
      }
      break;
    case Kind::Object: {
      Value v = obj.object_ref().item(key);
      if (!v.is_undefined() || !v.undefined_hint().empty()) return v;
      break;
    }
    default:
      break;
  }
  // A text key that is no item is tried as an attribute, so `obj['name']` can stand for
  // `obj.name`.
  if (key.is_string()) {
    if (obj.is_object()) {
      Value v = obj.object_ref().attr(key.as_string());
      if (!v.is_undefined()) return v;
    } else if (obj.is_list() || has_method(obj, key.as_string())) {
      Value v = getattr(obj, key.as_string());  // methods, and the fields of named tuples
      if (!v.is_undefined()) return v;
    }
    return Value::undefined("'" + object_type_repr(obj) + "' has no attribute '" + key.as_string() + "'");
  }
  return Value::undefined("'" + object_type_repr(obj) + "' has no element " + to_repr(key));
}

// Finds the filter by name at run time, for callers that have just its name. Filter expressions in
// the tree carry the function already and do not come through here.
Value Interp::apply_filter(std::string_view name, const Value& value, Args& args) {
  FilterFn fn = find_filter(name);
  if (!fn) throw TemplateRuntimeError("No filter named '" + std::string(name) + "'.");
  return fn(*this, value, args);
}

bool Interp::apply_test(std::string_view name, const Value& value, Args& args) {
  TestFn fn = find_test(name);
  if (!fn) throw TemplateRuntimeError("No test named '" + std::string(name) + "'.");
  return fn(*this, value, args);
}

// Evaluates a filter expression whose innermost input is the text of a block. The text is passed
// through `block_value_`, which the `BlockValue` node reads. The old pointer is restored in both
// paths, as such blocks can be nested and the new one refers to a value of the caller.
Value Interp::eval_filter_chain(const Expr& e, const Ref<Scope>& scope, const Value& block_value) {
  const Value* saved = block_value_;
  block_value_ = &block_value;
  try {
    Value v = eval(e, scope);
    block_value_ = saved;
    return v;
  } catch (...) {
    block_value_ = saved;
    throw;
  }
}

// Gives the same answer as evaluating the expression and testing the result, with the same
// short-circuit order, but avoids copying values for names, attributes and constants.
bool Interp::truthy(const Expr& e, const Ref<Scope>& scope) {
  switch (e.kind) {
    case ExprKind::And: {
      const auto& n = static_cast<const SeqExpr&>(e);
      return truthy(*n.items[0], scope) && truthy(*n.items[1], scope);
    }
    case ExprKind::Or: {
      const auto& n = static_cast<const SeqExpr&>(e);
      return truthy(*n.items[0], scope) || truthy(*n.items[1], scope);
    }
    case ExprKind::Not:
      return !truthy(*static_cast<const UnaryExpr&>(e).operand, scope);
    case ExprKind::Name:
    case ExprKind::GetAttr:
    case ExprKind::Const: {
      Value tmp;
      return eval_ref(e, scope, tmp).truthy();
    }
    default:
      return eval(e, scope).truthy();
  }
}

// Returns a reference into the tree, a scope or a mapping when the value exists there, and
// otherwise stores it in `tmp` and returns that. The result is good only while `tmp` lives and
// nothing changes the scope or container, so no template code may run before it is used.
const Value& Interp::eval_ref(const Expr& e, const Ref<Scope>& scope, Value& tmp) {
  switch (e.kind) {
    case ExprKind::Const:
      return static_cast<const ConstExpr&>(e).value;
    case ExprKind::Name: {
      Sym name = static_cast<const NameExpr&>(e).name;
      // Variables come first, so a template can define its own `self` and hide the built-in one.
      if (const Value* v = scope->find(name)) return *v;
      if (name == self_sym_ && (self_frame_ || frame_)) {
        tmp = Value::object(make_ref<TemplateRefObj>(self_frame_ ? self_frame_ : frame_));
        return tmp;
      }
      // An unknown name is not an error yet; the undefined value remembers the name for a later
      // message.
      tmp = Value::undefined_name(name);
      return tmp;
    }
    case ExprKind::GetAttr: {
      const auto& n = static_cast<const GetAttrExpr&>(e);
      Value inner;
      const Value& obj = eval_ref(*n.obj, scope, inner);
      if (obj.is_dict() && !n.maybe_method) {
        if (const Value* v = obj.dict_obj().find(n.name, n.hash)) {
          // The object was not computed into `inner`, so the mapping is owned by something that
          // outlives this call and its entry can be returned without a copy.
          if (&obj != &inner) return *v;
          tmp = *v;  // the mapping lives only in `inner`
          return tmp;
        }
      }
      tmp = getattr(obj, n.name, n.hash, n.maybe_method);
      return tmp;
    }
    default:
      tmp = eval(e, scope);
      return tmp;
  }
}

// Computes the value of an expression as an independent copy that stays valid whatever runs
// afterwards. Use `eval_ref` where a short borrow is enough.
Value Interp::eval(const Expr& e, const Ref<Scope>& scope) {
  switch (e.kind) {
    case ExprKind::Const:
      return static_cast<const ConstExpr&>(e).value;
    case ExprKind::List:
    case ExprKind::Tuple: {
      const auto& n = static_cast<const SeqExpr&>(e);
      ValueList items;
      items.reserve(n.items.size());
      for (const ExprPtr& item : n.items) items.push_back(eval(*item, scope));
      return e.kind == ExprKind::List ? Value::list(std::move(items)) : Value::tuple(std::move(items));
    }
    case ExprKind::Dict: {
      const auto& n = static_cast<const DictExpr&>(e);
      auto d = make_ref<DictObj>();
      for (const auto& [k, v] : n.items) {
        Value key = eval(*k, scope);
        d->set(std::move(key), eval(*v, scope));
      }
      return Value::dict(std::move(d));
    }
    case ExprKind::GetAttr:
    case ExprKind::Name: {
      Value tmp;
      const Value& v = eval_ref(e, scope, tmp);
      return &v == &tmp ? tmp : v;
    }
    case ExprKind::GetItem: {
      const auto& n = static_cast<const GetItemExpr&>(e);
      // A constant key runs no code, so the object can be borrowed. Any other key might call
      // something that changes the variable, which is why the object is copied below before the
      // key is evaluated.
      if (n.key->kind == ExprKind::Const) {
        Value tmp;
        return getitem(eval_ref(*n.obj, scope, tmp), static_cast<const ConstExpr&>(*n.key).value);
      }
      Value obj = eval(*n.obj, scope);
      return getitem(obj, eval(*n.key, scope));
    }
    case ExprKind::Slice: {
      const auto& n = static_cast<const SliceExpr&>(e);
      Value obj = eval(*n.obj, scope);
      // Omitted parts become None, which `slice_value` reads as "use the default for this
      // direction".
      Value start = n.start ? eval(*n.start, scope) : Value::none();
      Value stop = n.stop ? eval(*n.stop, scope) : Value::none();
      Value step = n.step ? eval(*n.step, scope) : Value::none();
      return slice_value(obj, start, stop, step);
    }
    case ExprKind::Call:
      check_stack();
      return eval_call(static_cast<const CallExpr&>(e), scope);
    case ExprKind::Filter: {
      const auto& n = static_cast<const FilterExpr&>(e);
      // An unknown filter is reported when the expression is evaluated, so a template can contain
      // one in a branch that is not taken.
      if (!n.fn) throw TemplateRuntimeError("No filter named '" + n.name + "' found.");
      Args args;
      // Without arguments no template code runs between reading the input and calling the filter,
      // so the input need not be copied.
      if (n.input && n.args.pos.empty() && n.args.kw.empty() && !n.args.dyn_args && !n.args.dyn_kwargs) {
        Value tmp;
        return n.fn(*this, eval_ref(*n.input, scope, tmp), args);
      }
      Value input = n.input ? eval(*n.input, scope) : Value();
      eval_args(n.args, scope, args);
      return n.fn(*this, input, args);
    }
    case ExprKind::Test: {
      const auto& n = static_cast<const TestExpr&>(e);
      if (!n.fn) throw TemplateRuntimeError("No test named '" + n.name + "' found.");
      Value input = eval(*n.input, scope);
      Args args;
      eval_args(n.args, scope, args);
      bool r = n.fn(*this, input, args);
      return Value::boolean(n.negated ? !r : r);
    }
    case ExprKind::Neg:
    case ExprKind::Pos: {
      Value v = eval(*static_cast<const UnaryExpr&>(e).operand, scope);
      if (v.is_undefined()) raise_undefined(v);
      if (v.is_float()) return Value::real(e.kind == ExprKind::Neg ? -v.as_float() : v.as_float());
      if (v.is_integral()) {
        if (e.kind == ExprKind::Pos) return Value::integer(v.as_int());
        // The smallest 64-bit number has no positive counterpart, so negating it would overflow.
        if (v.as_int() == INT64_MIN) overflow();
        return Value::integer(-v.as_int());
      }
      throw TemplateRuntimeError(std::string("bad operand type for unary ") + (e.kind == ExprKind::Neg ? "-" : "+") +
                                 ": '" + type_name(v) + "'");
    }
    case ExprKind::Not:
      return Value::boolean(!truthy(*static_cast<const UnaryExpr&>(e).operand, scope));
    case ExprKind::Binary: {
      const auto& n = static_cast<const BinaryExpr&>(e);
      Value a = eval(*n.left, scope);
      return binary_op(n.op, a, eval(*n.right, scope));
    }
    case ExprKind::And: {
      const auto& n = static_cast<const SeqExpr&>(e);
      Value a = eval(*n.items[0], scope);
      // The result is one of the operands and not a boolean: `0 and x` gives 0 without evaluating
      // `x`, and `1 and x` gives `x`. The `or` case below works the same way round.
      if (!a.truthy()) return a;
      return eval(*n.items[1], scope);
    }
    case ExprKind::Or: {
      const auto& n = static_cast<const SeqExpr&>(e);
      Value a = eval(*n.items[0], scope);
      if (a.truthy()) return a;
      return eval(*n.items[1], scope);
    }
    case ExprKind::Concat: {
      const auto& n = static_cast<const SeqExpr&>(e);
      std::string out;
      bool markup = false;
      ValueList parts;
      parts.reserve(n.items.size());
      for (const ExprPtr& item : n.items) {
        parts.push_back(eval(*item, scope));
        if (parts.back().is_markup()) markup = true;
      }
      // All parts are evaluated before any is joined, because one markup part at the end decides
      // that the plain parts before it are escaped. Joining markup with the plain text "a&b" adds
      // "a&amp;b"; without a markup part it stays "a&b".
      markup = markup && autoescape_;
      for (const Value& p : parts) {
        if (markup && !p.is_markup())
          out += html_escape(to_str(p));
        else
          append_str(out, p);
      }
      return Value::string(std::move(out), markup);
    }
    case ExprKind::Compare: {
      const auto& n = static_cast<const CompareExpr&>(e);
      if (n.ops.size() == 1 && (n.ops[0].second->kind == ExprKind::Const || n.ops[0].second->kind == ExprKind::Name)) {
        // Nothing can run between reading the two sides: compare them in place.
        Value tmp_left, tmp_right;
        const Value& l = eval_ref(*n.first, scope, tmp_left);
        const Value& r = eval_ref(*n.ops[0].second, scope, tmp_right);
        return Value::boolean(compare_op(n.ops[0].first, l, r));
      }
      // In a chain such as `1 < x < 5` the middle value is evaluated once and carried over as the
      // next left side. The first comparison that fails ends the chain, and later operands are not
      // evaluated.
      Value left = eval(*n.first, scope);
      for (const auto& [op, rhs] : n.ops) {
        Value right = eval(*rhs, scope);
        if (!compare_op(op, left, right)) return Value::boolean(false);
        left = std::move(right);
      }
      return Value::boolean(true);
    }
    case ExprKind::Cond: {
      const auto& n = static_cast<const CondExpr&>(e);
      if (truthy(*n.test, scope)) return eval(*n.then, scope);
      if (n.otherwise) return eval(*n.otherwise, scope);
      // Without an else part the result is undefined and prints or raises like any other undefined
      // value, with a hint that gives the line.
      return Value::undefined("the inline if-expression on line " + std::to_string(e.line) +
                              " evaluated to false and no else section was defined.");
    }
    case ExprKind::BlockValue:
      // Outside a filtered block there is no value to read, so the node gives an undefined one.
      return block_value_ ? *block_value_ : Value();
  }
  return Value();
}

}  // namespace jinja
