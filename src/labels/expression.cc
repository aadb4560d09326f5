/*
 * Turns the text of an expression into a tree, checks it against a table's fields and works out
 * its value for a record. Parser splits the text into tokens and builds untyped nodes,
 * parse_expression keeping the root. compile_expression then has Compiler copy that tree, looking
 * up field numbers and giving the nodes their value types. evaluate_node walks the copy and does
 * no type checks of its own, so a tree has to pass through Compiler before it is evaluated.
 * Failures in the first two steps come back as an empty optional with a message in `error`;
 * evaluation reports none.
 */
#include "labels/expression.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/table.h"
#include "services/values.h"

enum class Op {
  text,
  number,
  field,
  negate,
  add,  // until compiled: then add_numbers or join
  add_numbers,
  join,
  subtract,
  multiply,
  divide,
  equal,
  not_equal,
  less,
  less_equal,
  greater,
  greater_equal,
  logical_and,
  logical_or,
  logical_not,
  trim,
  ltrim,
  upper,
  lower,
  left,
  right,
  substr,
  len,
  str,
  val,
  iif,
};

using NodePtr = std::shared_ptr<const ExpressionNode>;

// Nodes are const once built and may be shared between trees. `field`, `field_type` and an
// operator's `type` hold defaults until Compiler::bind fills them in its own copy.
struct ExpressionNode {
  Op op = Op::text;
  std::string text;  // a literal's bytes, a field's name, or the operator as written
  double number = 0;
  int field = -1;
  char field_type = 'C';
  ValueType type = ValueType::character;
  std::vector<NodePtr> args;
};

namespace {

// Plain ASCII mapping, independent of the locale: bytes above 127, such as accented letters in a
// code page, pass through unchanged.
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

// The underscore counts as a letter, so it may begin a name; a digit may only follow.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Function {
  const char* name;
  Op op;
  // Both limits are inclusive. Compiler::bind and evaluate_node index arguments without checking
  // their number, so these limits protect them.
  size_t least, most;
};

// TRIM and RTRIM share one Op; the node's text keeps the name used, which the error messages
// repeat.
constexpr Function functions[] = {
    {"TRIM", Op::trim, 1, 1},   {"RTRIM", Op::trim, 1, 1},    {"LTRIM", Op::ltrim, 1, 1},
    {"UPPER", Op::upper, 1, 1}, {"LOWER", Op::lower, 1, 1},   {"LEFT", Op::left, 2, 2},
    {"RIGHT", Op::right, 2, 2}, {"SUBSTR", Op::substr, 2, 3}, {"LEN", Op::len, 1, 1},
    {"STR", Op::str, 1, 3},     {"VAL", Op::val, 1, 1},       {"IIF", Op::iif, 3, 3},
};

// The match is exact, so the caller upper-cases the name first. The result points into the
// constant table and stays valid.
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

// Words a token for an error message: strings get back the quote they were written with, symbols
// are put in double quotes, names and numbers stand bare.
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

// Recursive descent with one method for each level of binding, from .OR. (loosest) down to
// primary. Each level starts with token_ on its first token and leaves it on the first one it did
// not use; a null result means error_ is set. In 2+3*4, sum takes 2, then asks product for its
// right side and gets 3*4 whole, so the value is 14.
class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  NodePtr parse(std::string& error) {
    if (!advance()) return fail(error);
    // Empty or blank text gets its own message, as there is no previous token for primary to name.
    if (token_.kind == Kind::end) {
      error_ = "expected an expression";
      return fail(error);
    }
    NodePtr root = disjunction();
    // A complete expression with something left over is an error: "A B" stops at B with "expected
    // an operator, found B".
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
    // Kept so that primary can say what came before a missing value: "1 +" ends with previous_ on
    // the plus sign.
    previous_ = token_;
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    token_ = Token{};
    if (at_ >= s_.size()) return true;
    const char c = s_[at_];
    // A dot starts a number only when a digit follows, as in .5; otherwise it is left for the
    // dotted operators below. A sign is never part of the number, it is handled by unary.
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
      // The string runs to the next quote of the same sort, with no escapes, so "it's" is one
      // string because the other quote is ordinary text inside it.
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
      // A dotted word needs letters and a closing dot. It is matched in upper case, so .and.
      // works, but an unknown word is reported as it was typed. Without the closing dot the text
      // falls through to the "unexpected character" message.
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
    // The two-character symbols go first; otherwise <= would be read as < followed by a stray =.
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

