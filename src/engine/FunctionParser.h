#pragma once

#include <cstddef>
#include <vector>

/// Evaluator of the numeric expressions in rule conditions and successor parameters.
///
/// The description files are written in a fixed expression language (numbers, parameter names,
/// | & = < > + - * / % ^, unary minus, parentheses and a small table of functions including eval),
/// so this class accepts exactly that language and reports its parse errors with fixed messages.
/// Parse compiles the text once; Eval then only evaluates and allocates nothing. Eval works on the
/// object's own preallocated stack, so one object serves one thread at a time.
class FunctionParser {
public:
    FunctionParser();
    ~FunctionParser();
    FunctionParser(const FunctionParser &);
    FunctionParser &operator=(const FunctionParser &);
    FunctionParser(FunctionParser &&) noexcept;
    FunctionParser &operator=(FunctionParser &&) noexcept;

    /// Compiles the expression over the comma-separated variable names.
    /// Returns -1 when the text is valid, else the position of the error in the text as given (white
    /// space included), or 0 when the list of names is at fault.
    int Parse(const char *function, const char *vars);

    /// Evaluates the parsed expression; vars[i] is the value of the i-th name. An evaluation error
    /// (division by zero, a function outside its domain, eval recursing too deep) gives 0, and so does
    /// evaluating after a failed Parse.
    double Eval(const double *vars);

    /// The message of the last failed Parse, null when the last Parse succeeded.
    const char *ErrorMsg() const;

    /// The bytes the evaluator takes from the heap: itself, its compiled program and its stack.
    std::size_t memoryBytes() const;

private:
    struct Impl;
    Impl *impl;
};
