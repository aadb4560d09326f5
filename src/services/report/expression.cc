// Reading an expression's text into its tree: tokens, precedence, function names and
// argument counts. Field names and types are checked later, against the table.
#include "services/report/expression.h"

#include <algorithm>

#include "common/values.h"
#include "services/report/expression_node.h"

namespace {

std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Plain ranges keep the test independent of the locale, and bytes above 127 fail it whether char
// is signed or not.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Function {
  const char* name;
  Op op;
  size_t least, most;
};

// Names are upper case because the lookup compares exactly; `least` and `most` are both inclusive.
// TRIM and RTRIM share one operation, and the node's text keeps which was written.
constexpr Function functions[] = {
    {"TRIM", Op::trim, 1, 1},   {"RTRIM", Op::trim, 1, 1},    {"LTRIM", Op::ltrim, 1, 1},
    {"UPPER", Op::upper, 1, 1}, {"LOWER", Op::lower, 1, 1},   {"LEFT", Op::left, 2, 2},
    {"RIGHT", Op::right, 2, 2}, {"SUBSTR", Op::substr, 2, 3}, {"LEN", Op::len, 1, 1},
    {"STR", Op::str, 1, 3},     {"VAL", Op::val, 1, 1},       {"IIF", Op::iif, 3, 3},
};

const Function* find_function(std::string_view upper_name) {
  for (const Function& f : functions)
    if (upper_name == f.name) return &f;
  return nullptr;
}

// ----- reading the text

enum class Kind { end, number, string, name, symbol };

struct Token {
  Kind kind = Kind::end;
  std::string text;  // as written; for strings the bytes between the quotes
  char quote = '"';
};

std::string describe(const Token& t) {
  switch (t.kind) {
    case Kind::end:
      return "the end";
    case Kind::string:
      return t.quote + t.text + t.quote;
    case Kind::symbol:
      return "\"" + t.text + "\"";
    default:
      return t.text;
  }
}

