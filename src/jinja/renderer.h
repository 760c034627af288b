#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jinja/ast.h"
#include "jinja/environment.h"
#include "jinja/value.h"

namespace jinja {

/// Walks a parsed template and writes its output. One per render; filters,
/// tests and callables receive it to call back into the engine.
class Interp {
 public:
  struct Frame;
  explicit Interp(Environment& env);
  /// Breaks the reference cycles that the template made between containers.
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  /// Records that a list, mapping or namespace was changed in place; only such
  /// changes can make a container hold itself.
  void note_mutation(const Value& container);

  /// Renders a template (following `extends`) with `root` as its top-level scope.
  /// `keep`, when given, receives the template's frame (for imports, whose macros refer to it).
  void render_template(const std::shared_ptr<const Template>& tmpl, const Ref<Scope>& root, std::string& out,
                       Ref<Frame>* keep = nullptr);

  Environment& env() { return env_; }
  bool autoescape() const { return autoescape_; }
  /// A random number in [0, n) for the `random` filter (n > 0); seeded once per render.
  std::uint64_t random_below(std::uint64_t n);

  /// Spends `steps` of the render's work budget; fails once it is spent.
  void charge(std::size_t steps) {
    if (const std::size_t budget = env_.options().work_budget; budget && (work_ += steps) > budget) budget_spent();
  }
  /// Output counts against the budget in steps of 256 bytes.
  void charge_output(std::size_t bytes) {
    output_bytes_ += bytes;
    if (output_bytes_ >= 256) {
      const std::size_t steps = output_bytes_ / 256;
      output_bytes_ %= 256;
      charge(steps);
    }
  }

  /// Calls a callable value; errors for values that cannot be called.
  Value call(const Value& fn, Args& args);
  /// `obj.name`: attribute first, then item.
  Value getattr(const Value& obj, std::string_view name);
  /// The same with the name's hash (DictObj::key_hash) and whether it names any method, known in advance.
  Value getattr(const Value& obj, std::string_view name, std::size_t hash, bool maybe_method);
  /// `obj[key]`: item first, then attribute.
  Value getitem(const Value& obj, const Value& key);
  /// Applies a filter or test by name (for map, select and friends).
  Value apply_filter(std::string_view name, const Value& value, Args& args);
  bool apply_test(std::string_view name, const Value& value, Args& args);

  // Used by the engine's own callables.
  struct CallGuard {
    explicit CallGuard(Interp& i);
    ~CallGuard() { --interp.call_depth_; }
    Interp& interp;
  };
  void exec_body(const Body& body, const Ref<Scope>& scope, std::string& out);
  Value eval(const Expr& e, const Ref<Scope>& scope);
  /// Python truthiness of an expression, without copying values it only reads.
  bool truthy(const Expr& e, const Ref<Scope>& scope);
  /// The value of an expression, by reference where it already exists (names,
  /// constants, mapping fields); otherwise evaluated into `tmp`. Use the result
  /// before evaluating anything else.
  const Value& eval_ref(const Expr& e, const Ref<Scope>& scope, Value& tmp);
  void exec_for(const ForStmt& f, const Ref<Scope>& scope, std::string& out, const Value* items, int depth);
  void set_autoescape(bool on) { autoescape_ = on; }
  void check_stack();

  struct BlockRef {
    const BlockStmt* block;
    std::shared_ptr<const Template> tmpl;
  };
  struct Frame {
    std::shared_ptr<const Template> tmpl;  // the template whose body is running (a parent, once extended)
    std::string name;                      // the template that was asked for
    Ref<Scope> root;
    std::unordered_map<std::string, std::vector<BlockRef>> blocks;
    std::shared_ptr<const Template> parent;
  };
  void render_block(const Ref<Frame>& frame, const std::string& name, std::size_t index, const Ref<Scope>& scope,
                    std::string& out);
  /// Sets the template whose blocks `self` names (null: the one being rendered); returns the previous one.
  Ref<Frame> swap_self_frame(Ref<Frame> frame) {
    std::swap(self_frame_, frame);
    return frame;
  }
  /// Renders a template for import and returns its exported names.
  Ref<DictObj> import_module(const std::shared_ptr<const Template>& tmpl, const Ref<Scope>& parent, std::string& text);

 private:
  void exec(const Stmt& s, const Ref<Scope>& scope, std::string& out);
  void assign(const Target& t, const Value& v, Scope& scope);
  void eval_args(const CallArgs& a, const Ref<Scope>& scope, Args& out);
  Value eval_call(const CallExpr& c, const Ref<Scope>& scope);
  Value eval_filter_chain(const Expr& e, const Ref<Scope>& scope, const Value& block_value);
  Value load_template_value(const Value& name_or_list, bool ignore_missing, std::shared_ptr<const Template>& out);
  void print(const Value& v, std::string& out);
  void print_value(const Value& v, std::string& out);
  Ref<Scope> snapshot(const Scope& scope);

  void break_cycles();

  Environment& env_;
  std::vector<WeakRef<HeapObj>> mutated_;
  std::size_t mutated_limit_ = 1024;
  bool autoescape_ = false;
  int call_depth_ = 0;
  [[noreturn]] void budget_spent();
  std::size_t work_ = 0;
  std::size_t output_bytes_ = 0;
  std::uint64_t random_state_ = 0;  // 0 until first used
  const char* stack_base_ = nullptr;
  std::size_t stack_limit_ = 0;
  Ref<Frame> frame_;       // the template being rendered
  Ref<Frame> self_frame_;  // while a macro runs: the template it was defined in, for `self`
  const Value* block_value_ = nullptr;
  Sym loop_sym_;
  Sym super_sym_;
  Sym self_sym_;
  Sym caller_sym_;
  Sym varargs_sym_;
  Sym kwargs_sym_;
};

/// Arithmetic and comparison as the templates see them (shared with filters).
Value binary_op(BinOp op, const Value& a, const Value& b);
bool contains(const Value& container, const Value& item);
bool compare_op(CmpOp op, const Value& left, const Value& right);
Value slice_value(const Value& v, const Value& start, const Value& stop, const Value& step);
/// Python `%` formatting of a text with one value or a tuple or mapping of values.
/// With `escape` the text is safe text: the values are escaped for HTML as they go in.
std::string percent_format(std::string_view fmt, const Value& args, bool escape = false);
/// Python `str.format`.
std::string str_format(Interp& interp, std::string_view fmt, const Args& args);

}  // namespace jinja
