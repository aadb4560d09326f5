// Binding an expression to the table's fields, checking its types once, and evaluating it
// on each record.
#include <algorithm>
#include <cmath>

#include "common/values.h"
#include "services/report/expression.h"
#include "services/report/expression_node.h"
#include "services/table/table.h"

namespace {

// Checks a parsed tree against one table from the leaves up, so evaluate_node can read the
// matching member of each Value without checking its type. It holds references to the table and
// the error string, so both must outlive it.
class Compiler {
 public:
  Compiler(const Table& table, std::string& error) : table_(table), error_(error) {}

  NodePtr bind(const ExpressionNode& n) {
    // The copy leaves the parsed tree untouched, so it can be bound again to another table. The
    // copied arguments are dropped because the loop below puts the bound ones in their place.
    auto out = std::make_shared<ExpressionNode>(n);
    out->args.clear();
    std::vector<ValueType> types;
    for (const NodePtr& a : n.args) {
      NodePtr bound = bind(*a);
      // A null result passes up through every level, and the message left by the argument that
      // failed stays in error_.
      if (!bound) return nullptr;
      types.push_back(bound->type);
      out->args.push_back(bound);
    }
    // True for a node without arguments. Argument counts are not checked here: the cases that read
    // types[0] to types[2] rely on the tree having them.
    const auto all = [&](ValueType t) {
      return std::all_of(types.begin(), types.end(), [t](ValueType x) { return x == t; });
    };
    // Two logical values do not qualify, so they cannot be compared with each other; compare()
    // depends on this, as it handles just numbers and text.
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
        // The position is stored in place of the name, so evaluation needs a table with the same
        // field layout as this one.
        out->field = table_.field(n.text);
        if (out->field < 0) return fail("unknown field " + n.text);
        out->field_type = table_.field_spec(out->field).type;
        // Field types other than N, F and L are handled as character values.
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
        // The switch is on n.op, so changing the copy's operator is harmless here. 1 + 2 becomes
        // add_numbers, and "A" + "B" becomes join.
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
        // Accepts any number of numeric arguments after the first, which lets SUBSTR come with or
        // without its count.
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
        // The result's type must be known before any record is read, so it cannot depend on which
        // branch is taken.
        if (types[1] != types[2]) return fail("IIF needs two values of one type");
        out->type = types[1];
        break;
      // A node that is already resolved keeps the type copied from it.
      case Op::add_numbers:
      case Op::join:
        break;
    }
    return out;
  }

 private:
  // Returns null so that bind can record the message and give up in one statement.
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
  // NaN has to be caught first: clamp would pass it through, and converting it to an integer is
  // undefined. Clamping before the cast does the same service for infinities and huge values; 2.9
  // becomes 2 and -2.9 becomes -2.
  if (std::isnan(n)) return 0;
  return static_cast<long>(std::clamp(n, -1e6, 1e6));
}

// Leaves the type at Value's default, which therefore has to be character.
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

// Text equality asks whether the left side begins with the right, so the order of operands
// matters: "ABC" = "AB" is true, "AB" = "ABC" is false, and an empty right side equals everything.
// It follows that "ABC" > "AB" is false while "ABC" >= "AB" is true.
Value compare(const ExpressionNode& n, const Table& table) {
  const Value a = arg(n, 0, table), b = arg(n, 1, table);
  bool eq, lt;
  if (a.type == ValueType::number) {
    eq = a.number == b.number;
    lt = a.number < b.number;
  } else {
    eq = begins_with(a.text, b.text);
    // std::string compares bytes as unsigned, so codes above 127 sort after ASCII.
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
    // Only greater_equal is left for this branch.
    default:
      return logical(!lt || eq);
  }
}

