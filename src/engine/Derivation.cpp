#include "LParserClass.h"

#include "MemoryLimit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A rule's value array must hold at least this many values, however few names the rule has.
constexpr std::size_t valueArrayMinimum = 60;

// A growing generation is measured against the budget after every so many symbols of its source,
// which keeps the test off the per-symbol path.
constexpr int growthCheckInterval = 4096;
// The symbol counters are 32-bit: a generation stops short of their end by more than one interval can
// add, each source symbol adding at most one successor (a rule line holds fewer than 500 symbols).
constexpr int32_t symbolLimit = std::numeric_limits<int32_t>::max() - growthCheckInterval * 512;

constexpr unsigned long long megabytes(std::size_t bytes) {
    return static_cast<unsigned long long>(bytes) >> 20;
}

void appendSymbol(LString &destination, const ZNODE *node) {
    destination.Append(node->Zeichen);
    for (const PNODE *p = node->PHead; p != nullptr; p = p->pNext)
        destination.AppendParameter(p->Parameter);
}

// Puts the parameters of a symbol into the value array from position `used` on; values that find
// no place have no name to bind to and are dropped.
void putValues(double *values, std::size_t room, std::size_t &used, const ZNODE *node) {
    for (const PNODE *p = node->PHead; p != nullptr && used < room; p = p->pNext)
        values[used++] = static_cast<double>(p->Parameter);
}

} // namespace

void LParserClass::buildRuleIndex() {
    std::size_t counts[256] = {};
    std::size_t total = 0;
    std::size_t mostNames = 0;
    for (const RNODE *node = RHead; node != nullptr; node = node->rNext) {
        ++counts[static_cast<unsigned char>(node->Rule->Einsatzzeichen)];
        ++total;
    }
    ruleStart[0] = 0;
    for (int c = 0; c < 256; ++c)
        ruleStart[c + 1] = ruleStart[c] + counts[c];
    ruleIndex.assign(total, IndexedRule{nullptr, 0});
    std::size_t next[256];
    std::copy(ruleStart, ruleStart + 256, next);
    for (RNODE *node = RHead; node != nullptr; node = node->rNext) {
        const std::size_t names = parameterNameCount(*node->Rule);
        mostNames = std::max(mostNames, names);
        ruleIndex[next[static_cast<unsigned char>(node->Rule->Einsatzzeichen)]++] = IndexedRule{node, names};
    }
    ruleValues.assign(std::max(valueArrayMinimum, mostNames), 0.0);
}

std::size_t LParserClass::stageBudget() const {
    if (memorybudget != 0)
        return memorybudget;
    const std::uint64_t half = memoryRoom() / 2;
    return half < std::numeric_limits<std::size_t>::max() ? static_cast<std::size_t>(half)
                                                          : std::numeric_limits<std::size_t>::max();
}

bool LParserClass::generationFits(const LString &source, const LString &destination) const {
    if (destination.size > symbolLimit) {
        std::printf("derivation stopped: generation %i would pass %i symbols\n", currentstep.load(),
                    symbolLimit);
        return false;
    }
    const std::size_t budget = derivationBudget != 0 ? derivationBudget : stageBudget();
    if (source.memoryBytes() + destination.memoryBytes() > budget) {
        std::printf("derivation stopped: generation %i would pass the memory budget of %llu MB\n",
                    currentstep.load(), megabytes(budget));
        return false;
    }
    return true;
}

void LParserClass::releaseBuildSlot() {
    LString *&slot = Str[StrSwitch ? 0 : 1];
    LString *partial = slot;
    slot = nullptr;
    delete partial;
    buildlength.store(0, std::memory_order_relaxed);
}

const char *LParserClass::Run() {
    parserunning = true;
    habestring = false;
    currentstep = 1;
    derivationBudget = stageBudget();
    // Every early end clears the flags in this order, so a reader that sees the running flag fall also
    // sees that no finished generation exists.
    auto stopEarly = [this](const char *result) {
        derivationBudget = 0;
        habestring = false;
        abbruchjetzt = false;
        parserunning = false;
        return result;
    };
    // Counted in 64 bits so that a step count at the end of the int range still ends.
    long long step = 1;
    const long long total = steps.load();
    while (step <= total) {
        std::printf("step %i\n", static_cast<int>(step));
        const char *message = nullptr;
        outgrown = false;
        try {
            message = Parse();
        } catch (const std::bad_alloc &) {
            std::printf("derivation stopped: out of memory in generation %i\n", currentstep.load());
            outgrown = true;
        }
        // A generation that outgrew the memory stops the derivation as a cancel does; its partial string
        // is given back at once, since memory is what is short.
        if (outgrown) {
            releaseBuildSlot();
            return stopEarly(nullptr);
        }
        if (message != nullptr)
            return stopEarly(message);
        if (abbruchjetzt) {
            std::printf("abbruch parser\n");
            return stopEarly(nullptr);
        }
        ++step;
        if (step <= total)
            currentstep = static_cast<int>(step);
    }
    currentstep = static_cast<int>(step - 1);
    derivationBudget = 0;
    habestring = true;
    parserunning = false;
    return nullptr;
}

