/*
 * Turns template source into a tree of statements and expressions by recursive descent over the
 * token list from tokenize. `subparse` collects statements until an end tag, and parse_statement
 * picks a function by tag name, which may call `subparse` again for its body. Expressions go
 * through one function per precedence level, from the inline `if` down to names and literals. The
 * functions share a cursor into the tokens, a depth count, the names used in open macros and the
 * unknown filters and tests found so far. A syntax error throws at once; unknown names wait until
 * the end.
 */
#include <set>

#include "jinja/builtins.h"
#include "jinja/environment.h"
#include "jinja/errors.h"
#include "jinja/lexer.h"

namespace jinja {
namespace {

// Bounds the recursion so that deep nesting gives a syntax error before it can exhaust the stack.
// It counts guarded calls, not brackets: a parenthesis costs two, one in parse_expression and one
// in parse_unary. A print statement at the top level takes 48 nested parentheses, reaching 1 + 2 *
// 49 = 99; one more reaches 101 and fails.
constexpr int kMaxParseDepth = 100;

// Meant for a single run: the cursor, depth and collected names are not reset. The token list must
// not be empty and has to end with Eof, because the cursor stops on the last token and the loops
// rely on meeting Eof there.
class Parser {
 public:
  Parser(Environment& env, std::vector<Token> tokens, const std::string& name)
      : env_(env), toks_(std::move(tokens)), name_(name) {}

  std::shared_ptr<Template> run() {
    // Created before parsing starts, since parse_block registers blocks in it on the way.
    tmpl_ = std::make_shared<Template>();
    tmpl_->name = name_;
    tmpl_->autoescape = env_.autoescape_for(name_);
    tmpl_->body = subparse({});
    if (cur().type != Tok::Eof) fail("unexpected tag");
    // Unknown names are reported once the whole template has parsed, so that
    // a syntax error further down is the one reported.
    if (!unknown_.empty()) fail_at(unknown_.front().message, unknown_.front().line);
    return tmpl_;
  }

 private:
  /// Whether an unknown filter or test name is an error only when it runs:
  /// inside an `if` statement (its conditions and bodies), but not in the
  /// bodies of loops, macros, call, filter, set and with blocks, nor in blocks.
  struct SoftScope {
    // Keeps the value found on entry, so scopes nest: the body of a loop inside an `if` is strict,
    // and what follows its end tag is lenient again.
    SoftScope(Parser& p, bool soft) : parser(p), saved(p.soft_) { parser.soft_ = soft; }
    ~SoftScope() { parser.soft_ = saved; }
    Parser& parser;
    bool saved;
  };

  // The line is stored with the message because the cursor has moved on by the time the record is
  // reported.
  struct UnknownName {
    std::string message;
    int line;
  };

