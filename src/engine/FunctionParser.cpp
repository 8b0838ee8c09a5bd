#include "FunctionParser.h"
#include "HeapBytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

const char *const kSyntaxError = "Syntax error";
const char *const kMismatchedParenthesis = "Mismatched parenthesis";
const char *const kMissingParenthesis = "Missing ')'";
const char *const kOperatorExpected = "Syntax error. Operator expected";
const char *const kBadVars = "Syntax error in parameter 'Vars' given to FunctionParser::Parse()";
const char *const kIllegalParameterCount = "Illegal number of parameters to function";

// The parser descends once per open parenthesis, so the nesting is bounded to keep a hostile text from
// overflowing the stack; deeper text is refused with "Syntax error". A rule expression has at most 255
// characters and so can never come near this depth.
constexpr int kMaxNesting = 256;

// Nothing in the language stops an expression that calls eval without an if around it, so eval calls
// may nest at most this deep; a deeper call is an evaluation error and the whole expression gives 0.
constexpr int kMaxEvalDepth = 256;

// Two eval calls in one expression double the work at every level, so the number of eval calls within
// one Eval is bounded as well; past it the whole expression gives 0 instead of running for ages.
constexpr long kMaxEvalCalls = 100000;

// The evaluation stack is preallocated at Parse for the deepest eval recursion. An enormous expression
// would need more than this many values for all levels; it then gets fewer levels, and an eval call that
// finds no room left is an evaluation error like one past kMaxEvalDepth.
constexpr std::size_t kMaxStackValues = std::size_t{1} << 18;

enum class Op : std::uint8_t {
    Const,
    Var,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,
    Lt,
    Gt,
    And,
    Or,
    Abs,
    Exp,
    Ceil,
    Floor,
    Log,
    Sqrt,
    Int,
    Sinh,
    Cosh,
    Tanh,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Min,
    Max,
    JumpIfFalse,
    Jump,
    Eval,
    End,
    // A binary operator whose right operand is a number, which the instruction carries.
    AddConst,
    SubConst,
    MulConst,
    DivConst,
    PowConst,
    EqConst,
    LtConst,
    GtConst,
};

struct Instr {
    Op op;
    std::int32_t arg; // variable index, jump target or eval argument count
    double value;     // the constant of Op::Const
};

// Argument count of eval: one per parameter name.
constexpr int kArgsPerName = -1;

struct Function {
    std::string_view name;
    Op op;
    int args;
};

// `if` is compiled to jumps and has no operation of its own; Op::End marks it here.
constexpr Function kFunctions[] = {
    {"abs", Op::Abs, 1},   {"exp", Op::Exp, 1},   {"ceil", Op::Ceil, 1}, {"floor", Op::Floor, 1},
    {"log", Op::Log, 1},   {"sqrt", Op::Sqrt, 1}, {"int", Op::Int, 1},   {"sinh", Op::Sinh, 1},
    {"cosh", Op::Cosh, 1}, {"tanh", Op::Tanh, 1}, {"sin", Op::Sin, 1},   {"cos", Op::Cos, 1},
    {"tan", Op::Tan, 1},   {"asin", Op::Asin, 1}, {"acos", Op::Acos, 1}, {"atan", Op::Atan, 1},
    {"min", Op::Min, 2},   {"max", Op::Max, 2},   {"if", Op::End, 3},    {"eval", Op::Eval, kArgsPerName},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Rounding halves away from 0 and testing against 0 comes down to this; a NaN is not 0.
inline bool truthy(double x) {
    return !(std::fabs(x) < 0.5);
}

int precedence(char c) {
    switch (c) {
    case '|':
        return 1;
    case '&':
        return 2;
    case '=':
    case '<':
    case '>':
        return 3;
    case '+':
    case '-':
        return 4;
    case '*':
    case '/':
    case '%':
        return 5;
    case '^':
        return 6;
    default:
        return 0;
    }
}

Op binaryOp(char c) {
    switch (c) {
    case '|':
        return Op::Or;
    case '&':
        return Op::And;
    case '=':
        return Op::Eq;
    case '<':
        return Op::Lt;
    case '>':
        return Op::Gt;
    case '+':
        return Op::Add;
    case '-':
        return Op::Sub;
    case '*':
        return Op::Mul;
    case '/':
        return Op::Div;
    case '%':
        return Op::Mod;
    default:
        return Op::Pow;
    }
}

// Converts a text already known to be one of the accepted number forms. from_chars does not depend on
// the C locale, which the window may set to one with a decimal comma. Out of range it leaves the value
// alone, so overflow and underflow are settled here the way strtod settles them.
double toNumber(const char *first, const char *last) {
    double value = 0;
    if (std::from_chars(first, last, value, std::chars_format::general).ec == std::errc{})
        return value;
    // The decimal exponent of the leading digit tells the two apart.
    long digits = 0;
    long point = -1;
    long firstNonZero = -1;
    const char *p = first;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = digits;
            continue;
        }
        if (*p != '0' && firstNonZero < 0)
            firstNonZero = digits;
        ++digits;
    }
    if (point < 0)
        point = digits;
    long long exponent = 0;
    if (p != last) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        for (; p != last; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    long long magnitude = exponent + point - firstNonZero;
    return magnitude > 0 ? HUGE_VAL : 0.0;
}

