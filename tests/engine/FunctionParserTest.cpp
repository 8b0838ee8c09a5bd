/*
 * These tests check FunctionParser: Parse compiles a text against a comma-separated list of names
 * and returns -1 on success, or otherwise the position of the first error, with ErrorMsg giving
 * its message. Eval then takes one value per name, in list order. Tables of cases cover operator
 * binding, rounding in logic, the functions, evaluation errors, numbers and white space, name
 * lists, the bounds on nesting and eval recursion, and copies and moves. Every case uses a fresh
 * parser unless the test is about reuse.
 */
#include "FunctionParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace {

// These are the exact messages ErrorMsg gives. They are compared by content with EXPECT_STREQ, so
// the pointers need not be the same.
const char *const kSyntax = "Syntax error";
const char *const kMismatched = "Mismatched parenthesis";
const char *const kMissing = "Missing ')'";
const char *const kOperator = "Syntax error. Operator expected";
const char *const kVars = "Syntax error in parameter 'Vars' given to FunctionParser::Parse()";
const char *const kCount = "Illegal number of parameters to function";

// The names and values every value case is evaluated with.
const char *const kNames = "a,b,c,X,x";
// These values follow kNames in order: a=1.5, b=-2, c=4, X=10, x=0.25. For example, "a*X+c" is
// 1.5*10+4 = 19, and "x-X" is 0.25-10 = -9.75.
const double kValues[] = {1.5, -2, 4, 10, 0.25};

struct ValueCase {
    const char *name;
    const char *text;
    double expected;
};

// Infinities and zero are compared exactly. For an infinite result, the relative tolerance would
// be infinite and the difference inf-inf would be NaN, which fails EXPECT_NEAR.
void expectValues(const ValueCase *begin, const ValueCase *end) {
    for (const ValueCase *c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->name) + ": " + c->text);
        FunctionParser parser;
        ASSERT_EQ(parser.Parse(c->text, kNames), -1) << parser.ErrorMsg();
        EXPECT_EQ(parser.ErrorMsg(), nullptr);
        double value = parser.Eval(kValues);
        if (std::isinf(c->expected) || c->expected == 0) {
            EXPECT_EQ(value, c->expected);
        } else {
            // The tolerance is relative: an expected 19 allows a difference of up to 1.9e-11.
            EXPECT_NEAR(value, c->expected, 1e-12 * std::fabs(c->expected));
        }
    }
}

// The array length N is deduced here, so callers pass the table alone.
template <std::size_t N> void expectValues(const ValueCase (&cases)[N]) {
    expectValues(cases, cases + N);
}

TEST(FunctionParserTest, OperatorsBindAndAssociateAsDocumented) {
    // Power groups from the left, so "2^3^2" is (2^3)^2 = 64, not 512. Unary minus binds before
    // power, so "-2^2" is (-2)^2 = 4. Comparisons chain from the left, so "3>2>1" is (1)>1 = 0.
    const ValueCase cases[] = {
        {"power is left associative", "2^3^2", 64},
        {"unary minus binds tighter than power", "-2^2", 4},
        {"minus before a negative operand", "2--2", 4},
        {"negative exponent", "2^-1", 0.5},
        {"negated base and exponent", "-2^-2", 0.25},
        {"remainder takes the sign of the left operand", "7%-3", 1},
        {"negative left remainder", "-7%3", -1},
        {"fractional remainder", "5.5%2", 1.5},
        {"product before sum", "1+2*3", 7},
        {"power before product", "2*3^2", 18},
        {"difference left to right", "10-4-3", 3},
        {"quotient left to right", "64/4/2", 8},
        {"remainder and product share a level", "8%3*2", 4},
        {"parentheses group", "(1+2)*3", 9},
        {"negated group", "-(1+2)*3", -9},
        {"equality of equal values", "1=1.0", 1},
        {"equality of different values", "1=1.0000001", 0},
        {"less", "1<2", 1},
        {"greater", "1>2", 0},
        {"comparison after sum", "1+1=2", 1},
        {"comparisons left to right", "3>2>1", 0},
        {"and before or", "1|0&0", 1},
        {"comparison before and", "1<2&2<3", 1},
        {"names by position", "a*X+c", 19},
        {"negated name", "-b", 2},
        {"case matters", "x-X", -9.75},
    };
    expectValues(cases);
}

