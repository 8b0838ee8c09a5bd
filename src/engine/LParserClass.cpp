#include "LParserClass.h"
#include "DerivationState.h"
#include "HeapBytes.h"
#include "NumberReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

LParserClass::LParserClass() {
    Str[0].reset(new LString);
    Str[1].reset(new LString);
    returnstring = &Str[0];
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

LParserClass::~LParserClass() {
    releaseDescription();
    LineSpeicher.Clear();
    ShapeSpeicher.Clear();
    PolySpeicher.Clear();
}

void LParserClass::releaseDescription() {
    for (RNODE **head : {&RHead, &SHead}) {
        RNODE *node = *head;
        while (node != nullptr) {
            RNODE *next = node->rNext;
            delete node->Rule;
            delete node;
            node = next;
        }
    }
    RHead = RTail = RPos = nullptr;
    SHead = STail = SPos = nullptr;
    rNode = nullptr;

    KNODE *k = KHead;
    while (k != nullptr) {
        KNODE *next = k->kNext;
        delete k;
        k = next;
    }
    KHead = KTail = KPos = nullptr;
    std::fill(std::begin(kontextListed), std::end(kontextListed), false);
    // The prepared rules point to the rules just freed; the next derivation prepares them anew.
    if (derivation != nullptr)
        derivation->rules.clear();

    // A slot is emptied before its string is freed, so no reader ever finds a freed string in it; a
    // generation a stopped derivation parked is freed without being written out.
    for (GenerationSlot &slot : Str)
        slot.reset();
    returnstring = nullptr;
    prekontextnode = postkontextnode = nullptr;
    buildlength.store(0, std::memory_order_relaxed);
    currentlength.store(0, std::memory_order_relaxed);
}

void LParserClass::SetKontextType(bool consider) {
    KontextType = consider;
}

void LParserClass::Abbrechen() {
    abbruchjetzt.store(true);
}

void LParserClass::SetString(LString *string) {
    Str[0].reset(string);
    returnstring = &Str[0];
    currentlength.store(string != nullptr ? string->size : 0, std::memory_order_relaxed);
}

namespace {

void appendRuleNode(RNODE *&head, RNODE *&tail, RuleClass *rule) {
    RNODE *node = new RNODE;
    node->Rule = rule;
    node->rPrev = tail;
    if (tail != nullptr)
        tail->rNext = node;
    else
        head = node;
    tail = node;
}

} // namespace

void LParserClass::AppendRule(RuleClass *rule) {
    appendRuleNode(RHead, RTail, rule);
}

void LParserClass::AppendShapeDefine(RuleClass *rule) {
    appendRuleNode(SHead, STail, rule);
}

void LParserClass::AppendKontextList(char symbol) {
    KNODE *node = new KNODE;
    node->Zeichen = symbol;
    node->kPrev = KTail;
    if (KTail != nullptr)
        KTail->kNext = node;
    else
        KHead = node;
    KTail = node;
    kontextListed[static_cast<unsigned char>(symbol)] = true;
}

float positiv(float x) {
    return x < 0 ? -x : x;
}

// ---------------------------------------------------------------------------------------------
// Description loader
// ---------------------------------------------------------------------------------------------

namespace {

// The line buffer holds a piece of at most 499 characters and its terminating zero.
constexpr int lineCapacity = 500;
constexpr int ruleCapacity = 500;
constexpr int shapeCapacity = 300;
constexpr int defineCapacity = 100;
constexpr int defineTextCapacity = 100;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Letters and digits in the plain ASCII sense; every other byte (also those above 127) ends a word.
bool isWordChar(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the next piece of a line the way a text-mode fgets into 500 bytes does: at most 499
// characters, the newline counted, with a carriage return before a newline taken as part of the
// line end. The newline is dropped from the piece. False at the end of the file.
bool readPiece(std::FILE *file, char (&line)[lineCapacity]) {
    int n = 0;
    bool newline = false;
    while (n < lineCapacity - 1) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file);
        }
        if (c == '\n') {
            newline = true;
            ++n;
            break;
        }
        line[n++] = static_cast<char>(c);
    }
    line[newline ? n - 1 : n] = '\0';
    return n > 0;
}

// The define table of one load: names and values cut to 99 characters.
struct DefineTable {
    char definesymbol[defineCapacity][defineTextCapacity];
    char definevalue[defineCapacity][defineTextCapacity];
    std::size_t symbolLength[defineCapacity];
    std::size_t valueLength[defineCapacity];
    int definenum = 0;

    // A line without "=" or with an empty name defines nothing: the name would otherwise run to
    // the line end or match at every position of every rule. Entries past the hundredth are
    // dropped, and the first of two equal names keeps winning since the table is searched in order.
    void add(const char *line) {
        if (definenum >= defineCapacity)
            return;
        const char *name = line + 7;
        const char *equals = std::strchr(name, '=');
        if (equals == nullptr || equals == name)
            return;
        const std::size_t nameLength =
            std::min(static_cast<std::size_t>(equals - name), std::size_t(defineTextCapacity - 1));
        const std::size_t valueLen = std::min(std::strlen(equals + 1), std::size_t(defineTextCapacity - 1));
        std::memcpy(definesymbol[definenum], name, nameLength);
        definesymbol[definenum][nameLength] = '\0';
        std::memcpy(definevalue[definenum], equals + 1, valueLen);
        definevalue[definenum][valueLen] = '\0';
        symbolLength[definenum] = nameLength;
        valueLength[definenum] = valueLen;
        ++definenum;
    }