const char *LParserClass::Parse() {
    numoflines = 0;
    numofpolys = 0;
    numofbranches = 0;

    const int sourceSlot = StrSwitch ? 1 : 0;
    const int destinationSlot = 1 - sourceSlot;
    LString *source = Str[sourceSlot];
    LString *destination = new LString;
    LString *previous = Str[destinationSlot];
    Str[destinationSlot] = destination;
    delete previous;
    buildlength.store(0, std::memory_order_relaxed);

    buildRuleIndex();
    double *values = ruleValues.data();
    const std::size_t room = ruleValues.size();
    int untilGrowthCheck = growthCheckInterval;

    for (ZNODE *z = source != nullptr ? source->ZHead : nullptr; z != nullptr; z = z->zNext) {
        if (abbruchjetzt.load(std::memory_order_relaxed))
            return nullptr;

        const unsigned char symbol = static_cast<unsigned char>(z->Zeichen);
        bool applied = false;
        for (std::size_t r = ruleStart[symbol]; r < ruleStart[symbol + 1]; ++r) {
            const IndexedRule &entry = ruleIndex[r];
            rNode = entry.node;
            RuleClass *rule = entry.node->Rule;
            if (rule->PreKontext != 0 && !PreKontextCheck(z))
                continue;
            if (rule->PostKontext != 0 && !PostKontextCheck(z))
                continue;

            // Every name is given a value: those the symbols carry, by position, and 0 for the
            // rest, so nothing of an earlier application shows through.
            std::size_t used = 0;
            if (entry.names > 0) {
                if (rule->PreKontext != 0)
                    putValues(values, room, used, prekontextnode);
                putValues(values, room, used, z);
                if (rule->PostKontext != 0)
                    putValues(values, room, used, postkontextnode);
                if (used < entry.names)
                    std::fill(values + used, values + entry.names, 0.0);
            }

            const bool holds = rule->Checkbed(values);
            if (rule->errormsg != nullptr)
                return rule->errormsg;
            if (!holds)
                continue;
            const LString *successor = rule->EinsatzString(values);
            if (rule->errormsg != nullptr)
                return rule->errormsg;
            destination->Append(successor);
            applied = true;
            break;
        }
        if (!applied)
            appendSymbol(*destination, z);
        buildlength.store(destination->size, std::memory_order_relaxed);
        if (--untilGrowthCheck == 0) {
            if (!generationFits(*source, *destination)) {
                outgrown = true;
                return nullptr;
            }
            untilGrowthCheck = growthCheckInterval;
        }
    }

    returnstring = destination;
    StrSwitch = !StrSwitch;
    Str[sourceSlot] = nullptr;
    delete source;
    currentlength.store(destination->size, std::memory_order_relaxed);
    return nullptr;
}

bool LParserClass::PreKontextCheck(ZNODE *node) {
    if (node == nullptr || node->zPrev == nullptr || rNode == nullptr)
        return false;
    const char context = rNode->Rule->PreKontextZeichen;
    ZNODE *current = node->zPrev;
    while (current != nullptr) {
        // Leave the branch that holds the symbol and go on along the branch below it.
        while (current->Zeichen == '[' && current->zPrev != nullptr)
            current = current->zPrev;
        while (current->Zeichen == ']') {
            current = SkipPreBrackets(current);
            if (current == nullptr)
                return false;
        }
        prekontextnode = current;
        if (current->Zeichen == context)
            return true;
        if (!passedOver(current->Zeichen))
            return false;
        current = current->zPrev;
    }
    return false;
}

bool LParserClass::PostKontextCheck(ZNODE *node) {
    if (node == nullptr || node->zNext == nullptr || rNode == nullptr)
        return false;
    const char context = rNode->Rule->PostKontextZeichen;
    ZNODE *current = node->zNext;
    if (!KontextType)
        while (kontextListed[static_cast<unsigned char>(current->Zeichen)] && current->zNext != nullptr)
            current = current->zNext;
    while (current != nullptr) {
        if (current->Zeichen == ']')
            return false;
        while (current->Zeichen == '[') {
            current = SkipPostBrackets(current);
            if (current == nullptr)
                return false;
        }
        postkontextnode = current;
        if (current->Zeichen == context)
            return true;
        if (!passedOver(current->Zeichen))
            return false;
        current = current->zNext;
    }
    return false;
}

ZNODE *LParserClass::SkipPreBrackets(ZNODE *node) {
    if (node == nullptr || node->zPrev == nullptr)
        return nullptr;
    int depth = 0;
    ZNODE *current = node;
    for (;;) {
        if (current->Zeichen == ']')
            ++depth;
        else if (current->Zeichen == '[')
            --depth;
        current = current->zPrev;
        if (depth == 0 || current == nullptr)
            return current;
        // An unbalanced branch reaches back to the start of the string.
        if (current->zPrev == nullptr)
            return current;
    }
}

ZNODE *LParserClass::SkipPostBrackets(ZNODE *node) {
    if (node == nullptr || node->zNext == nullptr)
        return nullptr;
    int depth = 0;
    ZNODE *current = node;
    for (;;) {
        if (current->Zeichen == '[')
            ++depth;
        else if (current->Zeichen == ']')
            --depth;
        current = current->zNext;
        if (depth == 0 || current == nullptr)
            return current;
        // An unbalanced branch reaches on to the end of the string.
        if (current->zNext == nullptr)
            return current;
    }
}

void LParserClass::PrintRules() {
    std::printf("------------------Regeln-------------------\n");
    for (const RNODE *node = RHead; node != nullptr; node = node->rNext)
        node->Rule->Print();
    std::printf("-------------------------------------------\n");
}