TEST(FunctionParserTest, LogicRoundsHalvesAwayFromZero) {
    // Logic operands are rounded to the nearest integer with halves going away from zero, and any
    // nonzero result counts as true. So -0.5 becomes -1, which is true, and "&" and "|" give only
    // 0 or 1. A NaN from (-8)^(1/3) is not taken as an error here and counts as nonzero.
    const ValueCase cases[] = {
        {"0.4 rounds to 0", "0.4&1", 0},
        {"0.6 rounds to 1", "0.6&1", 1},
        {"0.5 rounds to 1", "0.5&1", 1},
        {"-0.5 rounds to -1", "-0.5&1", 1},
        {"0.49 rounds to 0", "1&0.49", 0},
        {"or of two small values", "0.49|-0.49", 0},
        {"or with one half", "0.2|-0.5", 1},
        {"and gives exactly 1", "3&-7", 1},
        {"a value that is not a number is not 0", "((-8)^(1/3))&1", 1},
        {"if with a half", "if(0.5,2,3)", 2},
        {"if with just under a half", "if(0.49,2,3)", 3},
        {"if with a negative half", "if(-0.5,2,3)", 2},
        {"int rounds up at a half", "int(2.5)", 3},
        {"int rounds down below a half", "int(2.49)", 2},
        {"int of a negative half", "int(-2.5)", -3},
        {"int of a small negative", "int(-0.4)", 0},
    };
    expectValues(cases);
}

TEST(FunctionParserTest, FunctionsComputeTheirValues) {
    const double pi = std::numbers::pi;
    // The trigonometric functions take radians, so "sin(c)" is sin(4). In the nested call,
    // min(3,4)=3 and sqrt(4)=2, so max gives 3. In "1-if(1,5,2)", the if is evaluated as one
    // operand, giving 1-5 = -4.
    const ValueCase cases[] = {
        {"abs", "abs(-3)", 3},
        {"exp", "exp(1)", std::numbers::e},
        {"ceil", "ceil(1.2)", 2},
        {"ceil of a negative", "ceil(-1.2)", -1},
        {"floor", "floor(-1.2)", -2},
        {"log", "log(exp(2))", 2},
        {"sqrt", "sqrt(16)", 4},
        {"sqrt of 0", "sqrt(0)", 0},
        {"sinh", "sinh(1)", std::sinh(1.0)},
        {"cosh", "cosh(1)", std::cosh(1.0)},
        {"tanh", "tanh(1)", std::tanh(1.0)},
        {"sin in radians", "sin(c)", std::sin(4.0)},
        {"cos", "cos(0)", 1},
        {"tan", "tan(1)", std::tan(1.0)},
        {"asin at the edge", "asin(1)", pi / 2},
        {"acos at the edge", "acos(-1)", pi},
        {"atan", "atan(1)", pi / 4},
        {"min", "min(a,b)", -2},
        {"max", "max(a,b)", 1.5},
        {"nested calls", "max(min(3,c),sqrt(c))", 3},
        {"if takes the second argument", "if(a>1,10,20)", 10},
        {"if takes the third argument", "if(a<1,10,20)", 20},
        {"if as an operand", "2*if(0,1,2)+1", 5},
        {"negated if", "-if(1,2,3)", -2},
        {"number after if", "if(1,2,3)+4", 6},
        {"number after the second branch", "if(0,2,3)*4", 12},
        {"if after a number, first branch", "1-if(1,5,2)", -4},
        {"if after a number, second branch", "1-if(0,5,2)", -1},
        {"if inside if", "if(1,if(0,1,2),3)", 2},
        {"expressions as arguments", "min(1+1,2*3)-max(-1,-2)", 3},
    };
    expectValues(cases);
}