  // The kind is compared too, so a string literal "+" is not taken for the operator.
  bool is(std::string_view symbol) const {
    return token_.kind == Kind::symbol && token_.text == symbol;
  }

  // The node's type stays at its default here; the parser knows nothing of field types, so typing
  // is left to Compiler::bind.
  static NodePtr node(Op op, std::string text, std::vector<NodePtr> args) {
    auto n = std::make_shared<ExpressionNode>();
    n->op = op;
    n->text = std::move(text);
    n->args = std::move(args);
    return n;
  }

  // The loop makes chains group to the left. As .AND. is parsed one level down, A .OR. B .AND. C
  // becomes A .OR. (B .AND. C).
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

  // Calls itself for repeated .NOT. and otherwise sits above comparison, so .NOT. A = B negates
  // the whole comparison rather than A.
  NodePtr negation() {
    if (!is(".NOT.")) return comparison();
    if (!advance()) return nullptr;
    NodePtr operand = negation();
    return operand ? node(Op::logical_not, ".NOT.", {operand}) : nullptr;
  }

  // Chained relations parse to the left, A = B = C as (A = B) = C, but bind then refuses them
  // because the inner result is logical.
  NodePtr comparison() {
    static const std::pair<const char*, Op> relations[] = {
        {"=", Op::equal},       {"<>", Op::not_equal}, {"#", Op::not_equal},     {"<", Op::less},
        {"<=", Op::less_equal}, {">", Op::greater},    {">=", Op::greater_equal}};
    NodePtr left = sum();
    while (left && token_.kind == Kind::symbol) {
      const auto* found = std::find_if(std::begin(relations), std::end(relations),
                                       [&](const auto& r) { return token_.text == r.first; });
      // A symbol such as ")" or "," ends the comparison and stays in token_ for the caller.
      if (found == std::end(relations)) break;
      const std::string spelling = token_.text;
      if (!advance()) return nullptr;
      NodePtr right = sum();
      if (!right) return nullptr;
      left = node(found->second, spelling, {left, right});
    }
    return left;
  }