// Recursive descent with one token of lookahead: each level parses its operands through the next
// tighter level, and each returns with `token_` on the first token it did not use. A null node
// means failure with `error_` already set, so callers pass the null up without touching the
// message.
class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  NodePtr parse(std::string& error) {
    if (!advance()) return fail(error);
    // Caught here because `primary` would word its message around a previous token, and there is
    // none yet.
    if (token_.kind == Kind::end) {
      error_ = "expected an expression";
      return fail(error);
    }
    NodePtr root = disjunction();
    // A complete expression may be followed by leftovers: "1 2" parses the 1 and then reports
    // "expected an operator, found 2".
    if (root && token_.kind != Kind::end) {
      error_ = "expected an operator, found " + describe(token_);
      root = nullptr;
    }
    return root ? root : fail(error);
  }

 private:
  NodePtr fail(std::string& error) {
    error = error_;
    return nullptr;
  }

  // The next token into token_; false (error_ set) on a character that starts none.
  bool advance() {
    previous_ = token_;
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    token_ = Token{};
    // Running out of text is a success that leaves an end token, and calling again gives the same.
    if (at_ >= s_.size()) return true;
    const char c = s_[at_];
    // A dot starts a number only when a digit follows, which leaves ".AND." to the operator branch
    // below. A second dot ends the number: "1.2.3" reads as 1.2 and then .3, which `parse` rejects
    // for want of an operator.
    if (is_digit(c) || (c == '.' && at_ + 1 < s_.size() && is_digit(s_[at_ + 1]))) {
      const size_t from = at_;
      while (at_ < s_.size() && is_digit(s_[at_])) ++at_;
      if (at_ < s_.size() && s_[at_] == '.') {
        ++at_;
        while (at_ < s_.size() && is_digit(s_[at_])) ++at_;
      }
      token_ = {Kind::number, std::string(s_.substr(from, at_ - from))};
      return true;
    }
    if (c == '"' || c == '\'') {
      // The search is for the same quote that opened the string, so the other kind may stand
      // inside it, as in "it's". An empty string finds its close at `at_ + 1` and gets a text of
      // length 0.
      const size_t close = s_.find(c, at_ + 1);
      if (close == std::string_view::npos) {
        error_ = std::string("expected a closing ") + c;
        return false;
      }
      token_ = {Kind::string, std::string(s_.substr(at_ + 1, close - at_ - 1)), c};
      at_ = close + 1;
      return true;
    }
    if (is_letter(c)) {
      const size_t from = at_;
      while (at_ < s_.size() && (is_letter(s_[at_]) || is_digit(s_[at_]))) ++at_;
      token_ = {Kind::name, std::string(s_.substr(from, at_ - from))};
      return true;
    }
    if (c == '.') {
      size_t end = at_ + 1;
      while (end < s_.size() && is_letter(s_[end])) ++end;
      // Needs at least one letter and a closing dot. A word such as ".XOR." is reported whole as
      // an unknown operator, while a lone dot or an unclosed ".AND" falls through to "unexpected
      // character".
      if (end > at_ + 1 && end < s_.size() && s_[end] == '.') {
        const std::string word = upper_text(s_.substr(at_, end + 1 - at_));
        if (word == ".AND." || word == ".OR." || word == ".NOT.") {
          token_ = {Kind::symbol, word};
          at_ = end + 1;
          return true;
        }
        error_ = "unknown operator " + std::string(s_.substr(at_, end + 1 - at_));
        return false;
      }
    }
    // Tried before the single characters, or "<=" would be read as "<" followed by "=". Near the
    // end of the text `substr` just returns fewer bytes, which match none of these.
    for (const char* two : {"<>", "<=", ">="}) {
      if (s_.substr(at_, 2) == two) {
        token_ = {Kind::symbol, two};
        at_ += 2;
        return true;
      }
    }
    if (std::string_view("+-*/(),=#<>").find(c) != std::string_view::npos) {
      token_ = {Kind::symbol, std::string(1, c)};
      ++at_;
      return true;
    }
    error_ = "unexpected character \"" + std::string(1, c) + "\"";
    return false;
  }

  bool is(std::string_view symbol) const {
    return token_.kind == Kind::symbol && token_.text == symbol;
  }

  // Trees and the parser's own recursion stay shallow enough for any stack: binding and
  // evaluation recurse as deep as the tree.
  static constexpr int deepest = 200;

  // Checks depth here because a chain such as 1+1+1 is built by a loop: it adds a tree level per
  // operator without deepening the parser's recursion, so `nesting_` would not notice it. The
  // depths are read before `args` is moved away.
  NodePtr node(Op op, std::string text, std::vector<NodePtr> args) {
    auto n = std::make_shared<ExpressionNode>();
    n->op = op;
    n->text = std::move(text);
    for (const NodePtr& a : args) n->depth = std::max(n->depth, a->depth + 1);
    n->args = std::move(args);
    if (n->depth > deepest) return too_deep();
    return n;
  }

  NodePtr too_deep() {
    error_ = "the expression is nested too deeply";
    return nullptr;
  }

  // Counts one level of the parser's recursion for as long as it lives.
  struct Nesting {
    // The reference binds to the counter after its increment, and the destructor undoes it on
    // every way out, error returns included.
    explicit Nesting(int& n) : n_(++n) {}
    ~Nesting() { --n_; }
    int& n_;
  };

  // The loops here and in the levels below make operators group to the left: a .OR. b .OR. c
  // becomes (a .OR. b) .OR. c.
  NodePtr disjunction() {
    NodePtr left = conjunction();
    while (left && is(".OR.")) {
      if (!advance()) return nullptr;
      NodePtr right = conjunction();
      if (!right) return nullptr;
      left = node(Op::logical_or, ".OR.", {left, right});
    }
    return left;
  }

  NodePtr conjunction() {
    NodePtr left = negation();
    while (left && is(".AND.")) {
      if (!advance()) return nullptr;
      NodePtr right = negation();
      if (!right) return nullptr;
      left = node(Op::logical_and, ".AND.", {left, right});
    }
    return left;
  }

  // Calls itself for repeated .NOT. and otherwise takes a whole comparison, so .NOT. a = b means
  // .NOT. (a = b). Each parenthesis or function argument passes through here and through `unary`,
  // costing two levels: 99 nested parentheses around a number reach exactly 200 and pass, and one
  // more fails.
  NodePtr negation() {
    Nesting level(nesting_);
    if (nesting_ > deepest) return too_deep();
    if (!is(".NOT.")) return comparison();
    if (!advance()) return nullptr;
    NodePtr operand = negation();
    return operand ? node(Op::logical_not, ".NOT.", {operand}) : nullptr;
  }

  NodePtr comparison() {
    static const std::pair<const char*, Op> relations[] = {
        {"=", Op::equal},       {"<>", Op::not_equal}, {"#", Op::not_equal},     {"<", Op::less},
        {"<=", Op::less_equal}, {">", Op::greater},    {">=", Op::greater_equal}};
    NodePtr left = sum();
    while (left && token_.kind == Kind::symbol) {
      const auto* found = std::find_if(std::begin(relations), std::end(relations),
                                       [&](const auto& r) { return token_.text == r.first; });
      if (found == std::end(relations)) break;
      // Copied before `advance` replaces the token. The node needs the spelling since "#" and "<>"
      // give the same operation; `found` points into a static table and stays valid.
      const std::string spelling = token_.text;
      if (!advance()) return nullptr;
      NodePtr right = sum();
      if (!right) return nullptr;
      left = node(found->second, spelling, {left, right});
    }
    return left;
  }

  NodePtr sum() {
    NodePtr left = product();
    // Subtraction depends on the left grouping: 9-3-2 is built as (9-3)-2, giving 4 rather than 8.
    while (left && (is("+") || is("-"))) {
      const Op op = is("+") ? Op::add : Op::subtract;
      const std::string spelling = token_.text;
      if (!advance()) return nullptr;
      NodePtr right = product();
      if (!right) return nullptr;
      left = node(op, spelling, {left, right});
    }
    return left;
  }

  NodePtr product() {
    NodePtr left = unary();
    while (left && (is("*") || is("/"))) {
      const Op op = is("*") ? Op::multiply : Op::divide;
      const std::string spelling = token_.text;
      if (!advance()) return nullptr;
      NodePtr right = unary();
      if (!right) return nullptr;
      left = node(op, spelling, {left, right});
    }
    return left;
  }

  // Binds tighter than "*" and recurses for repeated signs, so it counts its own nesting. Number
  // tokens never include a sign; it is handled here.
  NodePtr unary() {
    Nesting level(nesting_);
    if (nesting_ > deepest) return too_deep();
    if (is("-") || is("+")) {
      const bool minus = is("-");
      if (!advance()) return nullptr;
      NodePtr operand = unary();
      return operand ? node(Op::negate, minus ? "-" : "+", {operand}) : nullptr;
    }
    return primary();
  }

  NodePtr primary() {
    // A copy, because the `advance` calls below overwrite `token_` while the text is still needed.
    const Token t = token_;
    switch (t.kind) {
      case Kind::end:
        // For "1 +" this gives: expected a value after "+".
        error_ = "expected a value after " + describe(previous_);
        return nullptr;
      case Kind::number: {
        auto n = std::make_shared<ExpressionNode>();
        n->op = Op::number;
        n->text = t.text;
        n->number = val(t.text);
        n->type = ValueType::number;
        return advance() ? n : nullptr;
      }
      case Kind::string: {
        auto n = std::make_shared<ExpressionNode>();
        n->op = Op::text;
        n->text = t.text;
        return advance() ? n : nullptr;
      }
      case Kind::name:
        if (!advance()) return nullptr;
        // Only a following "(" makes a name a function, so a field called LEFT can still be used
        // by itself. Blanks before the parenthesis do not matter, since `advance` skips them.
        if (is("(")) return call(t.text);
        return node(Op::field, upper_text(t.text), {});
      case Kind::symbol:
        if (t.text == "(") {
          if (!advance()) return nullptr;
          NodePtr inner = disjunction();
          if (!inner) return nullptr;
          if (!is(")")) {
            error_ = "expected \")\"";
            return nullptr;
          }
          // Parentheses get no node of their own; the grouping survives in the shape of the tree.
          return advance() ? inner : nullptr;
        }
        break;
    }
    error_ = "expected a value, found " + describe(t);
    return nullptr;
  }

  // At the "(" after a function's name.
  NodePtr call(const std::string& written) {
    const std::string name = upper_text(written);
    const Function* f = find_function(name);
    if (f == nullptr) {
      error_ = "unknown function " + name;
      return nullptr;
    }
    if (!advance()) return nullptr;
    std::vector<NodePtr> args;
    // Empty parentheses skip the loop, leaving the count check below to report them. A trailing
    // comma, as in LEFT(a,), goes back to `disjunction`, which fails on the ")" with "expected a
    // value".
    if (!is(")")) {
      while (true) {
        NodePtr arg = disjunction();
        if (!arg) return nullptr;
        args.push_back(arg);
        if (is(")")) break;
        if (!is(",")) {
          error_ = "expected \",\" or \")\"";
          return nullptr;
        }
        if (!advance()) return nullptr;
      }
    }
    if (!advance()) return nullptr;
    // Counted once the closing parenthesis is read, so a syntax error inside the arguments is
    // reported first. The messages read "LEN takes 1 argument", "SUBSTR takes 2 or 3 arguments"
    // and "STR takes 1 to 3 arguments".
    if (args.size() < f->least || args.size() > f->most) {
      error_ = name + " takes " + std::to_string(f->least);
      if (f->most != f->least)
        error_ += (f->most == f->least + 1 ? " or " : " to ") + std::to_string(f->most);
      error_ += f->most == 1 ? " argument" : " arguments";
      return nullptr;
    }
    return node(f->op, name, std::move(args));
  }

  std::string_view s_;
  size_t at_ = 0;
  Token token_, previous_;
  int nesting_ = 0;
  std::string error_;
};

}  // namespace

std::optional<Expression> parse_expression(std::string_view source, std::string& error) {
  // The parser only views `source`, but tokens and nodes own their strings, so the result does not
  // depend on the caller's buffer. `error` is written only on failure.
  Parser parser(source);
  NodePtr root = parser.parse(error);
  if (!root) return std::nullopt;
  Expression e;
  e.source_ = std::string(source);
  e.root_ = std::move(root);
  return e;
}