TEST(FunctionParserTest, EvaluationErrorsMakeTheWholeExpressionZero) {
    // An evaluation error anywhere turns the whole result into 0, not just the failing part:
    // "100+2*(1/0)" is 0. Both operands of "&" and "|" are evaluated, but if evaluates only its
    // chosen branch. A divisor of negative zero is an error too. Division that merely overflows to
    // infinity, as in 1/1e-320, is not an error.
    const ValueCase cases[] = {
        {"division by zero", "a/0", 0},
        {"division by a negative zero", "1/-0", 0},
        {"division by a computed zero", "5+a/(c-4)", 0},
        {"remainder by zero", "5%0", 0},
        {"log of 0", "log(0)", 0},
        {"log of a negative", "log(b)", 0},
        {"sqrt of a negative", "sqrt(-0.01)", 0},
        {"asin above 1", "asin(1.5)", 0},
        {"acos below -1", "acos(-1.01)", 0},
        {"the failing part is not alone zero", "100+2*(1/0)", 0},
        {"or evaluates both operands", "1|(1/0)", 0},
        {"and evaluates both operands", "(1/0)&0", 0},
        {"negated error", "-(1/0)", 0},
        {"error in a chosen branch", "if(1,1/0,2)+5", 0},
        {"only the chosen branch is evaluated", "if(1,2,1/0)", 2},
        {"the other branch likewise", "if(0,1/0,3)", 3},
        {"zero divided is no error", "0/5+1", 1},
        {"an overflow is no error", "1/1e-320", INFINITY},
    };
    expectValues(cases);
}

TEST(FunctionParserTest, NumbersAndWhiteSpace) {
    // White space is dropped before tokens are read, so "1 2" reads as 12 and "s in(0)" as sin(0).
    // An exponent past the double range reads as infinity, and one below it reads as 0, neither as
    // an error.
    const ValueCase cases[] = {
        {"exponent", "1e3", 1000},
        {"capital exponent", "2E2", 200},
        {"signed exponent", "1e+3-1e-3", 999.999},
        {"leading point", ".5", 0.5},
        {"trailing point", "5.", 5},
        {"trailing point with exponent", "5.e1", 50},
        {"leading zeros", "0012.50", 12.5},
        {"overflow reads as infinity", "1e999", INFINITY},
        {"overflow with many digits", "123456789e999999999999", INFINITY},
        {"underflow reads as 0", "1e-999", 0},
        {"underflow after fraction zeros", "0.0001e-330", 0},
        {"spaces, tabs and line ends", " 1 +\t2\r\n* 3 ", 7},
        {"space inside a number joins it", "1 2", 12},
        {"space before an exponent", "1 e3", 1000},
        {"space inside a function name", "s in(0)+1", 1},
    };
    expectValues(cases);
}

TEST(FunctionParserTest, VeryLongNumbersAndSumsEvaluate) {
    FunctionParser parser;
    // The number has 100000 zeros after the point and then a 1, so its digits are 1e-100001.
    // Scaled by e100005, that gives 1e4; the test shows the digit count does not limit the read.
    std::string number = "0." + std::string(100000, '0') + "1e100005";
    // An empty name list is valid, and with no names, Eval is given no values at all.
    ASSERT_EQ(parser.Parse(number.c_str(), ""), -1);
    EXPECT_NEAR(parser.Eval(nullptr), 1e4, 1e-9);

    // A long flat sum must not make the parser descend once per term.
    std::string sum = "1";
    // The leading 1 plus 100000 terms of "+1" gives 100001.
    for (int i = 0; i < 100000; ++i) {
        sum += "+1";
    }
    ASSERT_EQ(parser.Parse(sum.c_str(), ""), -1);
    EXPECT_EQ(parser.Eval(nullptr), 100001);
}

struct ErrorCase {
    const char *name;
    const char *text;
    const char *vars;
    const char *message;
    int position;
};