struct Program {
    std::vector<Instr> code;
    int names = 0;
    int frameSize = 0; // the most values one evaluation of the expression holds at once
    bool usesEval = false;
};

// Compiles one text into postfix code; each parse step returns false once an error has been recorded.
class Compiler {
public:
    bool setNames(const char *vars);
    bool compile(const char *function);

    Program program;
    const char *message = nullptr;
    int position = 0;

private:
    bool parseExpression(int minPrecedence);
    bool parseOperand();
    bool parseNumber();
    bool parseName();
    bool parseCall(const Function &function, std::size_t nameStart);
    bool enterParenthesis();
    bool fail(const char *text, std::size_t at);
    void emit(Op op, int stackChange, std::int32_t arg = 0, double value = 0);
    void emitBinary(Op op);
    void markJumpTarget(std::size_t instruction);
    char peek() const { return text[pos]; }
    bool atEnd() const { return pos >= text.size(); }

    std::string namesText;
    std::vector<std::string_view> names;
    std::string text;               // the expression with white space removed
    std::vector<int> originalIndex; // position in the given text of each character of `text`, and its end
    std::size_t pos = 0;
    int depth = 0;
    int nesting = 0;
    std::size_t lastJumpTarget = 0;
};

bool Compiler::setNames(const char *vars) {
    namesText = vars ? vars : "";
    std::size_t end = namesText.size();
    if (end > 0 && namesText[end - 1] == ',')
        --end;
    if (!namesText.empty()) {
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = namesText.find(',', start);
            if (comma == std::string::npos || comma > end)
                comma = end;
            std::string_view name(namesText.data() + start, comma - start);
            if (name.empty() || !std::all_of(name.begin(), name.end(), isLetter))
                return false;
            names.push_back(name);
            if (comma == end)
                break;
            start = comma + 1;
        }
    }
    std::vector<std::string_view> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return false;
    program.names = static_cast<int>(names.size());
    return true;
}

bool Compiler::compile(const char *function) {
    const char *source = function ? function : "";
    std::size_t length = std::strlen(source);
    text.reserve(length);
    originalIndex.reserve(length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (!isSpace(source[i])) {
            text.push_back(source[i]);
            originalIndex.push_back(static_cast<int>(i));
        }
    }
    originalIndex.push_back(static_cast<int>(length));

    if (!parseExpression(1))
        return false;
    if (!atEnd()) {
        // Every operator has been taken by parseExpression, so what is left is no operator at all.
        if (peek() == ')')
            return fail(kMismatchedParenthesis, pos);
        return fail(peek() == ',' ? kSyntaxError : kOperatorExpected, pos);
    }
    emit(Op::End, 0);
    return true;
}

bool Compiler::fail(const char *msg, std::size_t at) {
    message = msg;
    position = originalIndex[std::min(at, text.size())];
    return false;
}

void Compiler::emit(Op op, int stackChange, std::int32_t arg, double value) {
    program.code.push_back(Instr{op, arg, value});
    depth += stackChange;
    program.frameSize = std::max(program.frameSize, depth);
}

