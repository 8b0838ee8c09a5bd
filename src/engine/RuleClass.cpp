#include "RuleClass.h"

#include "HeapBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

constexpr std::size_t expressionCapacity = 256; // a condition or successor expression and its zero
static_assert(BNODE::capacity == expressionCapacity && NString::PNODE::capacity == expressionCapacity);

// The parameter list of a rule that names no parameters: shared, never freed.
const char noNames[] = "";

// Copies text[begin, end) into the expression buffer, cut to the 255 characters a rule keeps.
const char *expressionText(char (&buffer)[expressionCapacity], const char *x, std::size_t begin,
                           std::size_t end) {
    const std::size_t length = end > begin ? std::min(end - begin, expressionCapacity - 1) : 0;
    std::memcpy(buffer, x + begin, length);
    buffer[length] = '\0';
    return buffer;
}

// Appends the names inside a symbol's name list "(...)" to the list, cut at the list's capacity.
// The names run from two places after the symbol up to the ')' before the mark that ends its part.
void appendNames(char *list, std::size_t capacity, const char *x, std::size_t length, std::size_t symbol,
                 std::size_t partEnd) {
    if (symbol + 1 >= length || x[symbol + 1] != '(')
        return;
    const std::size_t begin = symbol + 2;
    const std::size_t end = std::min(partEnd, length) > 0 ? std::min(partEnd, length) - 1 : 0;
    if (end <= begin)
        return;
    std::size_t used = std::strlen(list);
    if (used > 0 && used + 1 < capacity)
        list[used++] = ',';
    const std::size_t n = std::min(end - begin, capacity - 1 - used);
    std::memcpy(list + used, x + begin, n);
    list[used + n] = '\0';
}

} // namespace

RuleClass::RuleClass()
    : errormsg(nullptr), ReturnString(nullptr), BHead(nullptr), BTail(nullptr), BPos(nullptr),
      ParameterList(noNames), kontextsensitiv(false), parameterbedingungen(0), PreKontextZeichen('\0'),
      PostKontextZeichen('\0'), Einsatzzeichen('\0'), PreKontext(0), PostKontext(0) {
}

RuleClass::~RuleClass() {
    clearConditions();
    setParameterList("");
    delete ReturnString;
}

void RuleClass::setParameterList(const char *names) {
    const char *old = ParameterList;
    ParameterList = noNames;
    if (old != noNames)
        delete[] old;
    const std::size_t length = std::strlen(names);
    if (length == 0)
        return;
    char *copy = new char[length + 1];
    std::memcpy(copy, names, length + 1);
    ParameterList = copy;
}

void RuleClass::clearConditions() {
    BNODE *b = BHead;
    while (b != nullptr) {
        BNODE *next = b->bNext;
        delete[] b->bedingung;
        delete b;
        b = next;
    }
    BHead = nullptr;
    BTail = nullptr;
    BPos = nullptr;
}

void RuleClass::appendCondition(const char *text, std::size_t length) {
    // A node holds 255 characters; a longer condition is cut there.
    length = std::min(length, BNODE::capacity - 1);
    std::unique_ptr<char[]> condition(new char[length + 1]);
    std::memcpy(condition.get(), text, length);
    condition[length] = '\0';
    BNODE *b = new BNODE{nullptr, BTail, condition.release()};
    if (BHead == nullptr)
        BHead = b;
    else
        BTail->bNext = b;
    BTail = b;
}

