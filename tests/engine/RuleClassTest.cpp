/*
 * Checks how RuleClass reads one rule text into its predecessor symbol, context offsets, parameter
 * name list, condition list and successor template, and how it then evaluates the conditions
 * (Checkbed) and builds a successor (EinsatzString) from a value array bound to the names by
 * position. Reading tests compare fields, the condition list and the template against tables, and
 * pin the trace text ReadRule prints. Apply tests compare the boolean, errormsg, the console
 * output and the built string. ReadRule must run before Print, Checkbed or EinsatzString. Each
 * test captures standard output so that the rule's prints can be compared or kept out of the log.
 */
#include "RuleClass.h"
#include "EngineTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::consoleForm;

// Reads a rule text without letting its trace into the test output.
std::unique_ptr<RuleClass> readQuietly(const std::string &text) {
    // Output is swallowed only while the capture object lives, so ReadRule has to run before it
    // goes out of scope.
    auto rule = std::make_unique<RuleClass>();
    testsupport::CaptureStdout quiet;
    rule->ReadRule(text.c_str());
    return rule;
}

// Returns the condition texts in list order, and checks along the way that each node's back link
// and the tail pointer agree with a forward walk.
std::vector<std::string> conditionsOf(const RuleClass &rule) {
    std::vector<std::string> conditions;
    const BNODE *previous = nullptr;
    for (const BNODE *b = rule.BHead; b != nullptr; b = b->bNext) {
        EXPECT_EQ(b->bPrev, previous);
        conditions.emplace_back(b->bedingung);
        previous = b;
    }
    EXPECT_EQ(rule.BTail, previous);
    return conditions;
}

// The template can only be seen through Print, so its console text is captured and returned;
// parameter expressions show inside braces, as in F({x*2}).
std::string templateOf(RuleClass &rule) {
    testsupport::CaptureStdout capture;
    rule.rulestring.Print();
    return capture.text();
}

// One row of the reading table: what a rule text must produce in each field after ReadRule.
struct ReadCase {
    const char *text;
    char einsatzzeichen;
    char preKontextZeichen; // '\0' when the rule has no left context
    char postKontextZeichen;
    // The expected offsets match the index of the separator in the text: in "A(a)<B>C(c)->X", '<'
    // sits at 4 and '>' at 6.
    int32_t preKontext;
    int32_t postKontext;
    // Index of ':' in the text, or 0 without conditions: "S>R(r):(r>0)" has ':' at 6.
    int32_t parameterbedingungen;
    // Names from the left context, the predecessor and the right context, in that order, joined by
    // commas; duplicates stay, as in "x,x".
    const char *parameterList;
    std::vector<std::string> conditions;
    const char *successor; // in the template's console form
};

