#pragma once

#include "FunctionParser.h"
#include "LString.h"
#include "NString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// One condition of a rule.
struct BNODE {
    /// The longest condition a node keeps, its terminating zero included.
    static constexpr std::size_t capacity = 256;

    BNODE *bNext;
    BNODE *bPrev;
    /// Up to 255 characters and the terminating zero, in memory of the condition's own size that the
    /// rule owns.
    char *bedingung;
};

/// One production rule or shape definition: its contexts, parameter names, conditions and
/// successor template, read once from its text and then applied any number of times.
class RuleClass {
public:
    const char *errormsg;  ///< the parse-error message of the last Checkbed or EinsatzString, or null
    LString *ReturnString; ///< the string built by the last EinsatzString, owned by the rule
    BNODE *BHead;
    BNODE *BTail;
    BNODE *BPos;
    NString rulestring; ///< the successor template
    /// The names of left context, predecessor and right context, joined by ','; at most 1023 characters
    /// and the terminating zero, in memory of the list's own size that the rule owns (an empty list takes
    /// none). A description may hold millions of rules, most of them with short lists or none.
    const char *ParameterList;
    bool kontextsensitiv;
    int32_t parameterbedingungen; ///< index of the ':' that opens the conditions, 0 when there are none
    char PreKontextZeichen;
    char PostKontextZeichen;
    LString Einsatz; ///< always empty; the turtle prints it for every placed shape
    char Einsatzzeichen;
    int32_t PreKontext;  ///< index of the '<' that ends the left context, 0 when there is none
    int32_t PostKontext; ///< index of the '>' that starts the right context, 0 when there is none

    RuleClass();
    ~RuleClass();
    RuleClass(const RuleClass &) = delete;
    RuleClass &operator=(const RuleClass &) = delete;

    /// Reads the rule text into the fields and prints the reading trace. Any text is read, however
    /// malformed; nothing is reported.
    void ReadRule(const char *x);
    /// True when every condition holds for the values; false when one is 0 or does not parse.
    bool Checkbed(const double *vars);
    /// The successor instantiated with the values, or null when one of its expressions does not
    /// parse. The string stays the rule's until its next call.
    LString *EinsatzString(const double *vars);
    /// The value of the successor's expression number k (counted over the whole template, in order),
    /// whose text is `text`: what EinsatzString would append, compiled once. False, with the error
    /// printed and in `errormsg` as EinsatzString reports it, when the text does not parse.
    bool SuccessorValue(std::size_t k, const char *text, const double *vars, double &value);
    /// Prints the rule.
    void Print() const;
    /// Prints the condition line.
    void PrintParameter() const;
    /// The bytes a rule that has been read takes from the heap: itself, its parameter list, its
    /// conditions and its successor template. What applying it adds (the evaluators it compiles on
    /// first use, the string it builds) is not counted.
    std::size_t memoryBytes() const;
    /// The bytes applying the rule has added to it and keeps: the evaluators compiled on first use and
    /// the string EinsatzString builds.
    std::size_t appliedBytes() const;

    /// The longest parameter list a rule keeps, its terminating zero included.
    static constexpr std::size_t parameterListCapacity = 1024;

private:
    // Each condition and successor expression is compiled on first use and then only evaluated.
    struct CompiledExpression {
        FunctionParser parser;
        const char *error = nullptr;
        bool parsed = false;
    };

    void clearConditions();
    void appendCondition(const char *text, std::size_t length);
    void setParameterList(const char *names);
    bool compile(CompiledExpression &expression, const char *text);

    std::vector<CompiledExpression> conditionParsers;
    std::vector<CompiledExpression> successorParsers;
};

/// How many values the rule's expressions may read: one per name of its parameter list. Counting the
/// separators gives an upper bound whatever the list's exact form, so a value array of this size is
/// never read past its end.
std::size_t parameterNameCount(const RuleClass &rule);
