// The tree of a report expression, shared by its parser (expression.cc) and its binding
// and evaluation (expression_eval.cc). Not part of the expression service's face.
#pragma once
#ifndef SPOOL_REPORT_INTERNAL
#error "internal to the report service: include services/report/report_service.h"
#endif

#include <memory>
#include <string>
#include <vector>

#include "common/basics.h"
#include "services/report/expression.h"

// clang-format off
enum class Op {
  // leaves
  text, number, field,
  // operators; `add` becomes add_numbers or join once the types are known
  negate, add, add_numbers, join, subtract, multiply, divide,
  equal, not_equal, less, less_equal, greater, greater_equal,
  logical_and, logical_or, logical_not,
  // functions
  trim, ltrim, upper, lower, left, right, substr, len, str, val, iif
};
// clang-format on

using NodePtr = std::shared_ptr<const ExpressionNode>;

struct ExpressionNode {
  Op op = Op::text;
  std::string text;  // a literal's bytes, a field's name, or the operator as written
  double number = 0;
  int field = -1;  // once bound
  int depth = 1;   // of the tree below and including this node
  char field_type = 'C';
  ValueType type = ValueType::character;
  std::vector<NodePtr> args;
};