// Folds a number that is the right operand into the operator, which saves a dispatch on the hot path.
// A number that ends an `if` branch is not the operand of what follows the `if`, so nothing folds across
// a jump target. Division by the number 0 stays unfolded so that it still fails when evaluated.
void Compiler::emitBinary(Op op) {
    std::size_t last = program.code.size() - 1;
    if (program.code[last].op == Op::Const && last >= lastJumpTarget) {
        double value = program.code[last].value;
        Op folded = Op::End;
        switch (op) {
        case Op::Add:
            folded = Op::AddConst;
            break;
        case Op::Sub:
            folded = Op::SubConst;
            break;
        case Op::Mul:
            folded = Op::MulConst;
            break;
        case Op::Div:
            folded = value != 0 ? Op::DivConst : Op::End;
            break;
        case Op::Pow:
            folded = Op::PowConst;
            break;
        case Op::Eq:
            folded = Op::EqConst;
            break;
        case Op::Lt:
            folded = Op::LtConst;
            break;
        case Op::Gt:
            folded = Op::GtConst;
            break;
        default:
            break;
        }
        if (folded != Op::End) {
            program.code[last].op = folded;
            --depth;
            return;
        }
    }
    emit(op, -1);
}

void Compiler::markJumpTarget(std::size_t instruction) {
    lastJumpTarget = program.code.size();
    program.code[instruction].arg = static_cast<std::int32_t>(lastJumpTarget);
}

// Precedence climbing: the right operand of an operator takes only stronger operators, so equal ones
// associate to the left (2^3^2 is 64).
bool Compiler::parseExpression(int minPrecedence) {
    if (!parseOperand())
        return false;
    for (;;) {
        char c = atEnd() ? '\0' : peek();
        int p = precedence(c);
        if (p == 0 || p < minPrecedence)
            return true;
        ++pos;
        if (!parseExpression(p + 1))
            return false;
        emitBinary(binaryOp(c));
    }
}

// An operand with its optional unary minus, which binds tighter than '^' (-2^2 is 4). A second '-' is
// no operand and so a syntax error.
bool Compiler::parseOperand() {
    bool negate = !atEnd() && peek() == '-';
    if (negate)
        ++pos;
    if (atEnd())
        return fail(kSyntaxError, pos);
    char c = peek();
    bool literal = false;
    if (isDigit(c) || (c == '.' && pos + 1 < text.size() && isDigit(text[pos + 1]))) {
        literal = true;
        if (!parseNumber())
            return false;
    } else if (isLetter(c)) {
        if (!parseName())
            return false;
    } else if (c == '(') {
        if (!enterParenthesis())
            return false;
        ++pos;
        if (!parseExpression(1))
            return false;
        if (atEnd())
            return fail(kMissingParenthesis, pos);
        if (peek() != ')')
            return fail(peek() == ',' ? kSyntaxError : kOperatorExpected, pos);
        ++pos;
        --nesting;
    } else {
        return fail(kSyntaxError, pos);
    }
    if (negate) {
        if (literal)
            program.code.back().value = -program.code.back().value;
        else
            emit(Op::Neg, 0);
    }
    return true;
}

// Only the decimal forms are numbers; whatever else strtod might take (hexadecimal, "inf") is not, so
// "0x1" reads as 0 followed by the name x.
bool Compiler::parseNumber() {
    std::size_t start = pos;
    while (!atEnd() && isDigit(peek()))
        ++pos;
    if (!atEnd() && peek() == '.') {
        ++pos;
        while (!atEnd() && isDigit(peek()))
            ++pos;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        std::size_t q = pos + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < text.size() && isDigit(text[q])) {
            while (q < text.size() && isDigit(text[q]))
                ++q;
            pos = q;
        }
    }
    emit(Op::Const, 1, 0, toNumber(text.data() + start, text.data() + pos));
    return true;
}

bool Compiler::parseName() {
    std::size_t start = pos;
    while (!atEnd() && isLetter(peek()))
        ++pos;
    std::string_view name(text.data() + start, pos - start);
    for (const Function &function : kFunctions) {
        if (function.name == name) {
            if (atEnd() || peek() != '(')
                return fail(kSyntaxError, pos);
            return parseCall(function, start);
        }
    }
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return fail(kSyntaxError, start);
    emit(Op::Var, 1, static_cast<std::int32_t>(found - names.begin()));
    return true;
}