    // Builds the rule text of a rule line: every define name that stands as a whole word is
    // replaced by its value, which is not scanned again. The text is cut at 499 characters.
    void substitute(const char *line, char (&out)[ruleCapacity]) const {
        std::size_t used = 0;
        const std::size_t room = ruleCapacity - 1;
        std::size_t pos = 0;
        while (line[pos] != '\0' && used < room) {
            if (pos == 0 || !isWordChar(line[pos - 1])) {
                int match = -1;
                for (int d = 0; d < definenum; ++d) {
                    const std::size_t n = symbolLength[d];
                    if (std::strncmp(line + pos, definesymbol[d], n) == 0 && !isWordChar(line[pos + n])) {
                        match = d;
                        break;
                    }
                }
                if (match >= 0) {
                    const std::size_t n = std::min(valueLength[match], room - used);
                    std::memcpy(out + used, definevalue[match], n);
                    used += n;
                    pos += symbolLength[match];
                    continue;
                }
            }
            out[used++] = line[pos++];
        }
        out[used] = '\0';
    }
};

// What one node of the rule lists and of the ignore list takes, for the memory budget of a load.
constexpr std::size_t ruleNodeBytes = heapBytes(sizeof(RNODE));
constexpr std::size_t kontextNodeBytes = heapBytes(sizeof(KNODE));

// Closes the description file however reading it ends.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The keyword table: each value is read at the position just after the keyword, as if the keyword
// began the line, wherever it was found.
enum KeywordIndex { kwRandomize, kwAxiom, kwGamma, kwTropism, kwSteps, kwIgnore, kwConsider };

struct Keyword {
    const char *text;
    int position;
};

constexpr Keyword keywords[] = {
    {"randomize=", 10}, {"axiom=", 6},  {"gamma=", 6},    {"tropism", 7},
    {"steps=", 6},      {"ignore=", 7}, {"consider=", 9},
};

bool contains(const char *line, const char *text) {
    return std::strstr(line, text) != nullptr;
}

// The fraction of a step count is cut off towards zero; a count beyond the int range is held at
// its end instead of converting out of range.
int stepCount(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

const char *LParserClass::LoadText(const char *text) {
    if (text == nullptr)
        text = "";
    // Binary mode: the text is written byte for byte, with no line end translated. A text that cannot be
    // written whole (a full disk, a folder without write access) is an error of its own: loading what
    // the file held before would derive a description other than the one in the editor.
    std::FILE *file = std::fopen("temp.lin", "wb");
    if (file == nullptr)
        return "can't write temp.lin!";
    const std::size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, file) == length;
    if (std::fclose(file) != 0 || !written)
        return "can't write temp.lin!";
    return Load("temp.lin");
}

void LParserClass::resetDescription() {
    tropism = false;
    releaseDescription();
    KontextType = false;
    StrSwitch = false;
    wgamma = 45.0f;
    wrand = 0.0f;
    steps = 5;
    Str[0].reset(new LString);
    returnstring = &Str[0];
    Str[1].reset(new LString);
}

const char *LParserClass::Load(const char *filename) {
    if (filename == nullptr)
        filename = "";
    bool lineOpen = false;
    // Nothing that runs out of memory while a description is read may end the program: whatever was
    // read is given back and the caller gets a message, as for a description that is refused.
    try {
        // Fixed once, while the old description is still held. The heap keeps the small blocks the old
        // description gives back and the new one reuses them, so the automatic budget counts them as
        // room: a description that loaded once loads again. Nothing else the engine holds is given back
        // or reused by a load.
        const std::size_t budget = stageBudget(descriptionBytes);
        resetDescription();
        descriptionBytes = 0;
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        switch (readDescription(filename, budget, lineOpen)) {
        case LoadEnd::Loaded:
            std::printf("\n%s loadet\n", filename);
            return nullptr;
        case LoadEnd::NoAxiom:
            return "axiom not found!";
        case LoadEnd::OverBudget:
            break;
        }
        resetDescription();
        if (lineOpen)
            std::printf("\n");
        const auto megabytes = static_cast<unsigned long long>(budget >> 20);
        std::printf("loading stopped: the description would pass the memory budget of %llu MB\n", megabytes);
        std::snprintf(loadMessage, sizeof loadMessage, "description would pass the memory budget of %llu MB!",
                      megabytes);
        return loadMessage;
    } catch (const std::bad_alloc &) {
        // Giving back frees far more than the two empty strings take; should even they fail, the slots
        // stay empty, which every reader takes for an empty string.
        try {
            resetDescription();
        } catch (const std::bad_alloc &) {
        }
        if (lineOpen)
            std::printf("\n");
        std::printf("loading stopped: out of memory\n");
        return "out of memory while loading the description!";
    }
}