void RuleClass::ReadRule(const char *x) {
    if (x == nullptr)
        x = "";
    std::printf("Dies ist x:||%s||\n", x);
    const std::size_t length = std::strlen(x);

    // Left-hand side: up to the first "->" at any depth; marks and symbols count only at depth 0.
    PreKontext = 0;
    PostKontext = 0;
    parameterbedingungen = 0;
    int32_t position[3] = {0, 0, 0};
    int symbols = 0;
    int depth = 0;
    std::size_t i = 0;
    for (; i < length; ++i) {
        const char c = x[i];
        if (c == '-' && x[i + 1] == '>')
            break;
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (depth != 0)
            continue;
        const auto index = static_cast<int32_t>(i);
        if (c == '<')
            PreKontext = index;
        else if (c == '>')
            PostKontext = index;
        else if (c == ':')
            parameterbedingungen = index;
        else if (c != ')' && symbols < 3)
            // A text in the rule syntax has at most three symbols here; further ones are not read.
            position[symbols++] = index;
    }
    const bool hasArrow = i < length;
    const std::size_t arrow = i;
    std::printf("%i %i %i\n", position[0], position[1], position[2]);

    // Unrecorded positions are 0, so every symbol read here lies inside the text (or is its zero).
    const std::size_t predecessor = static_cast<std::size_t>(PreKontext != 0 ? position[1] : position[0]);
    const std::size_t postSymbol = static_cast<std::size_t>(PreKontext != 0 ? position[2] : position[1]);
    Einsatzzeichen = x[predecessor];
    if (PreKontext != 0)
        PreKontextZeichen = x[position[0]];
    if (PostKontext != 0)
        PostKontextZeichen = x[postSymbol];

    std::printf("Zeichen:");
    for (int k = 0; k < symbols; ++k)
        std::printf(" %c ", x[position[k]]);
    std::printf("\n");
    std::printf("x[]: <%s>\n", x);
    std::printf("parameterbedingungen: %i. zeiger: %i, PreKontext: %i, PostKontext %i\n",
                parameterbedingungen, static_cast<int>(arrow), PreKontext, PostKontext);

    // Parameter names: left context, predecessor, right context.
    const std::size_t conditionsOrArrow =
        parameterbedingungen != 0 ? static_cast<std::size_t>(parameterbedingungen) : arrow;
    char names[parameterListCapacity] = "";
    if (PreKontext != 0)
        appendNames(names, sizeof names, x, length, static_cast<std::size_t>(position[0]),
                    static_cast<std::size_t>(PreKontext));
    else
        std::printf("--------s0--%i----\n", static_cast<int>(predecessor) + 2);
    appendNames(names, sizeof names, x, length, predecessor,
                PostKontext != 0 ? static_cast<std::size_t>(PostKontext) : conditionsOrArrow);
    if (PostKontext != 0)
        appendNames(names, sizeof names, x, length, postSymbol, conditionsOrArrow);
    else if (parameterbedingungen != 0)
        std::printf("--------e1---%i---\n", parameterbedingungen - 1);
    else
        std::printf("--------e2---%i---\n", static_cast<int>(arrow) - 1);
    std::printf("Prekontext: %i PostKontext %i Laenge Paramlist: %i Alle Paramter=<%s>\n", PreKontext,
                PostKontext, static_cast<int>(std::strlen(names)), names);
    setParameterList(names);

    // Conditions: split at every comma, whatever its depth; the last one ends before the ')' that
    // stands last before the arrow.
    clearConditions();
    if (parameterbedingungen != 0) {
        std::size_t start = static_cast<std::size_t>(parameterbedingungen) + 2;
        for (std::size_t k = start; k < arrow; ++k) {
            if (k + 1 == arrow) {
                appendCondition(x + start, k - start);
                break;
            }
            if (x[k] == ',') {
                appendCondition(x + start, k - start);
                start = k + 1;
            }
        }
    }

    // Successor: symbols at depth 0, expression lists opened by the '(' that reaches depth 1.
    char text[expressionCapacity];
    if (hasArrow && arrow != 0) {
        depth = 0;
        std::size_t start = arrow + 2;
        for (std::size_t k = arrow + 2; k < length; ++k) {
            const char c = x[k];
            if (c == '(') {
                if (++depth == 1)
                    start = k + 1;
            } else if (c == ')') {
                if (--depth == 0) {
                    expressionText(text, x, start, k);
                    rulestring.AppendParameter(text);
                    std::printf("2 Appendding <%s>\n", text);
                }
            } else if (c == ',' && depth == 1) {
                expressionText(text, x, start, k);
                rulestring.Print();
                const int n = static_cast<int>(std::strlen(text));
                std::printf("3 Appendding <%s> %i %i\n", text, n, n);
                rulestring.AppendParameter(text);
                start = k + 1;
            } else if (depth == 0 && c != '\n') {
                rulestring.Append(c);
            }
        }
    }

    kontextsensitiv = PreKontext != 0 || PostKontext != 0;

    // The names may have changed, so every expression is compiled anew on its next use. An evaluator is
    // made only then: most rules of a large description are never applied.
    std::vector<CompiledExpression>().swap(conditionParsers);
    std::vector<CompiledExpression>().swap(successorParsers);
}