TEST(FunctionParserTest, ParseErrorsGiveMessageAndPosition) {
    // The position is the index in the text where the error is found. Examples: "x+y" with only x
    // known fails at 2, on the y. In "2---2", one unary minus is allowed, so the third minus at 3
    // fails. Argument-count errors point at the start of the function name, as in "1+sin(1,2)" at
    // 2. eval needs exactly one argument per name, so "eval(1)" fails both with two names and with
    // none. Spaces join letters too, so "x y" reads as the unknown name "xy" at 0.
    const ErrorCase cases[] = {
        {"empty text", "", "x", kSyntax, 0},
        {"only white space", "  ", "x", kSyntax, 2},
        {"empty parentheses", "()", "x", kSyntax, 1},
        {"function without arguments", "sin()", "x", kSyntax, 4},
        {"unknown name", "x+y", "x", kSyntax, 2},
        {"two names read as one", "x y", "x,y", kSyntax, 0},
        {"function name without parenthesis", "1+sin", "x", kSyntax, 5},
        {"function name before an operator", "sin+1", "x", kSyntax, 3},
        {"function named like a parameter", "sin", "sin", kSyntax, 3},
        {"second unary minus", "--2", "x", kSyntax, 1},
        {"third minus", "2---2", "x", kSyntax, 3},
        {"operator at the end", "x+", "x", kSyntax, 2},
        {"operator at the end before spaces", " x + ", "x", kSyntax, 5},
        {"operator first", "*2", "x", kSyntax, 0},
        {"two operators", "1*/2", "x", kSyntax, 2},
        {"two comparison characters", "1<=2", "x", kSyntax, 2},
        {"lone point", ".", "x", kSyntax, 0},
        {"point before exponent", ".e1", "x", kSyntax, 0},
        {"empty argument", "min(1,)", "x", kSyntax, 6},
        {"comma outside a call", "1,2", "x", kSyntax, 1},
        {"comma in a group", "(1,2)", "x", kSyntax, 2},
        {"other character as operand", "1+#", "x", kSyntax, 2},
        {"byte above 127", "1+\xff", "x", kSyntax, 2},
        {"eval without names", "eval()", "", kSyntax, 5},
        {"close without open", "1)", "x", kMismatched, 1},
        {"one close too many", "(x))", "x", kMismatched, 3},
        {"close after a call", "sin(1))", "x", kMismatched, 6},
        {"call cut at its comma, second half", "b)>1", "a,b", kMismatched, 1},
        {"open at the end", "(1", "x", kMissing, 2},
        {"call cut at its comma, first half", "min(a", "a,b", kMissing, 5},
        {"open call at the end", "min(1,2", "x", kMissing, 7},
        {"open groups at the end with spaces", "((1) ", "x", kMissing, 5},
        {"number after a number", "1.2.3", "x", kOperator, 3},
        {"name after a number", "2x", "x", kOperator, 1},
        {"exponent letter without digits", "1e", "x", kOperator, 1},
        {"exponent sign without digits", "1e+", "x", kOperator, 1},
        {"hexadecimal is not a number", "0x10", "x", kOperator, 1},
        {"digit after a name", "x2", "x", kOperator, 1},
        {"group after a group", "(1)(2)", "x", kOperator, 3},
        {"name after a call", "sin(1)x", "x", kOperator, 6},
        {"operator expected in an argument", "min(1 x,2)", "x", kOperator, 6},
        {"other character after an operand", "1!", "x", kOperator, 1},
        {"too few arguments", "min(1)", "x", kCount, 0},
        {"too many arguments", "1+sin(1,2)", "x", kCount, 2},
        {"if with two arguments", "if(1,2)", "x", kCount, 0},
        {"if with four arguments", "if(1,2,3,4)", "x", kCount, 0},
        {"eval with too few arguments", "eval(1)", "x,y", kCount, 0},
        {"eval with names absent", "eval(1)", "", kCount, 0},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        FunctionParser parser;
        EXPECT_EQ(parser.Parse(c.text, c.vars), c.position);
        ASSERT_NE(parser.ErrorMsg(), nullptr);
        EXPECT_STREQ(parser.ErrorMsg(), c.message);
    }
}

