// The expressions of report definitions: values on one record, and the exact words of
// every kind of error, from the text alone and against the table's fields.
#include <gtest/gtest.h>

#include <cmath>

#include "report_support.h"
#include "services/report/expression.h"

namespace {

using report_testing::Drive;

// Every test here works on a table with this single record. GoogleTest builds a new fixture for
// each test, so no test sees changes made by another.
struct ExpressionTest : ::testing::Test {
  Drive drive;
  void SetUp() override {
    drive.open({{"TNUM", 'N', 4},
                {"TITLE", 'C', 30},
                {"STAR", 'C', 30},
                {"MINS", 'N', 5, 1},
                {"FLAG", 'L', 1}},
               {{{{"TNUM", "42"},
                  {"TITLE", "Abbey Road"},
                  {"STAR", "The Beatles"},
                  {"MINS", "47.3"},
                  {"FLAG", "T"}}}});
  }

  // The value, or the error of whichever step failed.
  std::optional<Value> value(const std::string& source, std::string& error) {
    // Parsing sees only the text, and compiling then checks names and types against the table. A
    // syntax error is therefore reported before an unknown field. Whichever step fails leaves its
    // message in `error`, and evaluating has no way to fail.
    auto parsed = parse_expression(source, error);
    if (!parsed) return std::nullopt;
    auto compiled = compile_expression(*parsed, drive.table(), error);
    if (!compiled) return std::nullopt;
    Value v = compiled->evaluate(drive.table());
    // The type settled at compile time must be the one the value really has. Since this sits in
    // the helper, it is checked for each expression in these tests that compiles.
    EXPECT_EQ(v.type, compiled->type()) << source;
    return v;
  }
};

std::string pad(std::string s, size_t n = 30) {
  // The default of 30 is the width of TITLE and STAR, whose values come back filled with blanks.
  // resize would also cut a longer string.
  s.resize(n, ' ');
  return s;
}

TEST_F(ExpressionTest, CharacterValues) {
  // Positions count from 1: the "R" of "Abbey Road" is the 7th byte, so SUBSTR(TITLE, 7) leaves 30
  // - 6 = 24 bytes, blanks included. A start of 0 acts like 1, and one past the end gives an empty
  // string. STR without a width uses 10 places, and a number that does not fit, or is infinite,
  // becomes asterisks over the whole width.
  const std::pair<const char*, std::string> cases[] = {
      {"TITLE", pad("Abbey Road")},
      {"title + \"!\"", pad("Abbey Road") + "!"},  // joined as they are, blanks and all
      {"TRIM(TITLE) + '!'", "Abbey Road!"},
      {"RTRIM(Star) + \"|\"", "The Beatles|"},
      {"LTRIM(\"  x \")", "x "},
      {"UPPER(STAR)", pad("THE BEATLES")},
      {"LOWER(\"AbC\")", "abc"},
      {"UPPER(\"caf\x82\")", "CAF\x82"},  // code page 437 letters stay as they are
      {"LEFT(TITLE, 5)", "Abbey"},
      {"LEFT(\"abc\", -1)", ""},
      {"RIGHT(TRIM(TITLE), 4)", "Road"},
      {"RIGHT(\"abc\", 10)", "abc"},
      {"SUBSTR(TITLE, 7, 4)", "Road"},
      {"SUBSTR(TITLE, 7)", pad("Road", 24)},
      {"SUBSTR(\"abc\", 0, 2)", "ab"},
      {"SUBSTR(\"abc\", 5)", ""},
      {"STR(TNUM)", "        42"},
      {"STR(MINS, 6, 2)", " 47.30"},
      {"STR(123456, 3)", "***"},
      {"STR(1 / 0, 4)", "****"},
      {"IIF(TNUM > 40, \"big\", \"small\")", "big"},
      {"IIF(.NOT. FLAG, \"yes\", \"no\")", "no"},
  };
  for (const auto& [source, expected] : cases) {
    std::string error;
    auto v = value(source, error);
    // The value is dereferenced next, so a failure must stop the test here; the remaining cases
    // are then not run.
    ASSERT_TRUE(v) << source << ": " << error;
    EXPECT_EQ(v->type, ValueType::character) << source;
    EXPECT_EQ(v->text, expected) << source;
  }
}

TEST_F(ExpressionTest, Numbers) {
  // Several results tell one grouping from another: 2 - 3 - 4 is -5 when taken from the left but
  // would be 3 from the right. LEN counts the field's blanks, 30 for TITLE, unless TRIM removes
  // them first. VAL reads the leading number and stops at the "x".
  const std::pair<const char*, double> cases[] = {
      {"TNUM", 42},
      {"tnum + 1", 43},
      {"-TNUM * 2", -84},
      {"(TNUM - 2) / 8", 5},
      {"2 + 3 * 4", 14},
      {"2 - 3 - 4", -5},
      {"MINS * 10", 473},
      {".5 + .5", 1},
      {"LEN(TITLE)", 30},
      {"LEN(TRIM(STAR))", 11},
      {"VAL(\"12.5x\") + 1", 13.5},
      {"IIF(FLAG, TNUM, 0)", 42},
  };
  for (const auto& [source, expected] : cases) {
    std::string error;
    auto v = value(source, error);
    ASSERT_TRUE(v) << source << ": " << error;
    EXPECT_EQ(v->type, ValueType::number) << source;
    // Allows for rounding in the last binary digits, as 47.3 has no exact binary form.
    EXPECT_DOUBLE_EQ(v->number, expected) << source;
  }
  std::string error;
  // Dividing by zero is not an error but gives infinity, which STR shows as asterisks.
  EXPECT_TRUE(std::isinf(value("TNUM / 0", error)->number));
}

TEST_F(ExpressionTest, ComparisonsFollowTheTablesStringEquality) {
  // Equality depends on the order of its sides, so swapping them can change the answer. The last
  // case shows the binding: TNUM = 42 is true and settles the .OR., whereas grouping from the left
  // would give true .AND. .NOT. true, which is false. .NOT. takes in the whole comparison after
  // it, but no .AND. or .OR. beyond.
  const std::pair<const char*, bool> cases[] = {
      {"TITLE = \"Abbey\"", true},   // begins with every byte of the right side
      {"\"Abbey\" = TITLE", false},  // shorter than the right side
      {"TITLE = \"abbey\"", false},  // case counts
      {"TITLE = \"\"", true},
      {"TITLE <> \"Abbey\"", false},
      {"TITLE # \"Help\"", true},
      {"\"abc\" < \"abd\"", true},
      {"\"b\" > \"abc\"", true},
      {"\"abc\" > \"ab\"", false},  // equal by the rule above
      {"\"abc\" >= \"ab\"", true},
      {"\"ab\" <= \"abc\"", true},
      {"\"\x82\" > \"z\"", true},  // bytes compare unsigned
      {"TNUM >= 42 .AND. .NOT. TNUM > 42", true},
      {".NOT. FLAG .OR. TNUM = 42", true},
      {"FLAG .AND. TNUM < 42", false},
      {"TNUM = 42 .OR. TNUM = 43 .AND. .NOT. FLAG", true},  // .AND. binds closer than .OR.
  };
  for (const auto& [source, expected] : cases) {
    std::string error;
    auto v = value(source, error);
    ASSERT_TRUE(v) << source << ": " << error;
    EXPECT_EQ(v->type, ValueType::logical) << source;
    EXPECT_EQ(v->logical, expected) << source;
  }
}

TEST_F(ExpressionTest, ErrorsSayWhatWasExpected) {
  // The cases about argument counts use real fields, so that only the count can be wrong.
  // Operators and functions are named in the message as they were written.
  const std::pair<const char*, const char*> cases[] = {
      // The text alone.
      {"", "expected an expression"},
      {"TNUM +", "expected a value after \"+\""},
      {"(TNUM", "expected \")\""},
      {")", "expected a value, found \")\""},
      {"TNUM TITLE", "expected an operator, found TITLE"},
      {"TNUM 'x'", "expected an operator, found 'x'"},
      {"\"abc", "expected a closing \""},
      {"TNUM @ 2", "unexpected character \"@\""},
      {"TNUM .XOR. 1", "unknown operator .XOR."},
      {"TRIMM(TITLE)", "unknown function TRIMM"},
      {"LEFT(TITLE)", "LEFT takes 2 arguments"},
      {"SUBSTR(TITLE)", "SUBSTR takes 2 or 3 arguments"},
      {"STR()", "STR takes 1 to 3 arguments"},
      {"TRIM(TITLE, STAR)", "TRIM takes 1 argument"},
      {"LEFT(TITLE 3)", "expected \",\" or \")\""},
      // Against the table.
      {"TITEL", "unknown field TITEL"},
      {"TNUM + TITLE", "\"+\" needs two numbers or two character values"},
      {"TITLE - \"x\"", "\"-\" needs two numbers"},
      {"-TITLE", "\"-\" needs a number"},
      {"TNUM < \"5\"", "\"<\" needs two numbers or two character values"},
      {"FLAG = FLAG", "\"=\" needs two numbers or two character values"},
      {"TITLE .AND. FLAG", "\".AND.\" needs two logical values"},
      {".NOT. TNUM", "\".NOT.\" needs a logical value"},
      {"TRIM(TNUM)", "TRIM needs a character value"},
      {"LEFT(TNUM, 2)", "LEFT needs a character value and numbers"},
      {"STR(TITLE)", "STR needs numbers"},
      {"IIF(TNUM, 1, 2)", "IIF needs a logical condition"},
      {"IIF(FLAG, 1, \"x\")", "IIF needs two values of one type"},
  };
  for (const auto& [source, expected] : cases) {
    std::string error;
    EXPECT_FALSE(value(source, error)) << source;
    EXPECT_EQ(error, expected) << source;
  }
}

// The five sources reach great depth by different routes: brackets, a long sum, signs, .NOT. and
// function calls. The sum has no brackets at all, yet its length counts as depth, so a limit on
// brackets alone would not be enough.
TEST_F(ExpressionTest, DeepExpressionsAreRefusedRatherThanOverflowTheStack) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  for (const std::string& source :
       {repeat("(", 100000) + "1" + repeat(")", 100000), "1" + repeat("+1", 100000),
        repeat("-", 100000) + "1", repeat(".NOT. ", 100000) + "FLAG",
        repeat("TRIM(", 100000) + "TITLE" + repeat(")", 100000)}) {
    std::string error;
    // Only the first 20 characters are shown on a failure, since each source is over 100,000 long.
    EXPECT_FALSE(value(source, error)) << source.substr(0, 20);
    EXPECT_EQ(error, "the expression is nested too deeply") << source.substr(0, 20);
  }
  std::string error;
  // The limit must leave room for ordinary use: 50 brackets around a sum of 1 and fifty more ones
  // still give 51.
  auto v = value(repeat("(", 50) + "1" + repeat("+1", 50) + repeat(")", 50), error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ(v->number, 51);
}

}  // namespace