LParserClass::LoadEnd LParserClass::readDescription(const char *filename, std::size_t budget,
                                                    bool &lineOpen) {
    DefineTable defines;
    bool axiomFound = false;
    char line[lineCapacity];
    // The bytes the rules, shape definitions and ignore list kept so far take, and those of the current
    // axiom, which a later axiom replaces.
    std::size_t listBytes = 0;
    std::size_t axiomBytes = 0;
    const auto fits = [&](std::size_t more) {
        descriptionBytes = std::max(descriptionBytes, listBytes + axiomBytes + more);
        return listBytes + axiomBytes + more <= budget;
    };
    // A rule or shape definition just read is kept only when it fits; otherwise it is freed here.
    const auto keep = [&](std::unique_ptr<RuleClass> &rule, void (LParserClass::*append)(RuleClass *)) {
        const std::size_t bytes = rule->memoryBytes() + ruleNodeBytes;
        if (!fits(bytes))
            return false;
        (this->*append)(rule.get());
        rule.release();
        listBytes += bytes;
        return true;
    };

    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(filename, "rb"));
    if (file == nullptr) {
        std::printf("Can't open LSystemfile: %s\n", filename);
    } else {
        std::printf("parsing linfile: %s\n", filename);

        // First pass: defines and shape definitions.
        while (readPiece(file.get(), line)) {
            const bool shapeLine = contains(line, "shapedefine");
            if (contains(line, "define ") && !shapeLine)
                defines.add(line);
            if (contains(line, "shapedefine ")) {
                char shapeText[shapeCapacity];
                const std::size_t length = std::min(std::strlen(line + 12), sizeof shapeText - 1);
                std::memcpy(shapeText, line + 12, length);
                shapeText[length] = '\0';
                auto shape = std::make_unique<RuleClass>();
                RuleClass *read = shape.get();
                read->ReadRule(shapeText);
                if (!keep(shape, &LParserClass::AppendShapeDefine))
                    return LoadEnd::OverBudget;
                read->Print();
            }
        }

        // Second pass: rules and keywords.
        std::rewind(file.get());
        while (readPiece(file.get(), line)) {
            if (contains(line, "->") && !contains(line, "shapedefine")) {
                if (line[0] == '#')
                    continue;
                char ruleText[ruleCapacity];
                defines.substitute(line, ruleText);
                auto rule = std::make_unique<RuleClass>();
                rule->ReadRule(ruleText);
                if (!keep(rule, &LParserClass::AppendRule))
                    return LoadEnd::OverBudget;
            }
            if (contains(line, keywords[kwRandomize].text)) {
                wrand = getnumber2(line, keywords[kwRandomize].position);
                std::printf("random: %f\n", static_cast<double>(wrand));
            }
            if (contains(line, keywords[kwAxiom].text)) {
                auto axiom = std::make_unique<LString>();
                axiom->ReadAxiom(line);
                const std::size_t bytes = heapBytes(sizeof(LString)) + axiom->memoryBytes();
                // The axiom read now replaces the one before.
                axiomBytes = 0;
                if (!fits(bytes))
                    return LoadEnd::OverBudget;
                LString *current = axiom.release();
                SetString(current);
                axiomBytes = bytes;
                std::printf("Axiom: ");
                current->Print();
                if (current->size > 0)
                    axiomFound = true;
            }
            if (contains(line, keywords[kwGamma].text)) {
                wgamma = getnumber2(line, keywords[kwGamma].position);
                std::printf("gamma: %f\n", static_cast<double>(wgamma));
            }
            if (contains(line, keywords[kwTropism].text)) {
                tpvector[0] = -0.244f;
                tpvector[1] = 0.308f;
                tpvector[2] = -0.076f;
                tropism = true;
                std::printf("tropism on\n");
            }
            if (contains(line, keywords[kwSteps].text)) {
                steps = stepCount(getnumber2(line, keywords[kwSteps].position));
                std::printf("steps: %i\n", steps.load());
            }
            for (const KeywordIndex list : {kwIgnore, kwConsider}) {
                if (!contains(line, keywords[list].text))
                    continue;
                SetKontextType(list == kwConsider);
                std::printf(list == kwConsider ? "consider:" : "ignore:");
                lineOpen = true;
                for (const char *c = line + keywords[list].position; *c != '\0'; ++c) {
                    if (!fits(kontextNodeBytes))
                        return LoadEnd::OverBudget;
                    AppendKontextList(*c);
                    listBytes += kontextNodeBytes;
                    std::printf(" %c", *c);
                }
                std::printf("\n");
                lineOpen = false;
            }
        }
    }

    for (int d = 0; d < defines.definenum; ++d)
        std::printf("define: %s=%s\n", defines.definesymbol[d], defines.definevalue[d]);
    return axiomFound ? LoadEnd::Loaded : LoadEnd::NoAxiom;
}