// Both numbers are brought into range, start first, so substr cannot throw. For "ABCDE" from 3
// with count 10, the count is cut to 2 and the result is "DE"; a start past the end gives an empty
// string.
std::string slice(const std::string& s, long from, long count) {
  const long size = static_cast<long>(s.size());
  from = std::clamp(from, 0L, size);
  count = std::clamp(count, 0L, size - from);
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

// Works on the table's current record and recurses through the arguments. The node must come from
// Compiler::bind, which has settled field positions, types and the meaning of "+".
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
        // An empty text, or one that starts with anything but T, t, Y or y, counts as false.
        return logical(!t.empty() && std::string_view("TtYy").find(t[0]) != std::string::npos);
      }
      return character(table.text_437(n.field));
    case Op::negate: {
      const double x = arg(n, 0, table).number;
      // This operator also stands for a sign that changes nothing, so the text as written decides.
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
      // A zero divisor is not refused: under IEEE arithmetic 1/0 gives infinity and 0/0 gives NaN,
      // so users of the result must expect both.
      return number(arg(n, 0, table).number / arg(n, 1, table).number);
    case Op::equal:
    case Op::not_equal:
    case Op::less:
    case Op::less_equal:
    case Op::greater:
    case Op::greater_equal:
      return compare(n, table);
    case Op::logical_and:
      // The right side is not evaluated when the left one settles the answer; the same goes for
      // the "or" below.
      return logical(arg(n, 0, table).logical && arg(n, 1, table).logical);
    case Op::logical_or:
      return logical(arg(n, 0, table).logical || arg(n, 1, table).logical);
    case Op::logical_not:
      return logical(!arg(n, 0, table).logical);
    case Op::trim: {
      std::string s = arg(n, 0, table).text;
      s.resize(trim_right(s).size());
      return character(std::move(s));
    }
    case Op::ltrim: {
      std::string s = arg(n, 0, table).text;
      // For a string of blanks alone the search gives npos, which min turns into the full size, so
      // everything is erased.
      s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
      return character(std::move(s));
    }
    case Op::upper:
    case Op::lower: {
      std::string s = arg(n, 0, table).text;
      for (char& c : s) c = n.op == Op::upper ? ascii_upper(c) : ascii_lower(c);
      return character(std::move(s));
    }
    case Op::left:
      return character(slice(arg(n, 0, table).text, 0, count_of(arg(n, 1, table).number)));
    case Op::right: {
      const std::string s = arg(n, 0, table).text;
      // With "ABCDE" and 2, the slice starts at 5 - 2 = 3 and gives "DE"; a count above the length
      // gives the whole string.
      const long count =
          std::clamp(count_of(arg(n, 1, table).number), 0L, static_cast<long>(s.size()));
      return character(slice(s, static_cast<long>(s.size()) - count, count));
    }
    case Op::substr: {
      const std::string s = arg(n, 0, table).text;
      // Positions count from 1, and a lower start is taken as 1 without shortening the count:
      // "ABCDE" from 0 for 2 gives "AB". A missing count means the rest of the string.
      const long from = std::max(1L, count_of(arg(n, 1, table).number)) - 1;
      const long count =
          n.args.size() > 2 ? count_of(arg(n, 2, table).number) : static_cast<long>(s.size());
      return character(slice(s, from, count));
    }
    case Op::len:
      return number(static_cast<double>(arg(n, 0, table).text.size()));
    case Op::str: {
      const double x = arg(n, 0, table).number;
      // Width defaults to 10 and decimals to 0. Both are limited below before they are narrowed to
      // int.
      const long width = n.args.size() > 1 ? count_of(arg(n, 1, table).number) : 10;
      const long decimals = n.args.size() > 2 ? count_of(arg(n, 2, table).number) : 0;
      return character(str(x, static_cast<int>(std::clamp(width, 0L, 255L)),
                           static_cast<int>(std::clamp(decimals, 0L, 15L))));
    }
    case Op::val:
      return number(val(arg(n, 0, table).text));
    case Op::iif:
      // Only the chosen branch is evaluated, so a condition can guard a division.
      return arg(n, 0, table).logical ? arg(n, 1, table) : arg(n, 2, table);
  }
  return Value{};
}

}  // namespace

// The result has its own nodes and keeps no reference to the table, which is why evaluate takes
// one again. `error` is written only on failure.
std::optional<CompiledExpression> compile_expression(const Expression& expression,
                                                     const Table& table, std::string& error) {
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

// Needs a compiled root, as evaluate does; a default-constructed object has none.
ValueType CompiledExpression::type() const { return root_->type; }

Value CompiledExpression::evaluate(const Table& table) const {
  return evaluate_node(*root_, table);
}

// Text must match in full here, unlike the "=" operator: "ABC" and "AB" are different values, so a
// group changes between them.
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