bool RuleClass::compile(CompiledExpression &expression, const char *text) {
    if (!expression.parsed) {
        expression.parsed = true;
        if (expression.parser.Parse(text, ParameterList) != -1) {
            const char *message = expression.parser.ErrorMsg();
            expression.error = message != nullptr ? message : "";
        }
    }
    if (expression.error == nullptr)
        return true;
    // A text that did not parse is reported on every use, just as parsing it again would.
    std::printf("FEHLER! %s\n", expression.error);
    errormsg = expression.error;
    return false;
}

bool RuleClass::Checkbed(const double *vars) {
    errormsg = nullptr;
    bool result = true;
    std::size_t k = 0;
    for (const BNODE *b = BHead; b != nullptr; b = b->bNext, ++k) {
        if (k >= conditionParsers.size())
            conditionParsers.resize(k + 1);
        CompiledExpression &condition = conditionParsers[k];
        if (!compile(condition, b->bedingung))
            return false;
        // Only an exact 0 fails; a value that is not a number holds. Later conditions are still
        // compiled and evaluated so that a later parse error is reported.
        if (condition.parser.Eval(vars) == 0.0)
            result = false;
    }
    return result;
}

LString *RuleClass::EinsatzString(const double *vars) {
    errormsg = nullptr;
    // Refilling the same string keeps its pool, so applying a rule allocates nothing once warm.
    if (ReturnString != nullptr)
        ReturnString->Destroy();
    else
        ReturnString = new LString;
    std::size_t k = 0;
    for (const NString::ZNODE *z = rulestring.ZHead; z != nullptr; z = z->zNext) {
        ReturnString->Append(z->Zeichen);
        for (const NString::PNODE *p = z->PHead; p != nullptr; p = p->pNext, ++k) {
            double value = 0.0;
            if (!SuccessorValue(k, p->Parameter, vars, value))
                return nullptr;
            ReturnString->AppendParameter(static_cast<float>(value));
        }
    }
    return ReturnString;
}

bool RuleClass::SuccessorValue(std::size_t k, const char *text, const double *vars, double &value) {
    if (k >= successorParsers.size())
        successorParsers.resize(k + 1);
    CompiledExpression &expression = successorParsers[k];
    if (!compile(expression, text))
        return false;
    value = expression.parser.Eval(vars);
    return true;
}

void RuleClass::Print() const {
    std::printf(" Regel: ");
    if (PreKontext != 0)
        std::printf("%c<", PreKontextZeichen);
    std::printf("%c", Einsatzzeichen);
    if (PostKontext != 0)
        std::printf(">%c", PostKontextZeichen);
    std::printf("->");
    rulestring.Print();
    std::printf("\n");
    if (kontextsensitiv)
        std::printf("[kontextsensitiv]");
    if (parameterbedingungen != 0)
        std::printf("[parameterbedingungen]");
    if (kontextsensitiv || parameterbedingungen != 0)
        std::printf("\n");
    if (ParameterList[0] != '\0')
        std::printf("Parameter: %s\n", ParameterList);
    if (parameterbedingungen != 0)
        PrintParameter();
}

void RuleClass::PrintParameter() const {
    std::printf("Parameterbedingungen: (");
    for (const BNODE *b = BHead; b != nullptr; b = b->bNext)
        std::printf(b->bNext != nullptr ? "%s)&&(" : "%s", b->bedingung);
    std::printf(")\n");
}

std::size_t RuleClass::memoryBytes() const {
    std::size_t bytes = heapBytes(sizeof(RuleClass)) + rulestring.memoryBytes();
    if (ParameterList != noNames)
        bytes += heapBytes(std::strlen(ParameterList) + 1);
    for (const BNODE *b = BHead; b != nullptr; b = b->bNext)
        bytes += heapBytes(sizeof(BNODE)) + heapBytes(std::strlen(b->bedingung) + 1);
    return bytes;
}

std::size_t RuleClass::appliedBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<CompiledExpression> *parsers : {&conditionParsers, &successorParsers}) {
        if (parsers->capacity() > 0)
            bytes += heapBytes(parsers->capacity() * sizeof(CompiledExpression));
        for (const CompiledExpression &expression : *parsers)
            bytes += expression.parser.memoryBytes();
    }
    if (ReturnString != nullptr)
        bytes += heapBytes(sizeof(LString)) + ReturnString->memoryBytes();
    return bytes;
}

std::size_t parameterNameCount(const RuleClass &rule) {
    if (rule.ParameterList[0] == '\0')
        return 0;
    std::size_t count = 1;
    for (const char *c = rule.ParameterList; *c != '\0'; ++c)
        if (*c == ',')
            ++count;
    return count;
}