TEST(FunctionParserTest, NameListIsCheckedFirst) {
    // A name list holds letters only: digits, underscores, spaces and bytes above 127 are refused.
    // Letters are case-sensitive, so x and X may both appear. A name may repeat no other name, and
    // a name like "sin" is accepted. An empty entry is refused, except for one trailing comma. A
    // bad list fails at position 0 with kVars.
    const struct {
        const char *vars;
        bool valid;
    } cases[] = {
        {"", true},      {"x", true},    {"x,y", true},      {"x,", true},     {"x,y,", true},
        {"x,X", true},   {"sin", true},  {"abc,ab,a", true}, {",", false},     {",x", false},
        {"x,,y", false}, {"x,,", false}, {"x,x", false},     {"a,b,a", false}, {"x y", false},
        {" x", false},   {"x1", false},  {"x_y", false},     {"\xe4", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("vars: ") + c.vars);
        FunctionParser parser;
        // The text has its own syntax error, so only a list that passes gets as far as the text.
        int position = parser.Parse("1+", c.vars);
        if (c.valid) {
            EXPECT_EQ(position, 2);
            EXPECT_STREQ(parser.ErrorMsg(), kSyntax);
        } else {
            EXPECT_EQ(position, 0);
            EXPECT_STREQ(parser.ErrorMsg(), kVars);
        }
    }
}

// A null text is read as empty and fails at 0. A null name list is read as an empty one, so "2"
// parses, and Eval with no values gives 2.
TEST(FunctionParserTest, NullTextsReadAsEmpty) {
    FunctionParser parser;
    EXPECT_EQ(parser.Parse(nullptr, "x"), 0);
    EXPECT_STREQ(parser.ErrorMsg(), kSyntax);
    EXPECT_EQ(parser.Parse("2", nullptr), -1);
    EXPECT_EQ(parser.Eval(nullptr), 2);
}

