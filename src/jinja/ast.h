/*
 * Defines the syntax tree of a template as two families of nodes, expressions and statements. Each
 * node carries a kind tag that tells code holding a base pointer which struct it has. Parents own
 * their children through unique_ptr, so freeing the root frees the tree and a node cannot be
 * copied. Names stored as Sym are borrowed from the Environment that interned them, so a tree must
 * not outlive it.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jinja/value.h"

namespace jinja {

/// Interned name: equal names share one pointer within an Environment.
using Sym = const std::string*;

// Only references to Interp appear here, so a forward declaration is enough and the tree does not
// depend on the renderer.
class Interp;
using FilterFn = Value (*)(Interp&, const Value&, Args&);
using TestFn = bool (*)(Interp&, const Value&, Args&);

// The kind, not the struct, is the full identity of a node: SeqExpr and UnaryExpr each serve
// several kinds.
enum class ExprKind : std::uint8_t {
  Const,
  Name,
  List,
  Tuple,
  Dict,
  GetAttr,
  GetItem,
  Slice,
  Call,
  Filter,
  Test,
  Neg,
  Pos,
  Not,
  Binary,
  And,
  Or,
  Concat,
  Compare,
  Cond,
  BlockValue,
};

// The virtual destructor is required because nodes are destroyed through ExprPtr. Before a cast to
// a derived struct, the kind must be checked.
struct Expr {
  Expr(ExprKind k, int l) : kind(k), line(l) {}
  virtual ~Expr() = default;
  ExprKind kind;
  int line;
};
using ExprPtr = std::unique_ptr<Expr>;

struct ConstExpr final : Expr {
  ConstExpr(Value v, int l) : Expr(ExprKind::Const, l), value(std::move(v)) {}
  Value value;
};

// Scope::find compares names by address, so the name must come from the same Environment as the
// scope's names.
struct NameExpr final : Expr {
  NameExpr(Sym s, int l) : Expr(ExprKind::Name, l), name(s) {}
  Sym name;
};

/// List, Tuple, Concat, And, Or use `items` (And/Or/Binary: two items).
struct SeqExpr final : Expr {
  SeqExpr(ExprKind k, int l) : Expr(k, l) {}
  std::vector<ExprPtr> items;
};

// Key and value expressions in a vector, which keeps their order and any repeated keys.
struct DictExpr final : Expr {
  explicit DictExpr(int l) : Expr(ExprKind::Dict, l) {}
  std::vector<std::pair<ExprPtr, ExprPtr>> items;
};

// The constructor leaves the hash at 0, so whoever builds the node has to store the key hash
// separately.
struct GetAttrExpr final : Expr {
  GetAttrExpr(ExprPtr o, std::string n, int l) : Expr(ExprKind::GetAttr, l), obj(std::move(o)), name(std::move(n)) {}
  ExprPtr obj;
  std::string name;
  std::size_t hash = 0;      // DictObj::key_hash(name)
  bool maybe_method = true;  // some text, list or mapping has a method of this name
};

struct GetItemExpr final : Expr {
  GetItemExpr(ExprPtr o, ExprPtr k, int l) : Expr(ExprKind::GetItem, l), obj(std::move(o)), key(std::move(k)) {}
  ExprPtr obj;
  ExprPtr key;
};

// Parts start as null, which lets an omitted bound be told from a written one.
struct SliceExpr final : Expr {
  explicit SliceExpr(int l) : Expr(ExprKind::Slice, l) {}
  ExprPtr obj, start, stop, step;
};

// Shared by calls, filters and tests. The dynamic parts are null unless set.
struct CallArgs {
  std::vector<ExprPtr> pos;
  std::vector<std::pair<std::string, ExprPtr>> kw;
  ExprPtr dyn_args;
  ExprPtr dyn_kwargs;
};

struct CallExpr final : Expr {
  explicit CallExpr(int l) : Expr(ExprKind::Call, l) {}
  ExprPtr fn;
  CallArgs args;
};

// Chains nest through the input: in `x | a | b` the outer node is b and its input is the node of
// a.
struct FilterExpr final : Expr {
  explicit FilterExpr(int l) : Expr(ExprKind::Filter, l) {}
  ExprPtr input;
  std::string name;
  FilterFn fn = nullptr;  // null for an unknown name inside `if`: an error only when evaluated
  CallArgs args;
};

struct TestExpr final : Expr {
  explicit TestExpr(int l) : Expr(ExprKind::Test, l) {}
  ExprPtr input;
  std::string name;
  TestFn fn = nullptr;  // null for an unknown name inside `if`: an error only when evaluated
  CallArgs args;
  bool negated = false;
};

enum class BinOp : std::uint8_t { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };
enum class CmpOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge, In, NotIn };

// One struct for the one-operand kinds; the kind passed in tells Neg, Pos and Not apart.
struct UnaryExpr final : Expr {
  UnaryExpr(ExprKind k, ExprPtr e, int l) : Expr(k, l), operand(std::move(e)) {}
  ExprPtr operand;
};

struct BinaryExpr final : Expr {
  BinaryExpr(BinOp o, ExprPtr a, ExprPtr b, int l)
      : Expr(ExprKind::Binary, l), op(o), left(std::move(a)), right(std::move(b)) {}
  BinOp op;
  ExprPtr left, right;
};

// Holds a whole chain in one node: `a < b <= c` has first a and ops (Lt, b), (Le, c), so b is
// stored once.
struct CompareExpr final : Expr {
  explicit CompareExpr(int l) : Expr(ExprKind::Compare, l) {}
  ExprPtr first;
  std::vector<std::pair<CmpOp, ExprPtr>> ops;
};

struct CondExpr final : Expr {
  explicit CondExpr(int l) : Expr(ExprKind::Cond, l) {}
  ExprPtr test, then, otherwise;  // otherwise may be null (undefined)
};

// ---- statements ----

enum class StmtKind : std::uint8_t {
  Data,
  Print,
  If,
  For,
  Set,
  SetBlock,
  With,
  Macro,
  CallBlock,
  FilterBlock,
  Include,
  Import,
  FromImport,
  Extends,
  Block,
};

struct Stmt {
  Stmt(StmtKind k, int l) : kind(k), line(l) {}
  virtual ~Stmt() = default;
  StmtKind kind;
  int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

/// Assignment target: a name, a tuple of targets, or `namespace.attr`.
struct Target {
  // Targets nest: `a, (b, c)` is a Tuple whose items are the Name a and another Tuple. For NsAttr,
  // the name is the namespace variable and attr the part after the dot.
  enum class Kind : std::uint8_t { Name, Tuple, NsAttr } kind = Kind::Name;
  Sym name = nullptr;
  std::string attr;
  std::vector<Target> items;
};

struct DataStmt final : Stmt {
  DataStmt(std::string t, int l) : Stmt(StmtKind::Data, l), text(std::move(t)) {}
  std::string text;
};

struct PrintStmt final : Stmt {
  PrintStmt(ExprPtr e, int l) : Stmt(StmtKind::Print, l), expr(std::move(e)) {}
  ExprPtr expr;
};

// Conditions with their bodies, in source order; the else body is empty when there is none.
struct IfStmt final : Stmt {
  explicit IfStmt(int l) : Stmt(StmtKind::If, l) {}
  std::vector<std::pair<ExprPtr, Body>> branches;
  Body otherwise;
};

struct ForStmt final : Stmt {
  explicit ForStmt(int l) : Stmt(StmtKind::For, l) {}
  Target target;
  ExprPtr iter;
  ExprPtr filter;
  Body body;
  Body otherwise;
  bool recursive = false;
};

struct SetStmt final : Stmt {
  explicit SetStmt(int l) : Stmt(StmtKind::Set, l) {}
  Target target;
  ExprPtr value;
};

struct SetBlockStmt final : Stmt {
  explicit SetBlockStmt(int l) : Stmt(StmtKind::SetBlock, l) {}
  Target target;
  ExprPtr filter;  // chain ending in a BlockValue, or null
  Body body;
};

// Parallel vectors: targets[i] belongs to values[i], so both must have the same length.
struct WithStmt final : Stmt {
  explicit WithStmt(int l) : Stmt(StmtKind::With, l) {}
  std::vector<Target> targets;
  std::vector<ExprPtr> values;
  Body body;
};

struct MacroStmt final : Stmt {
  explicit MacroStmt(int l) : Stmt(StmtKind::Macro, l) {}
  std::string name;
  Sym sym = nullptr;
  std::vector<Sym> params;
  // With three params and one default, the default belongs to params[2]: a param's default index
  // is its own index minus (params.size() - defaults.size()).
  std::vector<ExprPtr> defaults;  // for the last defaults.size() params
  Body body;
  bool catch_varargs = false;
  bool catch_kwargs = false;
  bool uses_caller = false;
};

struct CallBlockStmt final : Stmt {
  explicit CallBlockStmt(int l) : Stmt(StmtKind::CallBlock, l) {}
  ExprPtr call;                       // a CallExpr
  std::unique_ptr<MacroStmt> caller;  // the body as the `caller` macro
};

struct FilterBlockStmt final : Stmt {
  explicit FilterBlockStmt(int l) : Stmt(StmtKind::FilterBlock, l) {}
  ExprPtr filter;  // chain ending in a BlockValue
  Body body;
};

struct IncludeStmt final : Stmt {
  explicit IncludeStmt(int l) : Stmt(StmtKind::Include, l) {}
  ExprPtr tmpl;
  bool ignore_missing = false;
  bool with_context = true;
};

struct ImportStmt final : Stmt {
  explicit ImportStmt(int l) : Stmt(StmtKind::Import, l) {}
  ExprPtr tmpl;
  Sym target = nullptr;
  bool with_context = false;
};

struct FromImportStmt final : Stmt {
  explicit FromImportStmt(int l) : Stmt(StmtKind::FromImport, l) {}
  ExprPtr tmpl;
  // The name inside the imported template, then the interned name it is bound to here.
  std::vector<std::pair<std::string, Sym>> names;
  bool with_context = false;
};

struct ExtendsStmt final : Stmt {
  ExtendsStmt(ExprPtr t, int l) : Stmt(StmtKind::Extends, l), tmpl(std::move(t)) {}
  ExprPtr tmpl;
};

// Template::blocks points at these nodes without owning them. They live on the heap behind
// StmtPtr, so moving a Body does not invalidate those pointers.
struct BlockStmt final : Stmt {
  explicit BlockStmt(int l) : Stmt(StmtKind::Block, l) {}
  std::string name;
  Body body;
  bool scoped = false;
  bool required = false;
};

}  // namespace jinja