TEST(RuleClassReadTest, PartsOfTheRuleText) {
    // The rows pin edge cases. Conditions are split at every comma, even one inside min(a,b). A
    // parameter list before the first successor symbol is dropped. Two lists after one symbol
    // merge into one. A newline is skipped. Spaces stay inside expressions.
    const ReadCase cases[] = {
        {"F->F[+F]F", 'F', 0, 0, 0, 0, 0, "", {}, "F[+F]F"},
        {"F(x)->F(x*2)", 'F', 0, 0, 0, 0, 0, "x", {}, "F({x*2})"},
        {"A(a)<B>C(c)->X", 'B', 'A', 'C', 4, 6, 0, "a,c", {}, "X"},
        {"A(a)<B(b)>C(c)->X", 'B', 'A', 'C', 4, 9, 0, "a,b,c", {}, "X"},
        {"A<B>C->D", 'B', 'A', 'C', 1, 3, 0, "", {}, "D"},
        {"L(u,v)<S->T", 'S', 'L', 0, 6, 0, 0, "u,v", {}, "T"},
        {"S>R(r):(r>0)->T(r-1)", 'S', 0, 'R', 0, 1, 6, "r", {"r>0"}, "T({r-1})"},
        {"A(x)<B(x)->B(x)", 'B', 'A', 0, 4, 0, 0, "x,x", {}, "B({x})"},
        {"A(a,b):(a>1,b<2)->X", 'A', 0, 0, 0, 0, 6, "a,b", {"a>1", "b<2"}, "X"},
        {"A(a,b):(min(a,b)>1)->X", 'A', 0, 0, 0, 0, 6, "a,b", {"min(a", "b)>1"}, "X"},
        {"A(a,b)->F(max(a,b),1)", 'A', 0, 0, 0, 0, 0, "a,b", {}, "F({max(a,b)},{1})"},
        {"A(l,w)->F(l, w)[+A(l*1.5,w*0.7)]",
         'A',
         0,
         0,
         0,
         0,
         0,
         "l,w",
         {},
         "F({l},{ w})[+A({l*1.5},{w*0.7})]"},
        {"F->F +F", 'F', 0, 0, 0, 0, 0, "", {}, "F +F"},
        {"F->", 'F', 0, 0, 0, 0, 0, "", {}, ""},
        {"X->(1)F(2)", 'X', 0, 0, 0, 0, 0, "", {}, "F({2})"},
        {"F->F(1)(2)", 'F', 0, 0, 0, 0, 0, "", {}, "F({1},{2})"},
        {"F->A\nB", 'F', 0, 0, 0, 0, 0, "", {}, "AB"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.text);
        auto rule = readQuietly(c.text);
        EXPECT_EQ(rule->Einsatzzeichen, c.einsatzzeichen);
        // A zero expected character means the rule has no such context, so the field is not
        // checked.
        if (c.preKontextZeichen != 0) {
            EXPECT_EQ(rule->PreKontextZeichen, c.preKontextZeichen);
        }
        if (c.postKontextZeichen != 0) {
            EXPECT_EQ(rule->PostKontextZeichen, c.postKontextZeichen);
        }
        EXPECT_EQ(rule->PreKontext, c.preKontext);
        EXPECT_EQ(rule->PostKontext, c.postKontext);
        // The context flag must be set exactly when either offset is nonzero.
        EXPECT_EQ(rule->kontextsensitiv, c.preKontext != 0 || c.postKontext != 0);
        EXPECT_EQ(rule->parameterbedingungen, c.parameterbedingungen);
        EXPECT_STREQ(rule->ParameterList, c.parameterList);
        EXPECT_EQ(conditionsOf(*rule), c.conditions);
        EXPECT_EQ(templateOf(*rule), c.successor);
        // Reading fills only the template; the instantiated successor stays empty until
        // EinsatzString runs.
        EXPECT_EQ(rule->Einsatz.ZHead, nullptr);
    }
}

// The whole trace is compared byte for byte, so any change to what ReadRule prints breaks this
// test.
TEST(RuleClassReadTest, TraceOfASimpleParametricRule) {
    RuleClass rule;
    testsupport::CaptureStdout capture;
    rule.ReadRule("F(x)->F(x*2)");
    EXPECT_EQ(capture.text(), "Dies ist x:||F(x)->F(x*2)||\n"
                              "0 0 0\n"
                              "Zeichen: F \n"
                              "x[]: <F(x)->F(x*2)>\n"
                              "parameterbedingungen: 0. zeiger: 4, PreKontext: 0, PostKontext 0\n"
                              "--------s0--2----\n"
                              "--------e2---3---\n"
                              "Prekontext: 0 PostKontext 0 Laenge Paramlist: 1 Alle Paramter=<x>\n"
                              "Appending: <x*2>\n"
                              "2 Appendding <x*2>\n");
}