TEST(FunctionParserTest, EvalRecomputesTheWholeExpression) {
    // eval evaluates the whole expression again, taking its arguments as the new values. With a=3
    // and b=1.5, the calls go (2,3), (1,6), (0,12), and since a<1 the result is b = 12. For "eval
    // as an operand" with n=4, eval(2) gives 2, eval(3) gives 1+2*2 = 5, and the result is 1+5*2 =
    // 11. Nesting up to 256 levels is allowed; one more gives 0. A separate bound on the number of
    // calls lets the 2047 calls for n=10 through, but stops the doubling at n=40.
    const struct {
        const char *name;
        const char *text;
        const char *vars;
        double values[2];
        double expected;
    } cases[] = {
        {"factorial", "if(n<1,1,n*eval(n-1))", "n", {5}, 120},
        {"two names in order", "if(a<1,b,eval(a-1,b*2))", "a,b", {3, 1.5}, 12},
        {"eval as an operand", "if(n>2,1+eval(n-1)*2,n)", "n", {4}, 11},
        {"two calls per level", "if(n<1,1,eval(n-1)+eval(n-1))", "n", {10}, 1024},
        {"error at the deepest level", "if(n<1,1/0,n+eval(n-1))", "n", {3}, 0},
        {"deepest nesting allowed", "if(n<1,0,1+eval(n-1))", "n", {256}, 256},
        {"one level beyond the bound", "if(n<1,0,1+eval(n-1))", "n", {257}, 0},
        {"unbounded recursion", "eval(n)", "n", {1}, 0},
        {"unbounded recursion under an operator", "1+eval(n+1)", "n", {1}, 0},
        {"calls doubling beyond the call bound", "if(n<1,1,eval(n-1)+eval(n-1))", "n", {40}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        FunctionParser parser;
        ASSERT_EQ(parser.Parse(c.text, c.vars), -1) << parser.ErrorMsg();
        EXPECT_EQ(parser.Eval(c.values), c.expected);
        // The stack is reused, so a second evaluation must give the same.
        EXPECT_EQ(parser.Eval(c.values), c.expected);
    }
}

// Nesting is refused while the text is parsed, at the 257th open parenthesis. For 257 groups, or
// 100000 of them, that is position 256. For "-sin(" repeated, each unit is five characters, so the
// '(' of the 257th unit is at 256*5+4 = 1284.
TEST(FunctionParserTest, DeepNestingIsRefusedWithoutOverflow) {
    FunctionParser parser;
    std::string nested = std::string(256, '(') + "1" + std::string(256, ')');
    ASSERT_EQ(parser.Parse(nested.c_str(), ""), -1);
    EXPECT_EQ(parser.Eval(nullptr), 1);

    nested = std::string(257, '(') + "1" + std::string(257, ')');
    EXPECT_EQ(parser.Parse(nested.c_str(), ""), 256);
    EXPECT_STREQ(parser.ErrorMsg(), kSyntax);

    std::string hostile;
    for (int i = 0; i < 100000; ++i) {
        hostile += "-sin(";
    }
    EXPECT_EQ(parser.Parse(hostile.c_str(), ""), 256 * 5 + 4);
    EXPECT_STREQ(parser.ErrorMsg(), kSyntax);

    hostile = std::string(100000, '(');
    EXPECT_EQ(parser.Parse(hostile.c_str(), ""), 256);
    EXPECT_STREQ(parser.ErrorMsg(), kSyntax);
}

// A failed Parse leaves no program behind, so Eval gives 0 even though a program had been parsed
// before. The next successful Parse clears ErrorMsg back to null; x+1 with x=3 then gives 4.
TEST(FunctionParserTest, FailedParseLeavesNothingToEvaluate) {
    FunctionParser parser;
    const double values[] = {3, 4};
    ASSERT_EQ(parser.Parse("x*y", "x,y"), -1);
    EXPECT_EQ(parser.Eval(values), 12);

    EXPECT_EQ(parser.Parse("x*", "x"), 2);
    EXPECT_STREQ(parser.ErrorMsg(), kSyntax);
    EXPECT_EQ(parser.Eval(values), 0);

    ASSERT_EQ(parser.Parse("x+1", "x"), -1);
    EXPECT_EQ(parser.ErrorMsg(), nullptr);
    EXPECT_EQ(parser.Eval(values), 4);
}

// A copy keeps its own program. Parsing the original again leaves the copy computing 2! = 2 while
// the original computes 2+1 = 3. Assigning from a failed parser carries over its message and its
// empty program. A moved-from parser has no message and evaluates to 0 until it is parsed again.
TEST(FunctionParserTest, CopiesAndMovesKeepTheirOwnProgram) {
    const double values[] = {2};
    FunctionParser original;
    ASSERT_EQ(original.Parse("if(n<1,1,n*eval(n-1))", "n"), -1);

    FunctionParser copy(original);
    ASSERT_EQ(original.Parse("n+1", "n"), -1);
    EXPECT_EQ(copy.Eval(values), 2);
    EXPECT_EQ(original.Eval(values), 3);

    copy = original;
    EXPECT_EQ(copy.Eval(values), 3);

    FunctionParser failed;
    EXPECT_EQ(failed.Parse(")", "n"), 0);
    copy = failed;
    EXPECT_STREQ(copy.ErrorMsg(), kSyntax);
    EXPECT_EQ(copy.Eval(values), 0);

    FunctionParser moved(std::move(original));
    EXPECT_EQ(moved.Eval(values), 3);
    // A moved-from parser can still be used.
    EXPECT_EQ(original.ErrorMsg(), nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.Eval(values), 0);
    ASSERT_EQ(original.Parse("n*10", "n"), -1);
    EXPECT_EQ(original.Eval(values), 20);

    moved = std::move(original);
    EXPECT_EQ(moved.Eval(values), 20);
}

} // namespace