  // Grouping to the left matters for subtraction: 10-3-2 is (10-3)-2, which is 5, not 9.
  NodePtr sum() {
    NodePtr left = product();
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

  // Signs bind tighter than * and /, so 2*-3 is accepted. A plus sign makes a negate node as well,
  // told apart by its text; that way bind still insists on a number after it.
  NodePtr unary() {
    if (is("-") || is("+")) {
      const bool minus = is("-");
      if (!advance()) return nullptr;
      NodePtr operand = unary();
      return operand ? node(Op::negate, minus ? "-" : "+", {operand}) : nullptr;
    }
    return primary();
  }

  NodePtr primary() {
    // A copy, because advance() overwrites token_ before the node is finished.
    const Token t = token_;
    switch (t.kind) {
      case Kind::end:
        error_ = "expected a value after " + describe(previous_);
        return nullptr;
      case Kind::number: {
        auto n = std::make_shared<ExpressionNode>();
        n->op = Op::number;
        n->text = t.text;
        n->number = val(t.text);
        n->type = ValueType::number;
        // Moving on may fail on a bad character after the literal, and then the literal is dropped
        // and the parse fails.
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
        // Only the parenthesis makes a name a function, so a field may be called LEN. Blanks
        // before the parenthesis are allowed.
        if (is("(")) return call(t.text);
        return node(Op::field, upper_text(t.text), {});
      case Kind::symbol:
        // Parentheses add no node of their own; they restart at the loosest level and so only
        // shape the tree.
        if (t.text == "(") {
          if (!advance()) return nullptr;
          NodePtr inner = disjunction();
          if (!inner) return nullptr;
          if (!is(")")) {
            error_ = "expected \")\"";
            return nullptr;
          }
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
    // An empty list gets through here and is refused by the count below. A comma must be followed
    // by another argument, so "LEFT(A,)" fails in primary.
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
    if (args.size() < f->least || args.size() > f->most) {
      // The wording follows the limits: "TRIM takes 1 argument", "SUBSTR takes 2 or 3 arguments",
      // "STR takes 1 to 3 arguments".
      error_ = name + " takes " + std::to_string(f->least);
      if (f->most != f->least)
        error_ += (f->most == f->least + 1 ? " or " : " to ") + std::to_string(f->most);
      error_ += f->most == 1 ? " argument" : " arguments";
      return nullptr;
    }
    return node(f->op, name, std::move(args));
  }

  // A view of the caller's text, which must outlive the parser; tokens copy their bytes, so nodes
  // do not depend on it.
  std::string_view s_;
  size_t at_ = 0;
  Token token_, previous_;
  std::string error_;
};

// ----- binding and type checks

class Compiler {
 public:
  Compiler(const Table& table, std::string& error) : table_(table), error_(error) {}

  // Works from the leaves up, because a node's check needs the types of its arguments. It copies
  // instead of changing the parsed tree, so one Expression can be compiled for several tables. The
  // first failure sets error_ and the null result passes straight up.
  NodePtr bind(const ExpressionNode& n) {
    auto out = std::make_shared<ExpressionNode>(n);
    out->args.clear();
    std::vector<ValueType> types;
    for (const NodePtr& a : n.args) {
      NodePtr bound = bind(*a);
      if (!bound) return nullptr;
      types.push_back(bound->type);
      out->args.push_back(bound);
    }
    const auto all = [&](ValueType t) {
      return std::all_of(types.begin(), types.end(), [t](ValueType x) { return x == t; });
    };
    // Logical values are left out on purpose: they can be neither added nor compared, just
    // combined with .AND., .OR. and .NOT.
    const bool same_kind =
        types.size() == 2 && types[0] == types[1] && types[0] != ValueType::logical;
    const std::string quoted = "\"" + n.text + "\"";
    switch (n.op) {
      case Op::text:
        out->type = ValueType::character;
        break;
      case Op::number:
        out->type = ValueType::number;
        break;
      case Op::field: {
        // The name becomes a field number here, so evaluation needs no lookup by name; the table
        // evaluated later must have the same fields in the same places.
        out->field = table_.field(n.text);
        if (out->field < 0) return fail("unknown field " + n.text);
        out->field_type = table_.spec(out->field).type;
        // N and F fields are numbers and L fields logical; every other type is handled as
        // character text.
        out->type = out->field_type == 'N' || out->field_type == 'F' ? ValueType::number
                    : out->field_type == 'L'                         ? ValueType::logical
                                                                     : ValueType::character;
        break;
      }
      case Op::negate:
        if (!all(ValueType::number)) return fail(quoted + " needs a number");
        out->type = ValueType::number;
        break;
      case Op::add:
        if (!same_kind) return fail(quoted + " needs two numbers or two character values");
        // The operand type settles which plus is meant, so evaluation need not ask again.
        out->op = types[0] == ValueType::number ? Op::add_numbers : Op::join;
        out->type = types[0];
        break;
      case Op::subtract:
      case Op::multiply:
      case Op::divide:
        if (!all(ValueType::number)) return fail(quoted + " needs two numbers");
        out->type = ValueType::number;
        break;
      case Op::equal:
      case Op::not_equal:
      case Op::less:
      case Op::less_equal:
      case Op::greater:
      case Op::greater_equal:
        if (!same_kind) return fail(quoted + " needs two numbers or two character values");
        out->type = ValueType::logical;
        break;
      case Op::logical_and:
      case Op::logical_or:
        if (!all(ValueType::logical)) return fail(quoted + " needs two logical values");
        out->type = ValueType::logical;
        break;
      case Op::logical_not:
        if (!all(ValueType::logical)) return fail(quoted + " needs a logical value");
        out->type = ValueType::logical;
        break;
      case Op::trim:
      case Op::ltrim:
      case Op::upper:
      case Op::lower:
      case Op::len:
      case Op::val:
        if (!all(ValueType::character)) return fail(n.text + " needs a character value");
        out->type = n.op == Op::len || n.op == Op::val ? ValueType::number : ValueType::character;
        break;
      case Op::left:
      case Op::right:
      case Op::substr:
        // types[0] exists because Parser::call has already checked the argument count; the one or
        // two that follow must be numbers.
        if (types[0] != ValueType::character ||
            !std::all_of(types.begin() + 1, types.end(),
                         [](ValueType t) { return t == ValueType::number; }))
          return fail(n.text + " needs a character value and numbers");
        out->type = ValueType::character;
        break;
      case Op::str:
        if (!all(ValueType::number)) return fail("STR needs numbers");
        out->type = ValueType::character;
        break;
      case Op::iif:
        if (types[0] != ValueType::logical) return fail("IIF needs a logical condition");
        // The result's type has to be known before any record is read, so both branches must agree
        // even though one of them is used.
        if (types[1] != types[2]) return fail("IIF needs two values of one type");
        out->type = types[1];
        break;
      case Op::add_numbers:
      case Op::join:
        break;
    }
    return out;
  }

 private:
  NodePtr fail(std::string message) {
    error_ = std::move(message);
    return nullptr;
  }
  const Table& table_;
  std::string& error_;
};

// ----- evaluation

// A count from a number: whole part, NaN as 0, kept within reach of any string.
long count_of(double n) {
  if (std::isnan(n)) return 0;
  // Clamping before the cast keeps infinities and huge values in the range of long. The cast cuts
  // towards zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<long>(std::clamp(n, -1e6, 1e6));
}

Value character(std::string text) {
  Value v;
  v.text = std::move(text);
  return v;
}

Value number(double n) {
  Value v;
  v.type = ValueType::number;
  v.number = n;
  return v;
}

Value logical(bool b) {
  Value v;
  v.type = ValueType::logical;
  v.logical = b;
  return v;
}

bool begins_with(const std::string& a, const std::string& b) {
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
}

Value evaluate_node(const ExpressionNode& n, const Table& table);

Value arg(const ExpressionNode& n, size_t i, const Table& table) {
  return evaluate_node(*n.args[i], table);
}

// Text equality asks whether the left value begins with the right one: "SMITH" = "SM" is true,
// "SM" = "SMITH" is false, and an empty right side matches anything. The order of the operands
// therefore matters. Because such a match counts as equal, "SMITH" > "SM" is false while "SMITH"
// >= "SM" is true. The ordering itself goes by byte values, so case counts.
Value compare(const ExpressionNode& n, const Table& table) {
  const Value a = arg(n, 0, table), b = arg(n, 1, table);
  bool eq, lt;
  if (a.type == ValueType::number) {
    eq = a.number == b.number;
    lt = a.number < b.number;
  } else {
    eq = begins_with(a.text, b.text);
    lt = a.text.compare(b.text) < 0;
  }
  switch (n.op) {
    case Op::equal:
      return logical(eq);
    case Op::not_equal:
      return logical(!eq);
    case Op::less:
      return logical(lt && !eq);
    case Op::less_equal:
      return logical(lt || eq);
    case Op::greater:
      return logical(!lt && !eq);
    default:
      return logical(!lt || eq);
  }
}

// `from` counts from zero. It is clamped first so that size - from cannot go negative, and then
// the count is cut to what is left: in 5 bytes, from 3 with count 10 gives the last 2.
std::string slice(const std::string& s, long from, long count) {
  const long size = static_cast<long>(s.size());
  from = std::clamp(from, 0L, size);
  count = std::clamp(count, 0L, size - from);
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

Value evaluate_node(const ExpressionNode& n, const Table& table) {
  switch (n.op) {
    case Op::text:
      return character(n.text);
    case Op::number:
      return number(n.number);
    case Op::field:
      if (n.type == ValueType::number) return number(table.number(n.field));
      if (n.type == ValueType::logical) {
        const std::string t = table.text(n.field);
        // T or Y in either case is true; anything else, a blank included, is false.
        return logical(!t.empty() && std::string_view("TtYy").find(t[0]) != std::string::npos);
      }
      return character(table.text(n.field));
    case Op::negate: {
      const double x = arg(n, 0, table).number;
      return number(n.text == "-" ? -x : x);
    }
    case Op::add:
    case Op::add_numbers:
      return number(arg(n, 0, table).number + arg(n, 1, table).number);
    case Op::join:
      return character(arg(n, 0, table).text + arg(n, 1, table).text);
    case Op::subtract:
      return number(arg(n, 0, table).number - arg(n, 1, table).number);
    case Op::multiply:
      return number(arg(n, 0, table).number * arg(n, 1, table).number);
    case Op::divide:
      return number(arg(n, 0, table).number / arg(n, 1, table).number);
    case Op::equal:
    case Op::not_equal:
    case Op::less:
    case Op::less_equal:
    case Op::greater:
    case Op::greater_equal:
      return compare(n, table);
    case Op::logical_and:
      // The right side is evaluated only when the left one is true; for .OR. below, only when it
      // is false.
      return logical(arg(n, 0, table).logical && arg(n, 1, table).logical);
    case Op::logical_or:
      return logical(arg(n, 0, table).logical || arg(n, 1, table).logical);
    case Op::logical_not:
      return logical(!arg(n, 0, table).logical);
    case Op::trim: {
      std::string s = arg(n, 0, table).text;
      // For text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole
      // string is erased.
      s.erase(s.find_last_not_of(' ') + 1);
      return character(std::move(s));
    }
    case Op::ltrim: {
      std::string s = arg(n, 0, table).text;
      // With nothing but blanks the search gives npos, and the minimum turns that into the full
      // length, leaving an empty string.
      s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
      return character(std::move(s));
    }
    case Op::upper:
    case Op::lower: {
      std::string s = arg(n, 0, table).text;
      for (char& c : s) c = n.op == Op::upper ? upper_char(c) : lower_char(c);
      return character(std::move(s));
    }
    case Op::left:
      return character(slice(arg(n, 0, table).text, 0, count_of(arg(n, 1, table).number)));
    case Op::right: {
      const std::string s = arg(n, 0, table).text;
      // Clamped before the start is worked out, so a count past the length gives the whole text:
      // RIGHT("TAPE", 2) starts at 4 - 2 = 2 and gives "PE", RIGHT("TAPE", 9) starts at 0.
      const long count =
          std::clamp(count_of(arg(n, 1, table).number), 0L, static_cast<long>(s.size()));
      return character(slice(s, static_cast<long>(s.size()) - count, count));
    }
    case Op::substr: {
      const std::string s = arg(n, 0, table).text;
      // The start counts from 1, and anything lower is taken as 1. SUBSTR("LABEL", 2, 3) becomes
      // offset 1 and count 3, "ABE". Without a count the full length is passed and slice cuts it
      // at the end.
      const long from = std::max(1L, count_of(arg(n, 1, table).number)) - 1;
      const long count =
          n.args.size() > 2 ? count_of(arg(n, 2, table).number) : static_cast<long>(s.size());
      return character(slice(s, from, count));
    }
    case Op::len:
      // Counts bytes as they stand, trailing blanks included.
      return number(static_cast<double>(arg(n, 0, table).text.size()));
    case Op::str: {
      const double x = arg(n, 0, table).number;
      // Left-out arguments mean a width of 10 and no decimals. Both are held within fixed limits
      // before the narrowing to int.
      const long width = n.args.size() > 1 ? count_of(arg(n, 1, table).number) : 10;
      const long decimals = n.args.size() > 2 ? count_of(arg(n, 2, table).number) : 0;
      return character(str(x, static_cast<int>(std::clamp(width, 0L, 255L)),
                           static_cast<int>(std::clamp(decimals, 0L, 15L))));
    }
    case Op::val:
      return number(val(arg(n, 0, table).text));
    case Op::iif:
      // Only the chosen branch is evaluated.
      return arg(n, 0, table).logical ? arg(n, 1, table) : arg(n, 2, table);
  }
  return Value{};
}

}  // namespace

// `error` is written on failure and left alone on success. The source text is copied, so the
// caller's buffer need not outlive the result.
std::optional<Expression> parse_expression(std::string_view source, std::string& error) {
  Parser parser(source);
  NodePtr root = parser.parse(error);
  if (!root) return std::nullopt;
  Expression e;
  e.source_ = std::string(source);
  e.root_ = std::move(root);
  return e;
}

std::optional<CompiledExpression> compile_expression(const Expression& expression,
                                                     const Table& table, std::string& error) {
  // An Expression that did not come from parse_expression may have no root; it gets the same
  // message as empty text.
  if (!expression.root_) {
    error = "expected an expression";
    return std::nullopt;
  }
  Compiler compiler(table, error);
  NodePtr root = compiler.bind(*expression.root_);
  if (!root) return std::nullopt;
  CompiledExpression c;
  c.root_ = std::move(root);
  return c;
}

// This and evaluate follow root_ without a check, so the object must come from a successful
// compile_expression.
ValueType CompiledExpression::type() const { return root_->type; }

Value CompiledExpression::evaluate(const Table& table) const {
  return evaluate_node(*root_, table);
}

// Exact equality, unlike the = operator: "SMITH" and "SM" differ, and so do texts that differ in
// trailing blanks. Values of different types are never the same.
bool same_value(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ValueType::number:
      return a.number == b.number;
    case ValueType::logical:
      return a.logical == b.logical;
    default:
      return a.text == b.text;
  }
}