TEST(RuleClassReadTest, TraceOfARuleWithContextsConditionsAndExpressionList) {
    RuleClass rule;
    testsupport::CaptureStdout capture;
    // Uses both contexts, two conditions and a two-value list at once, so one trace covers the
    // branches for each; Print runs afterwards, and its lines show the conditions joined with &&.
    rule.ReadRule("A(a)<B(b)>C(c):(a>b,c<1)->F(a,b)+");
    rule.Print();
    EXPECT_EQ(capture.text(), "Dies ist x:||A(a)<B(b)>C(c):(a>b,c<1)->F(a,b)+||\n"
                              "0 5 10\n"
                              "Zeichen: A  B  C \n"
                              "x[]: <A(a)<B(b)>C(c):(a>b,c<1)->F(a,b)+>\n"
                              "parameterbedingungen: 14. zeiger: 24, PreKontext: 4, PostKontext 9\n"
                              "Prekontext: 4 PostKontext 9 Laenge Paramlist: 5 Alle Paramter=<a,b,c>\n"
                              "F3 Appendding <a> 1 1\n"
                              "Appending: <a>\n"
                              "Appending: <b>\n"
                              "2 Appendding <b>\n"
                              " Regel: A<B>C->F({a},{b})+\n"
                              "[kontextsensitiv][parameterbedingungen]\n"
                              "Parameter: a,b,c\n"
                              "Parameterbedingungen: (a>b)&&(c<1)\n");
}

TEST(RuleClassReadTest, TraceOfConditionsWithoutRightContextAndOfAListBeforeTheFirstSymbol) {
    RuleClass rule;
    testsupport::CaptureStdout capture;
    // A list before the first successor symbol makes ReadRule print ERROR! in its trace and then
    // read on.
    rule.ReadRule("B(n):(n>0)->(n)C");
    EXPECT_EQ(capture.text(), "Dies ist x:||B(n):(n>0)->(n)C||\n"
                              "0 0 0\n"
                              "Zeichen: B \n"
                              "x[]: <B(n):(n>0)->(n)C>\n"
                              "parameterbedingungen: 4. zeiger: 10, PreKontext: 0, PostKontext 0\n"
                              "--------s0--2----\n"
                              "--------e1---3---\n"
                              "Prekontext: 0 PostKontext 0 Laenge Paramlist: 1 Alle Paramter=<n>\n"
                              "Appending: <n>\n"
                              "ERROR!\n"
                              "2 Appendding <n>\n");
}