  /// Records a filter or test that is not defined. Outside a soft context it
  /// fails the parse, unless a conditional expression around it turns out to
  /// hold it (`parse_expression` drops such records).
  void note_unknown(const char* what, const std::string& name, int line) {
    if (soft_) return;
    unknown_.push_back({std::string("No ") + what + " named '" + name + "'.", line});
  }

  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      // Counts each guarded call that is still open. When the limit is passed the exception
      // abandons the whole parse, so it does not matter that this constructor's increment is then
      // never undone.
      if (++parser.depth_ > kMaxParseDepth) parser.fail("template nesting too deep");
    }
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // The token list is not changed during parsing, so references from here stay valid after next()
  // moves the cursor; several functions below hold one across that step.
  const Token& cur() const { return toks_[pos_]; }
  // Looking past the end gives the last token, so callers can test what follows without a bounds
  // check.
  const Token& peek(std::size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
  void next() {
    // Stays on the last token, so skipping once too often at the end still leaves Eof as the
    // current token.
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  [[noreturn]] void fail(const std::string& msg) { throw TemplateSyntaxError(msg, name_, cur().line); }
  [[noreturn]] void fail_at(const std::string& msg, int line) { throw TemplateSyntaxError(msg, name_, line); }

  // The wording for "got" in error messages. Names and operators show their own text; other tokens
  // show what they stand for.
  static std::string describe(const Token& t) {
    switch (t.type) {
      case Tok::Eof:
        return "end of template";
      case Tok::VarEnd:
        return "end of print statement";
      case Tok::BlockEnd:
        return "end of statement block";
      case Tok::Name:
      case Tok::Op:
        return t.value;
      case Tok::String:
        return "string";
      case Tok::Integer:
        return "integer";
      case Tok::Float:
        return "float";
      default:
        return "template data";
    }
  }

  // Compares type as well as text, so the string literal "+" is not taken for the operator.
  bool is_op(const char* op) const { return cur().type == Tok::Op && cur().value == op; }
  bool is_name(const char* n) const { return cur().type == Tok::Name && cur().value == n; }
  bool skip_op(const char* op) {
    if (!is_op(op)) return false;
    next();
    return true;
  }
  bool skip_name(const char* n) {
    if (!is_name(n)) return false;
    next();
    return true;
  }
  void expect_op(const char* op) {
    if (!is_op(op)) fail(std::string("expected token '") + op + "', got '" + describe(cur()) + "'");
    next();
  }
  std::string expect_name() {
    if (cur().type != Tok::Name) fail("expected token 'name', got '" + describe(cur()) + "'");
    std::string v = cur().value;
    next();
    return v;
  }
  void expect_block_end() {
    if (cur().type != Tok::BlockEnd) fail("expected token 'end of statement block', got '" + describe(cur()) + "'");
    next();
  }

  // ---- statements ----

  Body subparse(const std::set<std::string>& end_tokens) {
    // Two ways out: at Eof when no end tag is wanted, or on one of `end_tokens`. In the second
    // case the opening of the tag has been consumed and its name is the current token, so the
    // caller can see which tag ended the body and must step over it.
    DepthGuard guard(*this);
    Body body;
    for (;;) {
      const Token& t = cur();
      if (t.type == Tok::Eof) {
        // Reaching the end with an open tag is an error that lists the tags that would have closed
        // it; the std::set puts them in alphabetical order.
        if (!end_tokens.empty()) {
          std::string expected;
          for (const auto& e : end_tokens) expected += (expected.empty() ? "'" : " or '") + e + "'";
          fail("Unexpected end of template. Jinja was looking for the following tags: " + expected + ".");
        }
        return body;
      }
      if (t.type == Tok::Data) {
        body.push_back(std::make_unique<DataStmt>(t.value, t.line));
        next();
      } else if (t.type == Tok::VarBegin) {
        int line = t.line;
        next();
        ExprPtr e = parse_tuple(true, false, {});
        if (cur().type != Tok::VarEnd) fail("expected token 'end of print statement', got '" + describe(cur()) + "'");
        next();
        body.push_back(std::make_unique<PrintStmt>(std::move(e), line));
      } else if (t.type == Tok::BlockBegin) {
        next();
        // Tested before parse_statement, which knows no end tags and would report `endif` or
        // `else` as an unknown tag.
        if (cur().type == Tok::Name && end_tokens.count(cur().value)) return body;
        body.push_back(parse_statement(end_tokens));
        // Closes the tag for every statement, so the parse functions stop right before their last
        // block end and must not consume it.
        expect_block_end();
      } else {
        fail("unexpected '" + describe(t) + "'");
      }
    }
  }

  // Picks the parse function with the cursor still on the tag name, so each of them steps over the
  // name itself. `end_tokens` serves the error message alone: an `endfor` inside an open `if` is
  // reported together with the tags that were expected.
  StmtPtr parse_statement(const std::set<std::string>& end_tokens) {
    if (cur().type != Tok::Name) fail("tag name expected");
    std::string tag = cur().value;
    int line = cur().line;
    if (tag == "if") return parse_if();
    if (tag == "for") return parse_for();
    if (tag == "set") return parse_set();
    if (tag == "with") return parse_with();
    if (tag == "macro") return parse_macro();
    if (tag == "call") return parse_call_block();
    if (tag == "filter") return parse_filter_block();
    if (tag == "include") return parse_include();
    if (tag == "import") return parse_import();
    if (tag == "from") return parse_from();
    if (tag == "extends") {
      next();
      return std::make_unique<ExtendsStmt>(parse_expression(true), line);
    }
    if (tag == "block") return parse_block();
    std::string msg = "Encountered unknown tag '" + tag + "'.";
    if (!end_tokens.empty()) {
      std::string expected;
      for (const auto& e : end_tokens) expected += (expected.empty() ? "'" : " or '") + e + "'";
      msg += " Jinja was looking for the following tags: " + expected + ".";
    }
    fail_at(msg, line);
  }

  std::unique_ptr<IfStmt> parse_if() {
    auto node = std::make_unique<IfStmt>(cur().line);
    // Placed before the first condition, so that conditions and bodies alike may name filters that
    // do not exist until they run.
    SoftScope soft(*this, true);
    next();
    for (;;) {
      // The last argument turns off the inline `if` at the top level of the condition. Commas are
      // still allowed and make a tuple.
      ExprPtr cond = parse_tuple(false, false, {}, true);
      expect_block_end();
      Body body = subparse({"elif", "else", "endif"});
      node->branches.emplace_back(std::move(cond), std::move(body));
      if (skip_name("elif")) continue;
      if (skip_name("else")) {
        expect_block_end();
        // After `else` only `endif` ends the body, so a later `elif` is reported as an unknown
        // tag.
        node->otherwise = subparse({"endif"});
      }
      next();  // endif
      return node;
    }
  }

  std::unique_ptr<ForStmt> parse_for() {
    auto node = std::make_unique<ForStmt>(cur().line);
    next();
    // Passing `in` as an end word lets a target list finish with a comma, as in `for a, in rows`,
    // which unpacks one-item rows.
    node->target = parse_assign_target(false, {"in"});
    if (!skip_name("in")) fail("expected token 'in', got '" + describe(cur()) + "'");
    // No inline `if` here, because an `if` after the iterable is the loop's filter. `recursive` is
    // an end word so that it is not read as another item after a trailing comma.
    node->iter = parse_tuple(false, false, {"recursive"}, true);
    // Begins after the iterable, which is thus judged by the surroundings of the loop, while the
    // filter and both bodies are strict.
    SoftScope hard(*this, false);
    if (skip_name("if")) node->filter = parse_expression(true);
    node->recursive = skip_name("recursive");
    expect_block_end();
    node->body = subparse({"endfor", "else"});
    if (skip_name("else")) {
      expect_block_end();
      node->otherwise = subparse({"endfor"});
    }
    next();
    return node;
  }

  StmtPtr parse_set() {
    int line = cur().line;
    next();
    Target target = parse_assign_target(true, {});
    // An equals sign makes this a plain assignment. Without one the statement has a body up to
    // `endset`, whose output becomes the value.
    if (skip_op("=")) {
      auto node = std::make_unique<SetStmt>(line);
      node->target = std::move(target);
      node->value = parse_tuple(false, false, {});
      return node;
    }
    auto node = std::make_unique<SetBlockStmt>(line);
    node->target = std::move(target);
    SoftScope hard(*this, false);
    if (is_op("|")) {
      // Stands for the text of the body, which exists only at run time, as the innermost input of
      // the filter chain: `set x | trim | upper` becomes upper(trim(body)).
      ExprPtr base = std::make_unique<Expr>(ExprKind::BlockValue, line);
      node->filter = parse_filter(std::move(base), false);
    }
    expect_block_end();
    node->body = subparse({"endset"});
    next();
    return node;
  }

  std::unique_ptr<WithStmt> parse_with() {
    auto node = std::make_unique<WithStmt>(cur().line);
    next();
    // Reads `target = value` pairs until the tag ends, keeping targets[i] and values[i] together.
    // No pairs at all is accepted, but a trailing comma is not, as it has to be followed by a
    // target.
    while (cur().type != Tok::BlockEnd) {
      if (!node->targets.empty()) expect_op(",");
      node->targets.push_back(parse_assign_target(false, {}));
      expect_op("=");
      node->values.push_back(parse_expression(true));
    }
    expect_block_end();
    // The values above are judged by the surroundings; from here on the body is strict.
    SoftScope hard(*this, false);
    node->body = subparse({"endwith"});
    next();
    return node;
  }

  // Defaults are stored without their parameter's index and belong to the last parameters, which
  // the check on order guarantees. For (a, b=1, c=2) there are three parameters and two defaults,
  // so defaults[0] goes with params[1].
  void parse_signature(MacroStmt& m) {
    expect_op("(");
    while (!is_op(")")) {
      if (!m.params.empty()) expect_op(",");
      // Allows a trailing comma before the closing parenthesis.
      if (is_op(")")) break;
      std::string name = expect_name();
      Sym sym = env_.intern(name);
      if (skip_op("=")) {
        m.defaults.push_back(parse_expression(true));
      } else if (!m.defaults.empty()) {
        fail("non-default argument follows default argument");
      }
      m.params.push_back(sym);
    }
    next();
  }

  // A macro does not declare these three special names; it takes them if its body mentions them.
  // `names` must therefore be complete, so this runs after the body has been parsed.
  void finish_macro(MacroStmt& m, const std::set<Sym>& names) {
    m.catch_varargs = names.count(env_.intern("varargs")) > 0;
    m.catch_kwargs = names.count(env_.intern("kwargs")) > 0;
    m.uses_caller = names.count(env_.intern("caller")) > 0;
  }

  std::unique_ptr<MacroStmt> parse_macro() {
    auto node = std::make_unique<MacroStmt>(cur().line);
    SoftScope hard(*this, false);
    next();
    node->name = expect_name();
    node->sym = env_.intern(node->name);
    parse_signature(*node);
    expect_block_end();
    // Opened after the signature, so names in default expressions count for the macro around this
    // one and not for this one itself.
    names_.emplace_back();
    node->body = subparse({"endmacro"});
    next();
    finish_macro(*node, names_.back());
    merge_names();
    return node;
  }

  // Closes the innermost name set and adds it to the one around it. An outer macro thus also
  // counts names used in macros and call blocks inside it: `caller` in the body of a nested call
  // block sets uses_caller on both. The set is moved out first because pop_back destroys it.
  void merge_names() {
    std::set<Sym> inner = std::move(names_.back());
    names_.pop_back();
    if (!names_.empty()) names_.back().insert(inner.begin(), inner.end());
  }

  std::unique_ptr<CallBlockStmt> parse_call_block() {
    auto node = std::make_unique<CallBlockStmt>(cur().line);
    next();
    // The body of the block is kept as a macro named `caller`, with its own optional parameters,
    // as in `call(item) show(rows)`.
    node->caller = std::make_unique<MacroStmt>(node->line);
    node->caller->name = "caller";
    node->caller->sym = env_.intern("caller");
    if (is_op("(")) {
      SoftScope hard(*this, false);
      parse_signature(*node->caller);
    }
    node->call = parse_expression(true);
    // The outermost node has to be the call itself, so `show()|upper` is refused here because its
    // outermost node is a filter.
    if (node->call->kind != ExprKind::Call) fail_at("expected call", node->line);
    expect_block_end();
    SoftScope hard(*this, false);
    names_.emplace_back();
    node->caller->body = subparse({"endcall"});
    next();
    finish_macro(*node->caller, names_.back());
    merge_names();
    return node;
  }

  std::unique_ptr<FilterBlockStmt> parse_filter_block() {
    auto node = std::make_unique<FilterBlockStmt>(cur().line);
    SoftScope hard(*this, false);
    next();
    ExprPtr base = std::make_unique<Expr>(ExprKind::BlockValue, node->line);
    // True because the first filter name follows the tag directly, with no "|" before it. Further
    // filters in the chain do need one.
    node->filter = parse_filter(std::move(base), true);
    expect_block_end();
    node->body = subparse({"endfilter"});
    next();
    return node;
  }

  void parse_context(bool& with_context) {
    // Both words are needed before anything is consumed. Otherwise the cursor stays put and the
    // flag keeps the default of its statement type.
    if ((is_name("with") || is_name("without")) && peek().type == Tok::Name && peek().value == "context") {
      with_context = cur().value == "with";
      next();
      next();
    }
  }

  std::unique_ptr<IncludeStmt> parse_include() {
    auto node = std::make_unique<IncludeStmt>(cur().line);
    next();
    node->tmpl = parse_expression(true);
    if (is_name("ignore") && peek().type == Tok::Name && peek().value == "missing") {
      node->ignore_missing = true;
      next();
      next();
    }
    parse_context(node->with_context);
    return node;
  }

  std::unique_ptr<ImportStmt> parse_import() {
    auto node = std::make_unique<ImportStmt>(cur().line);
    next();
    node->tmpl = parse_expression(true);
    if (!skip_name("as")) fail("expected token 'as', got '" + describe(cur()) + "'");
    node->target = env_.intern(expect_name());
    parse_context(node->with_context);
    return node;
  }

  std::unique_ptr<FromImportStmt> parse_from() {
    auto node = std::make_unique<FromImportStmt>(cur().line);
    next();
    node->tmpl = parse_expression(true);
    if (!skip_name("import")) fail("expected token 'import', got '" + describe(cur()) + "'");
    for (;;) {
      if (!node->names.empty()) {
        if (!skip_op(",")) break;
      }
      // Lets the list end in a comma before `with context`, where `with` would otherwise be read
      // as the next name to import.
      if ((is_name("with") || is_name("without")) && peek().type == Tok::Name && peek().value == "context") break;
      if (cur().type != Tok::Name) {
        if (node->names.empty()) fail("expected token 'name', got '" + describe(cur()) + "'");
        break;
      }
      std::string name = expect_name();
      // The test is on the imported name; an alias given after `as` may start with an underline.
      if (name[0] == '_') fail("names starting with an underline can not be imported");
      Sym alias = env_.intern(name);
      if (skip_name("as")) alias = env_.intern(expect_name());
      // The name is kept as text for the lookup in the other template, and the alias as a symbol
      // for the scope it is stored in. Without `as` both come from the same word.
      node->names.emplace_back(name, alias);
    }
    parse_context(node->with_context);
    return node;
  }

  std::unique_ptr<BlockStmt> parse_block() {
    auto node = std::make_unique<BlockStmt>(cur().line);
    next();
    node->name = expect_name();
    if (skip_name("scoped")) node->scoped = true;
    if (skip_name("required")) node->required = true;
    if (cur().type == Tok::Op && cur().value == "-") fail("Block names in Jinja have to be valid Python identifiers");
    expect_block_end();
    SoftScope hard(*this, false);
    node->body = subparse({"endblock"});
    next();
    // The name after `endblock` is optional, but if present it must repeat the block's own.
    if (cur().type == Tok::Name) {
      if (cur().value != node->name) fail("mismatching block name");
      next();
    }
    // Tested after the body, so when a block contains another of the same name, the inner one is
    // already registered and the error carries the outer one's line.
    if (tmpl_->blocks.count(node->name)) fail_at("block '" + node->name + "' defined twice", node->line);
    // A plain pointer to a node owned by the statement tree. It stays good when the unique_ptr is
    // moved into the body, since the node itself does not move, but only for as long as the tree
    // keeps the node.
    tmpl_->blocks[node->name] = node.get();
    return node;
  }

  Target parse_assign_target(bool with_namespace, const std::set<std::string>& extra_end) {
    // Only `set` asks for this form, `ns.attr`. It takes a single dot and cannot be part of a
    // tuple of targets.
    if (with_namespace && cur().type == Tok::Name && peek().type == Tok::Op && peek().value == ".") {
      Target t;
      t.kind = Target::Kind::NsAttr;
      t.name = env_.intern(expect_name());
      next();
      t.attr = expect_name();
      return t;
    }
    return parse_target_tuple(extra_end, false);
  }

  Target parse_target_primary() {
    if (skip_op("(")) {
      Target t = parse_target_tuple({}, true);
      expect_op(")");
      return t;
    }
    if (cur().type != Tok::Name) fail("can't assign to '" + describe(cur()) + "'");
    std::string n = cur().value;
    // These words come from the lexer as ordinary names, so they have to be refused here;
    // parse_primary would read them as constants and the variable could never be seen.
    if (n == "true" || n == "false" || n == "none" || n == "True" || n == "False" || n == "None")
      fail("can't assign to literal");
    next();
    Target t;
    t.name = env_.intern(n);
    return t;
  }

  // The comma makes the tuple: `a` gives the plain target and `a,` a tuple of one. An empty target
  // is accepted only inside parentheses.
  Target parse_target_tuple(const std::set<std::string>& extra_end, bool parens) {
    DepthGuard guard(*this);
    std::vector<Target> items;
    bool is_tuple = false;
    for (;;) {
      if (!items.empty()) expect_op(",");
      if (tuple_end(extra_end)) break;
      items.push_back(parse_target_primary());
      if (is_op(","))
        is_tuple = true;
      else
        break;
    }
    if (!is_tuple) {
      if (!items.empty()) return std::move(items[0]);
      if (!parens) fail("can't assign to empty tuple");
    }
    Target t;
    t.kind = Target::Kind::Tuple;
    t.items = std::move(items);
    return t;
  }

  // ---- expressions ----

  bool tuple_end(const std::set<std::string>& extra_end) const {
    // Tells where a comma-separated list may stop, which is what makes trailing commas work: after
    // a comma, one of these tokens ends the list instead of starting an item.
    const Token& t = cur();
    if (t.type == Tok::VarEnd || t.type == Tok::BlockEnd || t.type == Tok::Eof) return true;
    if (t.type == Tok::Op && t.value == ")") return true;
    if (t.type == Tok::Name && extra_end.count(t.value)) return true;
    return false;
  }

  // Parses one expression or a tuple without brackets. `x` comes back as it is, `x,` as a tuple of
  // one, and nothing at all is a tuple only with `explicit_parens`, as in `()`. The inline `if` is
  // off just when `with_condexpr` is false and `no_condexpr` is true; either of the other settings
  // leaves it on.
  ExprPtr parse_tuple(bool with_condexpr, bool explicit_parens, const std::set<std::string>& extra_end,
                      bool no_condexpr = false) {
    int line = cur().line;
    std::vector<ExprPtr> args;
    bool is_tuple = false;
    for (;;) {
      if (!args.empty()) expect_op(",");
      if (tuple_end(extra_end)) break;
      args.push_back(parse_expression(with_condexpr || !no_condexpr));
      if (is_op(","))
        is_tuple = true;
      else
        break;
    }
    if (!is_tuple) {
      if (!args.empty()) return std::move(args[0]);
      if (!explicit_parens) fail("Expected an expression, got '" + describe(cur()) + "'");
    }
    auto node = std::make_unique<SeqExpr>(ExprKind::Tuple, line);
    node->items = std::move(args);
    return node;
  }

  ExprPtr parse_expression(bool with_condexpr) {
    DepthGuard guard(*this);
    if (!with_condexpr) return parse_or();
    // Remembers how many unknown names were recorded before this expression, since only when an
    // `if` follows does it turn out that its first part was conditional.
    const std::size_t unknown_before = unknown_.size();
    ExprPtr expr1 = parse_or();
    while (is_name("if")) {
      // Every part of a conditional expression checks its names when it runs.
      SoftScope soft(*this, true);
      // Drops the names recorded in the part already parsed. In `x|foo if flag else y` with no
      // filter `foo`, the record made while reading `x|foo` disappears here, whereas those from
      // before the expression stay.
      unknown_.resize(unknown_before);
      int line = cur().line;
      next();
      ExprPtr test = parse_or();
      ExprPtr otherwise;
      // The recursion groups chains to the right: `a if b else c if d else e` has `c if d else e`
      // as its alternative. Without `else` the pointer stays null.
      if (skip_name("else")) otherwise = parse_expression(true);
      auto node = std::make_unique<CondExpr>(line);
      node->test = std::move(test);
      node->then = std::move(expr1);
      node->otherwise = std::move(otherwise);
      expr1 = std::move(node);
    }
    return expr1;
  }

  ExprPtr binary_seq(ExprKind k, ExprPtr a, ExprPtr b, int line) {
    auto node = std::make_unique<SeqExpr>(k, line);
    node->items.push_back(std::move(a));
    node->items.push_back(std::move(b));
    return node;
  }

  ExprPtr parse_or() {
    ExprPtr left = parse_and();
    // Loops like this one group to the left: `a or b or c` becomes (a or b) or c. Each operand is
    // read by the next tighter level, which is what gives `and` precedence over `or`.
    while (is_name("or")) {
      int line = cur().line;
      next();
      left = binary_seq(ExprKind::Or, std::move(left), parse_and(), line);
    }
    return left;
  }

  ExprPtr parse_and() {
    ExprPtr left = parse_not();
    while (is_name("and")) {
      int line = cur().line;
      next();
      left = binary_seq(ExprKind::And, std::move(left), parse_not(), line);
    }
    return left;
  }

  ExprPtr parse_not() {
    if (is_name("not")) {
      // A run of `not` words recurses here without passing through parse_expression, so it needs a
      // guard of its own.
      DepthGuard guard(*this);
      int line = cur().line;
      next();
      return std::make_unique<UnaryExpr>(ExprKind::Not, parse_not(), line);
    }
    return parse_compare();
  }

  ExprPtr parse_compare() {
    int line = cur().line;
    ExprPtr expr = parse_math1();
    // A chain is kept in one node, not nested: `1 < x < 5` has 1 as `first` and the pairs (Lt, x)
    // and (Lt, 5).
    std::vector<std::pair<CmpOp, ExprPtr>> ops;
    for (;;) {
      CmpOp op;
      if (is_op("=="))
        op = CmpOp::Eq;
      else if (is_op("!="))
        op = CmpOp::Ne;
      else if (is_op("<"))
        op = CmpOp::Lt;
      else if (is_op("<="))
        op = CmpOp::Le;
      else if (is_op(">"))
        op = CmpOp::Gt;
      else if (is_op(">="))
        op = CmpOp::Ge;
      else if (is_name("in"))
        op = CmpOp::In;
      else if (is_name("not") && peek().type == Tok::Name && peek().value == "in") {
        // Steps over `not`; the shared next() below then steps over `in`. The lookahead is needed
        // because `not` alone is no comparison.
        next();
        op = CmpOp::NotIn;
      } else {
        break;
      }
      next();
      ops.emplace_back(op, parse_math1());
    }
    if (ops.empty()) return expr;
    auto node = std::make_unique<CompareExpr>(line);
    node->first = std::move(expr);
    node->ops = std::move(ops);
    return node;
  }

  ExprPtr parse_math1() {
    ExprPtr left = parse_concat();
    while (is_op("+") || is_op("-")) {
      BinOp op = is_op("+") ? BinOp::Add : BinOp::Sub;
      int line = cur().line;
      next();
      left = std::make_unique<BinaryExpr>(op, std::move(left), parse_concat(), line);
    }
    return left;
  }

  ExprPtr parse_concat() {
    int line = cur().line;
    ExprPtr first = parse_math2();
    // This level lies between `+` and `*`, so `a + b ~ c` means a + (b ~ c). All the operands of a
    // chain go into one flat node.
    if (!is_op("~")) return first;
    auto node = std::make_unique<SeqExpr>(ExprKind::Concat, line);
    node->items.push_back(std::move(first));
    while (skip_op("~")) node->items.push_back(parse_math2());
    return node;
  }

  ExprPtr parse_math2() {
    ExprPtr left = parse_pow();
    for (;;) {
      BinOp op;
      if (is_op("*"))
        op = BinOp::Mul;
      else if (is_op("/"))
        op = BinOp::Div;
      else if (is_op("//"))
        op = BinOp::FloorDiv;
      else if (is_op("%"))
        op = BinOp::Mod;
      else
        break;
      int line = cur().line;
      next();
      left = std::make_unique<BinaryExpr>(op, std::move(left), parse_pow(), line);
    }
    return left;
  }

  ExprPtr parse_pow() {
    ExprPtr left = parse_unary(true);
    // Groups to the left, so 2 ** 3 ** 2 is (2 ** 3) ** 2, which is 64, where Python gives 512.
    // The operands come from parse_unary, so a sign binds tighter too: -2 ** 2 squares -2 and
    // gives 4.
    while (is_op("**")) {
      int line = cur().line;
      next();
      left = std::make_unique<BinaryExpr>(BinOp::Pow, std::move(left), parse_unary(true), line);
    }
    return left;
  }

  ExprPtr parse_unary(bool with_filter) {
    DepthGuard guard(*this);
    int line = cur().line;
    ExprPtr node;
    if (skip_op("-")) {
      // The operand is read without filters so that they apply to the signed value: `-x|abs` is
      // abs(-x). Subscripts and calls are still taken by the operand, so `-x.y` negates x.y.
      node = std::make_unique<UnaryExpr>(ExprKind::Neg, parse_unary(false), line);
    } else if (skip_op("+")) {
      node = std::make_unique<UnaryExpr>(ExprKind::Pos, parse_unary(false), line);
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filter) node = parse_filter_expr(std::move(node));
    return node;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    int line = t.line;
    switch (t.type) {
      case Tok::Name: {
        const std::string& v = t.value;
        ExprPtr node;
        if (v == "true" || v == "True")
          node = std::make_unique<ConstExpr>(Value::boolean(true), line);
        else if (v == "false" || v == "False")
          node = std::make_unique<ConstExpr>(Value::boolean(false), line);
        else if (v == "none" || v == "None")
          node = std::make_unique<ConstExpr>(Value::none(), line);
        else {
          // Names used inside a macro or call body are noted in the innermost open set, from which
          // finish_macro learns whether `varargs`, `kwargs` or `caller` occur. Outside such bodies
          // there is no set.
          Sym s = env_.intern(v);
          if (!names_.empty()) names_.back().insert(s);
          node = std::make_unique<NameExpr>(s, line);
        }
        next();
        return node;
      }
      case Tok::String: {
        std::string buf;
        // Neighbouring string literals are joined into one constant, so "a" "b" is the same as
        // "ab".
        while (cur().type == Tok::String) {
          buf += cur().value;
          next();
        }
        return std::make_unique<ConstExpr>(Value::string(std::move(buf)), line);
      }
      case Tok::Integer: {
        auto node = std::make_unique<ConstExpr>(Value::integer(t.ival), line);
        next();
        return node;
      }
      case Tok::Float: {
        auto node = std::make_unique<ConstExpr>(Value::real(t.fval), line);
        next();
        return node;
      }
      case Tok::Op:
        if (t.value == "(") {
          next();
          // Parentheses around one expression just return it; a comma inside, or nothing at all,
          // makes a tuple.
          ExprPtr node = parse_tuple(true, true, {});
          expect_op(")");
          return node;
        }
        if (t.value == "[") {
          next();
          auto node = std::make_unique<SeqExpr>(ExprKind::List, line);
          while (!is_op("]")) {
            if (!node->items.empty()) expect_op(",");
            // Tested again after the comma, which allows a trailing one; the mapping literal below
            // does the same.
            if (is_op("]")) break;
            node->items.push_back(parse_expression(true));
          }
          expect_op("]");
          return node;
        }
        if (t.value == "{") {
          next();
          auto node = std::make_unique<DictExpr>(line);
          while (!is_op("}")) {
            if (!node->items.empty()) expect_op(",");
            if (is_op("}")) break;
            ExprPtr key = parse_expression(true);
            expect_op(":");
            ExprPtr value = parse_expression(true);
            node->items.emplace_back(std::move(key), std::move(value));
          }
          expect_op("}");
          return node;
        }
        break;
      default:
        break;
    }
    fail("unexpected '" + describe(t) + "'");
  }

  ExprPtr parse_postfix(ExprPtr node) {
    for (;;) {
      if (is_op(".") || is_op("[")) {
        // Each round wraps the node built so far, so `a.b[0](x)` becomes a call whose function is
        // the item 0 of the attribute b of a.
        node = parse_subscript(std::move(node));
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parse_filter_expr(ExprPtr node) {
    for (;;) {
      if (is_op("|")) {
        node = parse_filter(std::move(node), false);
      } else if (is_name("is")) {
        // Filters and tests can follow one another, each taking the result so far. A parenthesis
        // met in this loop calls that result, because parse_filter and parse_test have already
        // taken the arguments that belong to them.
        node = parse_test(std::move(node));
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parse_subscript(ExprPtr node) {
    int line = cur().line;
    if (skip_op(".")) {
      const Token& a = cur();
      if (a.type == Tok::Name) {
        std::string name = a.value;
        next();
        auto attr = std::make_unique<GetAttrExpr>(std::move(node), std::move(name), line);
        // The name is fixed in the template, so its hash and whether it could be a built-in method
        // are worked out once here and kept in the node.
        attr->hash = DictObj::key_hash(attr->name);
        attr->maybe_method = is_method_name(attr->name);
        return attr;
      }
      // `row.0` is the same as `row[0]`: the number becomes the key of an item access.
      if (a.type != Tok::Integer) fail("expected name or number");
      auto key = std::make_unique<ConstExpr>(Value::integer(a.ival), a.line);
      next();
      return std::make_unique<GetItemExpr>(std::move(node), std::move(key), line);
    }
    next();  // [
    std::vector<ExprPtr> args;
    std::unique_ptr<SliceExpr> slice;
    while (!is_op("]")) {
      // One slice or one or more plain keys may stand in the brackets, not both. For `x[::2]` the
      // loop finds ":" at once and leaves `start` null, sees the second ":" and leaves `stop`
      // null, then reads 2 as `step`.
      if (!args.empty() || slice) expect_op(",");
      ExprPtr first;
      if (!is_op(":")) {
        first = parse_expression(true);
        if (!is_op(":")) {
          args.push_back(std::move(first));
          continue;
        }
      }
      if (slice || !args.empty()) fail("multiple subscripts with slices are not supported");
      next();  // :
      slice = std::make_unique<SliceExpr>(line);
      slice->start = std::move(first);
      if (!is_op(":") && !is_op("]") && !is_op(",")) slice->stop = parse_expression(true);
      if (skip_op(":")) {
        if (!is_op("]") && !is_op(",")) slice->step = parse_expression(true);
      }
    }
    expect_op("]");
    if (slice) {
      if (!args.empty()) fail("multiple subscripts with slices are not supported");
      slice->obj = std::move(node);
      return slice;
    }
    if (args.empty()) fail("expected an expression, got ']'");
    ExprPtr key;
    if (args.size() == 1) {
      key = std::move(args[0]);
    } else {
      // Several keys separated by commas become one tuple key, so `x[1, 2]` looks up (1, 2).
      auto tuple = std::make_unique<SeqExpr>(ExprKind::Tuple, line);
      tuple->items = std::move(args);
      key = std::move(tuple);
    }
    return std::make_unique<GetItemExpr>(std::move(node), std::move(key), line);
  }

  // Arguments must come in the order: positional, then keywords, with at most one `*` and then at
  // most one `**`. Keywords may also follow the `*`, but nothing may follow the `**`. So f(1, k=2,
  // *a, **b) passes and f(k=1, 2) fails, on the line of the opening parenthesis.
  void parse_call_args(CallArgs& out) {
    int line = cur().line;
    expect_op("(");
    bool require_comma = false;
    auto ensure = [&](bool ok) {
      if (!ok) fail_at("invalid syntax for function call expression", line);
    };
    while (!is_op(")")) {
      if (require_comma) {
        expect_op(",");
        if (is_op(")")) break;
      }
      if (skip_op("*")) {
        ensure(!out.dyn_args && !out.dyn_kwargs);
        out.dyn_args = parse_expression(true);
      } else if (skip_op("**")) {
        ensure(!out.dyn_kwargs);
        out.dyn_kwargs = parse_expression(true);
      } else if (cur().type == Tok::Name && peek().type == Tok::Op && peek().value == "=") {
        // The token after the name decides: `k=1` is a keyword, while `k` followed by anything
        // else is the start of a positional expression.
        ensure(!out.dyn_kwargs);
        std::string key = cur().value;
        next();
        next();
        out.kw.emplace_back(std::move(key), parse_expression(true));
      } else {
        ensure(!out.dyn_args && !out.dyn_kwargs && out.kw.empty());
        out.pos.push_back(parse_expression(true));
      }
      require_comma = true;
    }
    next();
  }

  ExprPtr parse_call(ExprPtr node) {
    auto call = std::make_unique<CallExpr>(cur().line);
    call->fn = std::move(node);
    parse_call_args(call->args);
    return call;
  }

  // Wraps the input once per filter, so `x|a|b` becomes b(a(x)). With `start_inline` the first
  // name is read without a "|" before it. Names may have dots, as in `x|a.b`.
  ExprPtr parse_filter(ExprPtr node, bool start_inline) {
    while (is_op("|") || start_inline) {
      if (!start_inline) next();
      start_inline = false;
      int line = cur().line;
      std::string name = expect_name();
      while (skip_op(".")) name += "." + expect_name();
      auto f = std::make_unique<FilterExpr>(line);
      f->input = std::move(node);
      f->name = name;
      f->fn = find_filter(name);
      // The node is built all the same, with a null `fn`, so parsing can go on and either find a
      // later syntax error or learn that the filter is in a conditional part.
      if (!f->fn) note_unknown("filter", name, line);
      if (is_op("(")) parse_call_args(f->args);
      node = std::move(f);
    }
    return node;
  }

  ExprPtr parse_test(ExprPtr node) {
    int line = cur().line;
    next();  // is
    bool negated = skip_name("not");
    std::string name = expect_name();
    while (skip_op(".")) name += "." + expect_name();
    auto t = std::make_unique<TestExpr>(line);
    t->input = std::move(node);
    t->name = name;
    t->negated = negated;
    t->fn = find_test(name);
    if (!t->fn) note_unknown("test", name, line);
    // The rest reads the test's arguments. They may stand in parentheses, or a single one may
    // follow directly, as in `n is divisibleby 3`. The words `else`, `or` and `and` are not taken
    // as that argument, so `x is defined and y` parses as two conditions.
    const Token& c = cur();
    if (is_op("(")) {
      parse_call_args(t->args);
    } else if ((c.type == Tok::Name || c.type == Tok::String || c.type == Tok::Integer || c.type == Tok::Float ||
                is_op("[") || is_op("{")) &&
               !is_name("else") && !is_name("or") && !is_name("and")) {
      if (is_name("is")) fail("You cannot chain multiple tests with is");
      // Reads no operators, so `n is divisibleby 3 + 1` adds 1 to the result of the test; a larger
      // argument needs parentheses.
      ExprPtr arg = parse_postfix(parse_primary());
      t->args.pos.push_back(std::move(arg));
    }
    return t;
  }

  Environment& env_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  // A reference, so the caller's string has to outlive the parser.
  const std::string& name_;
  std::shared_ptr<Template> tmpl_;
  int depth_ = 0;
  // A stack with one set for each macro or call body that is open, the innermost last.
  std::vector<std::set<Sym>> names_;
  bool soft_ = false;
  // In order of appearance, apart from those dropped by parse_expression. Only the first is
  // reported.
  std::vector<UnknownName> unknown_;
};

}  // namespace

// Entry point: splits the source with the environment's whitespace options and parses it in one
// go. Both steps throw TemplateSyntaxError, so a template is returned only if the whole source was
// accepted. `env` is also used to intern names, which ties the symbols in the tree to that
// environment.
std::shared_ptr<Template> parse_template(Environment& env, std::string_view source, const std::string& name) {
  LexerOptions lo;
  lo.trim_blocks = env.options().trim_blocks;
  lo.lstrip_blocks = env.options().lstrip_blocks;
  lo.keep_trailing_newline = env.options().keep_trailing_newline;
  return Parser(env, tokenize(source, name, lo), name).run();
}

}  // namespace jinja