// `if` becomes condition, jump to the second branch when it is 0, first branch, jump past the second
// branch, second branch: only the chosen branch is evaluated.
bool Compiler::parseCall(const Function &function, std::size_t nameStart) {
    if (!enterParenthesis())
        return false;
    ++pos;
    bool isIf = function.name == "if";
    int depthBefore = depth;
    std::size_t skipFirst = 0;
    std::size_t skipSecond = 0;
    int count = 0;
    for (;;) {
        if (!parseExpression(1))
            return false;
        ++count;
        if (atEnd())
            return fail(kMissingParenthesis, pos);
        if (peek() == ')') {
            ++pos;
            break;
        }
        if (peek() != ',')
            return fail(kOperatorExpected, pos);
        ++pos;
        if (isIf && count == 1) {
            skipFirst = program.code.size();
            emit(Op::JumpIfFalse, -1);
        } else if (isIf && count == 2) {
            skipSecond = program.code.size();
            emit(Op::Jump, 0);
            markJumpTarget(skipFirst);
            depth = depthBefore;
        }
    }
    --nesting;
    int wanted = function.args == kArgsPerName ? program.names : function.args;
    if (count != wanted)
        return fail(kIllegalParameterCount, nameStart);
    if (isIf) {
        markJumpTarget(skipSecond);
    } else if (function.op == Op::Eval) {
        program.usesEval = true;
        emit(Op::Eval, 1 - count, count);
    } else {
        emit(function.op, 1 - count);
    }
    return true;
}

bool Compiler::enterParenthesis() {
    if (++nesting > kMaxNesting)
        return fail(kSyntaxError, pos);
    return true;
}

} // namespace

struct FunctionParser::Impl {
    Program program;
    std::vector<double> stack;
    const double *stackEnd = nullptr;
    std::ptrdiff_t frameSlots = 1; // stack slots one evaluation of the expression may fill
    const char *error = nullptr;
    long evalCalls = 0;

    void adopt(Program compiled);
    bool run(const double *vars, double *base, int evalDepth, double &result);
};

void FunctionParser::Impl::adopt(Program compiled) {
    program = std::move(compiled);
    // The top value lives in a register, but a push stores the one below it, and an eval call stores its
    // last argument as well: one slot more than the deepest stack.
    std::size_t frame = static_cast<std::size_t>(program.frameSize) + 1;
    frameSlots = static_cast<std::ptrdiff_t>(frame);
    std::size_t size = frame;
    if (program.usesEval)
        size += std::min(frame * kMaxEvalDepth, std::max(kMaxStackValues, frame));
    stack.assign(size, 0.0);
    stackEnd = stack.data() + stack.size();
}

// The hot path: the caller's values are read in place and the stack was sized at Parse, so nothing is
// allocated. The top of the stack is kept in `top` so that each operation does not wait for the store of
// the one before. Returns false on an evaluation error, which makes the whole expression 0.
bool FunctionParser::Impl::run(const double *vars, double *base, int evalDepth, double &result) {
    const Instr *const code = program.code.data();
    const Instr *ip = code;
    double *sp = base; // the slots below the top
    double top = 0;
    for (;;) {
        const Instr &in = *ip++;
        switch (in.op) {
        case Op::Const:
            *sp++ = top;
            top = in.value;
            break;
        case Op::Var:
            *sp++ = top;
            top = vars[in.arg];
            break;
        case Op::Neg:
            top = -top;
            break;
        case Op::Add:
            top = *--sp + top;
            break;
        case Op::Sub:
            top = *--sp - top;
            break;
        case Op::Mul:
            top = *--sp * top;
            break;
        case Op::Div:
            if (top == 0)
                return false;
            top = *--sp / top;
            break;
        case Op::Mod:
            if (top == 0)
                return false;
            top = std::fmod(*--sp, top);
            break;
        case Op::Pow:
            top = std::pow(*--sp, top);
            break;
        case Op::Eq:
            top = *--sp == top ? 1.0 : 0.0;
            break;
        case Op::Lt:
            top = *--sp < top ? 1.0 : 0.0;
            break;
        case Op::Gt:
            top = *--sp > top ? 1.0 : 0.0;
            break;
        case Op::And: {
            double left = *--sp;
            top = truthy(left) && truthy(top) ? 1.0 : 0.0;
            break;
        }
        case Op::Or: {
            double left = *--sp;
            top = truthy(left) || truthy(top) ? 1.0 : 0.0;
            break;
        }
        case Op::Abs:
            top = std::fabs(top);
            break;
        case Op::Exp:
            top = std::exp(top);
            break;
        case Op::Ceil:
            top = std::ceil(top);
            break;
        case Op::Floor:
            top = std::floor(top);
            break;
        case Op::Log:
            if (top <= 0)
                return false;
            top = std::log(top);
            break;
        case Op::Sqrt:
            if (top < 0)
                return false;
            top = std::sqrt(top);
            break;
        case Op::Int:
            top = std::round(top);
            break;
        case Op::Sinh:
            top = std::sinh(top);
            break;
        case Op::Cosh:
            top = std::cosh(top);
            break;
        case Op::Tanh:
            top = std::tanh(top);
            break;
        case Op::Sin:
            top = std::sin(top);
            break;
        case Op::Cos:
            top = std::cos(top);
            break;
        case Op::Tan:
            top = std::tan(top);
            break;
        case Op::Asin:
            if (top < -1 || top > 1)
                return false;
            top = std::asin(top);
            break;
        case Op::Acos:
            if (top < -1 || top > 1)
                return false;
            top = std::acos(top);
            break;
        case Op::Atan:
            top = std::atan(top);
            break;
        case Op::Min:
            top = std::min(*--sp, top);
            break;
        case Op::Max:
            top = std::max(*--sp, top);
            break;
        case Op::JumpIfFalse: {
            bool condition = truthy(top);
            top = *--sp;
            if (!condition)
                ip = code + in.arg;
            break;
        }
        case Op::Jump:
            ip = code + in.arg;
            break;
        case Op::Eval: {
            // The arguments, stored in order, become the values of the names for the nested
            // evaluation, whose own slots start right above them.
            *sp++ = top;
            double *args = sp - in.arg;
            if (evalDepth >= kMaxEvalDepth || ++evalCalls > kMaxEvalCalls || stackEnd - sp < frameSlots)
                return false;
            if (!run(args, sp, evalDepth + 1, top))
                return false;
            sp = args;
            break;
        }
        case Op::End:
            result = top;
            return true;
        case Op::AddConst:
            top += in.value;
            break;
        case Op::SubConst:
            top -= in.value;
            break;
        case Op::MulConst:
            top *= in.value;
            break;
        case Op::DivConst:
            top /= in.value;
            break;
        case Op::PowConst:
            top = std::pow(top, in.value);
            break;
        case Op::EqConst:
            top = top == in.value ? 1.0 : 0.0;
            break;
        case Op::LtConst:
            top = top < in.value ? 1.0 : 0.0;
            break;
        case Op::GtConst:
            top = top > in.value ? 1.0 : 0.0;
            break;
        }
    }
}