TEST(RuleClassReadTest, PrintForms) {
    struct Case {
        const char *text;
        const char *printed;
    };
    // Print adds a flag line only for contexts or conditions, and the parameter and condition
    // lines only when there are conditions.
    const Case cases[] = {
        {"F->F[+F]F", " Regel: F->F[+F]F\n"},
        {"F->", " Regel: F->\n"},
        {"A<B->C", " Regel: A<B->C\n[kontextsensitiv]\n"},
        {"A(x):(x>1)->A(x-1)", " Regel: A->A({x-1})\n[parameterbedingungen]\nParameter: x\n"
                               "Parameterbedingungen: (x>1)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto rule = readQuietly(c.text);
        testsupport::CaptureStdout capture;
        rule->Print();
        EXPECT_EQ(capture.text(), c.printed);
    }
}

// Fixed-size fields cut what does not fit instead of writing past their end.
TEST(RuleClassReadTest, LongTextsAreCutAtTheirFields) {
    // 600-character names in three contexts need about 1800 characters, so the list is cut at
    // 1023: the first 602 characters are the whole first name, a comma and the first letter of the
    // second.
    const std::string longName(600, 'n');
    auto names = readQuietly("A(" + longName + ")<B(" + longName + ")>C(" + longName + ")->X");
    EXPECT_EQ(std::strlen(names->ParameterList), 1023u);
    EXPECT_EQ(std::string(names->ParameterList, 602), longName + "," + "n");

    const std::string longCondition(300, 'c');
    // The first condition is cut to 255 characters, yet the comma after it still starts the next
    // condition, "c>1".
    auto condition = readQuietly("A(c):(" + longCondition + ",c>1)->X");
    EXPECT_EQ(conditionsOf(*condition), (std::vector<std::string>{std::string(255, 'c'), "c>1"}));

    const std::string longExpression(300, '1');
    RuleClass rule;
    testsupport::CaptureStdout capture;
    rule.ReadRule(("F->F(" + longExpression + ",2)").c_str());
    const std::string cut(255, '1');
    // The 300-digit expression is cut to 255 digits both in the trace and in the stored template
    // parameter.
    EXPECT_NE(capture.text().find("F3 Appendding <" + cut + "> 255 255\nAppending: <" + cut + ">\n"),
              std::string::npos);
    EXPECT_EQ(std::string(rule.rulestring.ZHead->PHead->Parameter), cut);
}

// Texts outside the rule syntax are read by the same steps without reading or writing outside
// memory; the sanitizer builds check that.
TEST(RuleClassReadTest, MalformedTextsAreReadSafely) {
    // The texts cover an empty rule, a missing arrow, stray or unbalanced brackets, repeated
    // contexts, long runs of brackets and non-ASCII bytes.
    const std::string cases[] = {
        "",
        "F",
        "->",
        "->F(1)",
        "F:",
        "F:(",
        "F:(->X",
        "F:()->X",
        "F:(a,->X",
        "ABCDEF->X",
        "A(a)<B(b)>C(c)>D(d)<E(e)->X",
        "<>:->",
        ")))->F)))(",
        "F->F(((",
        "F->F(a,(b,c)",
        std::string(500, '('),
        std::string(500, ')') + "->" + std::string(500, ')'),
        "A(" + std::string(500, '(') + "->X",
        "\x01\xff\x80(->\x80(\xfe,\x7f)",
        "F(x->F(x)",
        "F(x)",
        "A(a):(a>1)",
    };
    // 512 values give each name a rule might bind a slot to read, whatever the malformed text
    // yields.
    std::vector<double> values(512, 1.0);
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        auto rule = readQuietly(text);
        testsupport::CaptureStdout quiet;
        rule->Print();
        // Checkbed and EinsatzString also run on every malformed rule, so that evaluation is
        // exercised as well as reading.
        rule->Checkbed(values.data());
        rule->EinsatzString(values.data());
        // The list always keeps room for its terminator inside the fixed field.
        EXPECT_LT(std::strlen(rule->ParameterList), RuleClass::parameterListCapacity);
    }
}

TEST(RuleClassReadTest, TextWithoutArrowHasNoSuccessor) {
    // Without "->" the predecessor is still read, but no successor template is built.
    auto rule = readQuietly("F(x)F(x)");
    EXPECT_EQ(rule->Einsatzzeichen, 'F');
    EXPECT_EQ(rule->rulestring.ZHead, nullptr);
}

// One row of the apply table: the values bound by position and what Checkbed and EinsatzString
// must yield.
struct ApplyCase {
    const char *name;
    const char *rule;
    std::vector<double> values;
    bool holds;
    const char *checkMessage;  // errormsg after Checkbed, null for none
    const char *successor;     // console form of the instantiated string; null when it fails
    const char *stringMessage; // errormsg after EinsatzString, null for none
};

