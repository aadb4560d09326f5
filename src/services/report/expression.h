// The expressions of report definitions: column contents and group expressions.
//
// Two steps. `parse_expression` reads the text alone (syntax, function names, argument
// counts); `compile_expression` looks the field names up in the open table and checks
// every type, once; the compiled tree is then evaluated for each record. An expression
// can only read fields of the current record: it runs nothing and opens nothing.
//
//   values     character (code page 437 bytes, kept as bytes), number (double), logical
//   literals   "text" or 'text' (no escapes), 12, 3.5, .5
//   names      a field of the table, in any case (TITLE, title, Ss110)
//   operators  unary -  then  * /  then  + -  then  = <> # < <= > >=  then  .NOT.  .AND.  .OR.
//              + adds numbers or joins character values as they are, blanks included;
//              - * / take numbers (x/0 gives an infinity, which prints as asterisks).
//              "=" is the table's string equality: a = b when a begins with every byte of b;
//              <> and # are its negation; < > compare bytes; <= and >= are < or =, > or =.
//   functions  TRIM(c) and RTRIM(c) drop trailing blanks, LTRIM(c) leading ones;
//              UPPER(c), LOWER(c) change the letters A-Z and a-z only;
//              LEFT(c,n), RIGHT(c,n), SUBSTR(c,start[,count]) with 1 as the first byte;
//              LEN(c); STR(n[,width[,decimals]]) (width 10 and 0 decimals by default);
//              VAL(c); IIF(condition, a, b) with a and b of one type.
//
// Field types: character, date and memo fields read as character (their stored text),
// numeric and float fields as numbers, logical fields as logical (T, t, Y or y is true).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Table;

enum class ValueType { character, number, logical };

struct Value {
  ValueType type = ValueType::character;
  std::string text;
  double number = 0;
  bool logical = false;
};

struct ExpressionNode;
class CompiledExpression;

// An expression as written, its field names not yet looked up.
class Expression {
 public:
  const std::string& source() const { return source_; }

 private:
  friend std::optional<Expression> parse_expression(std::string_view, std::string&);
  friend std::optional<CompiledExpression> compile_expression(const Expression&, const Table&,
                                                              std::string&);
  std::string source_;
  std::shared_ptr<const ExpressionNode> root_;
};

// An expression bound to a table's fields, with its type known.
class CompiledExpression {
 public:
  ValueType type() const;
  // The value on the table's current record.
  Value evaluate(const Table& table) const;

 private:
  friend std::optional<CompiledExpression> compile_expression(const Expression&, const Table&,
                                                              std::string&);
  std::shared_ptr<const ExpressionNode> root_;
};

// Nothing when the text is not an expression; `error` then says what was expected
// ("expected \")\"", "unknown function TRIMM").
std::optional<Expression> parse_expression(std::string_view source, std::string& error);

// Nothing when a field is not in the table or a type does not fit; `error` says which
// ("unknown field TITEL", "\"+\" needs two numbers or two character values").
std::optional<CompiledExpression> compile_expression(const Expression& expression,
                                                     const Table& table, std::string& error);

// Exact equality of two values of one type (bytes for character values).
bool same_value(const Value& a, const Value& b);