FunctionParser::FunctionParser() : impl(new Impl) {
}

FunctionParser::~FunctionParser() {
    delete impl;
}

FunctionParser::FunctionParser(const FunctionParser &other) : impl(new Impl) {
    *this = other;
}

FunctionParser &FunctionParser::operator=(const FunctionParser &other) {
    if (this == &other)
        return *this;
    if (!impl)
        impl = new Impl;
    if (other.impl) {
        impl->adopt(other.impl->program);
        impl->error = other.impl->error;
    } else {
        impl->adopt(Program{});
        impl->error = nullptr;
    }
    return *this;
}

FunctionParser::FunctionParser(FunctionParser &&other) noexcept : impl(std::exchange(other.impl, nullptr)) {
}

FunctionParser &FunctionParser::operator=(FunctionParser &&other) noexcept {
    std::swap(impl, other.impl);
    return *this;
}

std::size_t FunctionParser::memoryBytes() const {
    if (!impl)
        return 0;
    std::size_t bytes = heapBytes(sizeof(Impl));
    if (impl->program.code.capacity() > 0)
        bytes += heapBytes(impl->program.code.capacity() * sizeof(Instr));
    if (impl->stack.capacity() > 0)
        bytes += heapBytes(impl->stack.capacity() * sizeof(double));
    return bytes;
}

int FunctionParser::Parse(const char *function, const char *vars) {
    if (!impl)
        impl = new Impl;
    // A failed parse leaves nothing to evaluate: the old program may read more values than the caller
    // now provides.
    impl->adopt(Program{});
    Compiler compiler;
    if (!compiler.setNames(vars)) {
        impl->error = kBadVars;
        return 0;
    }
    if (!compiler.compile(function)) {
        impl->error = compiler.message;
        return compiler.position;
    }
    impl->adopt(std::move(compiler.program));
    impl->error = nullptr;
    return -1;
}

double FunctionParser::Eval(const double *vars) {
    if (!impl || impl->program.code.empty() || (!vars && impl->program.names > 0))
        return 0.0;
    impl->evalCalls = 0;
    double result = 0;
    return impl->run(vars, impl->stack.data(), 0, result) ? result : 0.0;
}

const char *FunctionParser::ErrorMsg() const {
    return impl ? impl->error : nullptr;
}