// The rows show that any nonzero result holds, NaN included, and zero fails. Division by zero
// gives 0 with no message. EinsatzString builds the successor even when a condition fails. A
// condition cut at its comma is an error. Two equal names make every parse fail.
const ApplyCase applyCases[] = {
    {"NoConditionsNoNames", "F->F[+F]F", {}, true, nullptr, "F[+F]F", nullptr},
    {"TwoConditionsBothHold", "A(a,b):(a>1,b<2)->X(a+b)", {2, 1}, true, nullptr, "X(3.000000)", nullptr},
    {"SecondConditionFails", "A(a,b):(a>1,b<2)->X", {2, 3}, false, nullptr, "X", nullptr},
    {"QuarterHolds", "A(a):(a)->X", {0.25}, true, nullptr, "X", nullptr},
    {"ZeroFails", "A(a):(a)->X", {0}, false, nullptr, "X", nullptr},
    {"NotANumberHolds",
     "A(a):(a)->X",
     {std::numeric_limits<double>::quiet_NaN()},
     true,
     nullptr,
     "X",
     nullptr},
    {"DivisionByZeroGivesZeroQuietly",
     "A(a):(a/0)->X(1/0,a)",
     {3},
     false,
     nullptr,
     "X(0.000000,3.000000)",
     nullptr},
    {"BindingByPosition",
     "A(a)<B(b)>C(c)->X(a,b,c)",
     {1, 2, 3},
     true,
     nullptr,
     "X(1.000000,2.000000,3.000000)",
     nullptr},
    {"ContextNamesAroundANamelessPredecessor",
     "A(a)<B>C(c)->X(c-a)",
     {1, 9},
     true,
     nullptr,
     "X(8.000000)",
     nullptr},
    {"FunctionWithSeveralArguments",
     "A(a,b)->F(max(a,b),1)",
     {4, 7},
     true,
     nullptr,
     "F(7.000000,1.000000)",
     nullptr},
    {"SpacesInsideExpressions",
     "A(l,w)->F(l * 2, w)",
     {1.5, 2},
     true,
     nullptr,
     "F(3.000000,2.000000)",
     nullptr},
    {"EmptySuccessor", "A(a)->", {1}, true, nullptr, "", nullptr},
    {"ListBeforeFirstSymbolIsDropped", "A(a)->(a)B(a)", {5}, true, nullptr, "B(5.000000)", nullptr},
    {"ConditionCutAtItsComma", "A(a,b):(min(a,b)>1)->X", {2, 3}, false, "Missing ')'", "X", nullptr},
    {"LaterConditionStillParsed", "A(a):(a,b>1)->X", {0}, false, "Syntax error", "X", nullptr},
    {"DuplicatedNames",
     "A(x)<B(x):(x>0)->B(x)",
     {1, 2},
     false,
     "Syntax error in parameter 'Vars' given to FunctionParser::Parse()",
     nullptr,
     "Syntax error in parameter 'Vars' given to FunctionParser::Parse()"},
    {"UnknownNameInSuccessor", "A(a)->F(a)G(b)", {1}, true, nullptr, nullptr, "Syntax error"},
};

// Expected console line for one reported error: "FEHLER! " plus the message, or nothing when there
// is none.
std::string fehler(const char *message) {
    return message != nullptr ? "FEHLER! " + std::string(message) + "\n" : "";
}

TEST(RuleClassApplyTest, ConditionsAndSuccessors) {
    for (const ApplyCase &c : applyCases) {
        SCOPED_TRACE(c.name);
        auto rule = readQuietly(c.rule);
        std::vector<double> values = c.values;
        // Padding to 60 zeros gives every name a value even where the case lists fewer.
        values.resize(60, 0.0);

        testsupport::CaptureStdout capture;
        EXPECT_EQ(rule->Checkbed(values.data()), c.holds);
        // errormsg is read straight after each call, because the next call sets it anew.
        const char *checkMessage = rule->errormsg;
        LString *result = rule->EinsatzString(values.data());
        const char *stringMessage = rule->errormsg;
        EXPECT_EQ(capture.text(), fehler(c.checkMessage) + fehler(c.stringMessage));

        EXPECT_EQ(checkMessage == nullptr, c.checkMessage == nullptr);
        if (c.checkMessage != nullptr && checkMessage != nullptr) {
            EXPECT_STREQ(checkMessage, c.checkMessage);
        }
        EXPECT_EQ(stringMessage == nullptr, c.stringMessage == nullptr);
        if (c.stringMessage != nullptr && stringMessage != nullptr) {
            EXPECT_STREQ(stringMessage, c.stringMessage);
        }
        if (c.successor == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            // The result must be the rule's own ReturnString, not a separate object.
            EXPECT_EQ(result, rule->ReturnString);
            EXPECT_EQ(consoleForm(*result), c.successor);
        }
    }
}

// The message is printed and set on every call, as if each call parsed anew, and a call that
// follows a failed one starts with errormsg cleared.
TEST(RuleClassApplyTest, ParseErrorsAreReportedOnEveryCall) {
    // Both the second condition and the second successor expression end early, so each call
    // reaches a parse error.
    auto rule = readQuietly("A(a):(a>1,a<)->B(a)C(a+)");
    const double values[1] = {2};
    // Three rounds show that the error is printed and errormsg set on every call, not only the
    // first.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        testsupport::CaptureStdout capture;
        EXPECT_FALSE(rule->Checkbed(values));
        EXPECT_STREQ(rule->errormsg, "Syntax error");
        EXPECT_EQ(rule->EinsatzString(values), nullptr);
        EXPECT_STREQ(rule->errormsg, "Syntax error");
        EXPECT_EQ(capture.text(), "FEHLER! Syntax error\nFEHLER! Syntax error\n");
        // The string keeps what was built before the failing expression.
        EXPECT_EQ(consoleForm(*rule->ReturnString), "B(2.000000)C");
    }

    // A fresh rule whose conditions parse must leave errormsg null after Checkbed.
    auto good = readQuietly("A(a):(a>1)->B(a)");
    testsupport::CaptureStdout quiet;
    good->Checkbed(values);
    EXPECT_EQ(good->errormsg, nullptr);
}

TEST(RuleClassApplyTest, ReturnStringIsRebuiltOnEachCall) {
    auto rule = readQuietly("A(l,w)->F(l,w)[+A(l*1.5,w*0.7)][-A(l*1.5,w*0.7)]");
    const double first[2] = {2, 1};
    const double second[2] = {0.1, 4};
    // The same rule is applied twice with different values to see that the second call replaces
    // the first string's content.
    LString *a = rule->EinsatzString(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(consoleForm(*a), "F(2.000000,1.000000)[+A(3.000000,0.700000)][-A(3.000000,0.700000)]");
    LString copy;
    // set copies the first result into a separate string, so the later check shows that the copy
    // keeps its values after ReturnString is rebuilt.
    copy.set(a);
    LString *b = rule->EinsatzString(second);
    ASSERT_NE(b, nullptr);
    // F, [, +, A, ], [, -, A and ] make 9 symbols.
    EXPECT_EQ(b->size, 9);
    // Values are stored as float: 0.1 comes back as 0.1f, not the double 0.1.
    EXPECT_EQ(b->ZHead->PHead->Parameter, 0.1f) << "stored as the float nearest to the value";
    EXPECT_EQ(b->ZHead->PTail->Parameter, 4.0f);
    EXPECT_EQ(consoleForm(copy), "F(2.000000,1.000000)[+A(3.000000,0.700000)][-A(3.000000,0.700000)]");
}

TEST(RuleClassApplyTest, ExpressionLanguageThroughASuccessor) {
    struct Case {
        const char *expression;
        float value;
    };
    // The expected values pin the operator rules. -2^2 is 4, so unary minus binds before ^. 2^3^2
    // is 64, so ^ groups from the left. % takes the sign of the left operand. & counts 0.4 as
    // false and 0.6 as true. 1|(1/0) gives 0. if(1, 2, 1/0) gives 2. int(-2.5) gives -3.
    const Case cases[] = {
        {"-2^2", 4},  {"2^3^2", 64}, {"7%-3", 1},    {"-7%3", -1},         {"0.4&1", 0},
        {"0.6&1", 1}, {"1=1.0", 1},  {"1|(1/0)", 0}, {"if(1, 2, 1/0)", 2}, {"int(-2.5)", -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        // The expression is placed as the only parameter of one successor symbol and read back
        // from that symbol's first parameter.
        auto rule = readQuietly(std::string("A->X(") + c.expression + ")");
        const double unused[1] = {0};
        LString *result = rule->EinsatzString(unused);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->ZHead->PHead, nullptr);
        EXPECT_EQ(result->ZHead->PHead->Parameter, c.value);
    }
}

} // namespace
