#include "LParserClass.h"

#include "DerivationState.h"
#include "MemoryLimit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// A rule's value array must hold at least this many values, however few names the rule has.
constexpr std::size_t valueArrayMinimum = 60;

// The derivation looks at the cancel request, the progress count and the budget after every so many
// symbols written, which keeps the tests off the per-symbol path and a cancel well under a millisecond.
constexpr std::size_t checkInterval = 4096;
// The symbol counters are 32-bit: a generation stops short of their end by more than one interval can
// add, each source symbol adding at most one successor (a rule line holds fewer than 500 symbols).
constexpr int32_t symbolLimit = std::numeric_limits<int32_t>::max() - int32_t(checkInterval) * 512;

constexpr unsigned long long megabytes(std::size_t bytes) {
    return static_cast<unsigned long long>(bytes) >> 20;
}

inline unsigned char code(char c) {
    return static_cast<unsigned char>(c);
}

// Where a left-context search that starts at each position stops: the first symbol that decides
// (always one that is compared), or -1 when the search fails. One pass from the left with the values of
// the open branches on a stack finds it for every position, the way the search walks: out of the
// branch that holds it at a '[', past a whole branch at a ']', on past the symbols passed over.
// `arrive` is where the search stops when it is set down on a symbol after passing a branch.
void findLeftStops(const char *s, std::size_t n, const bool *passed, std::int32_t *stop,
                   FlatBuffer<std::int32_t> &open) {
    open.clear();
    std::int32_t arriveFirst = -1;
    std::int32_t arrivePrevious = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const char x = s[i];
        std::int32_t arrive;
        if (x == ']') {
            if (i == 0) {
                arrive = -1;
            } else if (open.size() > 0) {
                arrive = open[open.size() - 1];
                open.resize(open.size() - 1);
            } else {
                arrive = arriveFirst; // an unbalanced branch reaches back to the first symbol
            }
        } else {
            arrive = !passed[code(x)] ? static_cast<std::int32_t>(i) : (i > 0 ? stop[i - 1] : -1);
        }
        stop[i] = x == '[' && i > 0 ? stop[i - 1] : arrive;
        if (x == '[')
            open.push(i > 0 ? arrivePrevious : arrive); // a branch that opens the string leaves on itself
        if (i == 0)
            arriveFirst = arrive;
        arrivePrevious = arrive;
    }
}

// The mirror image for right-context searches, in one pass from the right: a search that meets ']'
// fails (its branch ends), one that meets '[' passes the whole branch.
void findRightStops(const char *s, std::size_t n, const bool *passed, std::int32_t *stop,
                    FlatBuffer<std::int32_t> &closed) {
    closed.clear();
    std::int32_t arriveLast = -1;
    std::int32_t arriveNext = -1;
    for (std::size_t j = n; j-- > 0;) {
        const char x = s[j];
        std::int32_t arrive;
        if (x == '[') {
            if (j + 1 == n) {
                arrive = -1;
            } else if (closed.size() > 0) {
                arrive = closed[closed.size() - 1];
                closed.resize(closed.size() - 1);
            } else {
                arrive = arriveLast; // an unbalanced branch reaches on to the last symbol
            }
        } else {
            arrive = !passed[code(x)] ? static_cast<std::int32_t>(j) : (j + 1 < n ? stop[j + 1] : -1);
        }
        stop[j] = x == ']' ? -1 : arrive;
        if (x == ']')
            closed.push(j + 1 < n ? arriveNext : arrive); // a branch that closes the string ends on itself
        if (j + 1 == n)
            arriveLast = arrive;
        arriveNext = arrive;
    }
}

// The context searches symbol by symbol, for the rules whose context symbol is one the search passes
// over, or when a bracket is on the ignore list; they walk as PreKontextCheck and PostKontextCheck do,
// `direction` -1 to the left and +1 to the right.
std::int32_t skipBranch(const char *s, std::int32_t last, std::int32_t from, int direction) {
    const std::int32_t end = direction < 0 ? 0 : last;
    if (from == end)
        return -1;
    const char opening = direction < 0 ? ']' : '[';
    const char closing = direction < 0 ? '[' : ']';
    int depth = 0;
    for (std::int32_t current = from;;) {
        if (s[current] == opening)
            ++depth;
        else if (s[current] == closing)
            --depth;
        current += direction;
        // An unbalanced branch reaches to the end of the string.
        if (depth == 0 || (direction < 0 ? current <= 0 : current >= last))
            return current < 0 || current > last ? -1 : current;
    }
}

bool walkContext(const char *s, std::size_t n, std::int32_t i, int direction, char context,
                 const bool *passed, const bool *listed, bool consider, std::int32_t &found) {
    const auto last = static_cast<std::int32_t>(n) - 1;
    if (i == (direction < 0 ? 0 : last))
        return false;
    std::int32_t current = i + direction;
    if (direction > 0 && !consider)
        while (listed[code(s[current])] && current < last)
            ++current;
    for (; current >= 0 && current <= last; current += direction) {
        if (direction < 0) {
            // Leave the branch that holds the symbol and go on along the branch below it.
            while (s[current] == '[' && current > 0)
                --current;
        } else if (s[current] == ']') {
            return false;
        }
        const char enclosing = direction < 0 ? ']' : '[';
        while (s[current] == enclosing) {
            current = skipBranch(s, last, current, direction);
            if (current < 0)
                return false;
        }
        found = current;
        if (s[current] == context)
            return true;
        if (!passed[code(s[current])])
            return false;
    }
    return false;
}

// Puts the values of the symbol at `at` into the value array from position `used` on; values that find
// no place have no name to bind to and are dropped.
void putValues(double *values, std::size_t room, std::size_t &used, const Generation &g, std::size_t at) {
    const float *v = g.values.data();
    for (std::size_t k = g.valueStart(at), end = g.valueEnd(at); k < end && used < room; ++k)
        values[used++] = static_cast<double>(v[k]);
}

void copySymbol(const Generation &source, std::size_t i, Generation &destination) {
    destination.appendSymbol(source.symbols[i]);
    for (std::size_t k = source.valueStart(i), end = source.valueEnd(i); k < end; ++k)
        destination.appendValue(source.values[k]);
}

// Moves a generation out of the derivation's own pair, to be parked in a slot. The address space
// reserved for its string is given back: it is taken again should the string ever be read. Without
// memory even for the holder, the generation is dropped and the slot stays empty.
std::unique_ptr<Generation> takeGeneration(Generation &generation) {
    generation.nodes.release();
    std::unique_ptr<Generation> taken(new (std::nothrow) Generation(std::move(generation)));
    if (taken == nullptr)
        generation.release();
    return taken;
}

} // namespace

void LParserClass::compileRules() {
    if (derivation == nullptr)
        derivation = std::make_unique<DerivationState>();
    DerivationState &d = *derivation;
    d.rules.clear();
    std::size_t mostNames = 0;
    bool *passed = d.passed;
    for (int c = 0; c < 256; ++c)
        passed[c] = passedOver(static_cast<char>(c));
    // The passes find contexts as the walk does only while the brackets keep their meaning to it.
    const bool bracketsCount = !kontextListed[code('[')] && !kontextListed[code(']')];
    std::size_t counts[256] = {};
    for (const RNODE *node = RHead; node != nullptr; node = node->rNext) {
        RuleClass *rule = node->Rule;
        CompiledRule compiled;
        compiled.rule = rule;
        compiled.names = parameterNameCount(*rule);
        compiled.left = rule->PreKontext != 0;
        compiled.right = rule->PostKontext != 0;
        compiled.leftFound = compiled.left && bracketsCount && !passed[code(rule->PreKontextZeichen)];
        compiled.rightFound = compiled.right && bracketsCount && !passed[code(rule->PostKontextZeichen)];
        compiled.conditions = rule->BHead != nullptr;
        for (const NString::ZNODE *z = rule->rulestring.ZHead; z != nullptr; z = z->zNext) {
            compiled.successor.push_back(z->Zeichen);
            std::uint16_t count = 0;
            for (const NString::PNODE *p = z->PHead; p != nullptr; p = p->pNext, ++count)
                compiled.texts.push_back(p->Parameter);
            compiled.counts.push_back(count);
        }
        mostNames = std::max(mostNames, compiled.names);
        ++counts[code(rule->Einsatzzeichen)];
        d.rules.push_back(std::move(compiled));
    }
    d.start[0] = 0;
    for (int c = 0; c < 256; ++c)
        d.start[c + 1] = d.start[c] + counts[c];
    d.order.assign(d.rules.size(), 0);
    std::size_t next[256];
    std::copy(d.start, d.start + 256, next);
    for (std::size_t r = 0; r < d.rules.size(); ++r)
        d.order[next[code(d.rules[r].rule->Einsatzzeichen)]++] = static_cast<std::uint32_t>(r);

    d.longest = 1;
    d.needLeft = d.needRight = false;
    d.onlyConstant = true;
    for (int c = 0; c < 256; ++c) {
        std::memset(d.constant[c], 0, DerivationState::padded);
        if (d.start[c] == d.start[c + 1]) {
            d.action[c] = SymbolAction::Copy;
            d.constant[c][0] = static_cast<char>(c);
            d.constantLength[c] = 1;
            continue;
        }
        // The first rule of a symbol applies whenever it has neither contexts nor conditions, and one
        // without expressions gives the same successor every time.
        const CompiledRule &first = d.rules[d.order[d.start[c]]];
        if (!first.left && !first.right && !first.conditions && first.texts.empty()) {
            d.action[c] = SymbolAction::Constant;
            d.constantLength[c] = static_cast<std::uint16_t>(first.successor.size());
            if (first.successor.size() <= DerivationState::padded)
                std::memcpy(d.constant[c], first.successor.data(), first.successor.size());
        } else {
            d.action[c] = SymbolAction::Rules;
            d.onlyConstant = false;
        }
        for (std::size_t r = d.start[c]; r < d.start[c + 1]; ++r) {
            const CompiledRule &rule = d.rules[d.order[r]];
            d.longest = std::max(d.longest, rule.successor.size());
            d.needLeft = d.needLeft || rule.leftFound;
            d.needRight = d.needRight || rule.rightFound;
        }
    }
    ruleValues.assign(std::max(valueArrayMinimum, mostNames), 0.0);
}

std::size_t LParserClass::stageBudget(std::size_t reusable) const {
    if (memorybudget != 0)
        return memorybudget;
    std::uint64_t room = 0;
    try {
        room = memoryRoom();
    } catch (const std::bad_alloc &) {
        // Without memory to read the limits there is no room: the stage stops at its first check.
    }
    const std::uint64_t half =
        room / 2 + std::min<std::uint64_t>(reusable, std::numeric_limits<std::uint64_t>::max() - room) / 2;
    return half < std::numeric_limits<std::size_t>::max() ? static_cast<std::size_t>(half)
                                                          : std::numeric_limits<std::size_t>::max();
}

std::size_t LParserClass::derivationReusableBytes() const {
    std::size_t bytes = 0;
    if (derivation != nullptr) {
        const DerivationState &d = *derivation;
        for (const Generation &g : d.generations)
            bytes += g.heldBytes() + g.nodes.capacity();
        bytes += d.leftStop.heldBytes() + d.rightStop.heldBytes() + d.brackets.heldBytes();
    }
    return bytes;
}

bool LParserClass::generationFits(Generation &source, Generation &destination, std::size_t passes) {
    if (destination.size() > static_cast<std::size_t>(symbolLimit)) {
        std::printf("derivation stopped: generation %i would pass %i symbols\n", currentstep.load(),
                    symbolLimit);
        return false;
    }
    const std::size_t budget =
        derivationBudget != 0 ? derivationBudget : stageBudget(derivationReusableBytes());
    // Both generations' arrays and the address space for their strings (the source's as large as its
    // string, which it becomes should the derivation end here), and the buffers of the context passes.
    auto held = [&] {
        return source.heldBytes() + std::max(source.nodes.capacity(), source.stringBytes()) +
               destination.heldBytes() + std::max(destination.nodes.capacity(), destination.stringBytes()) +
               passes;
    };
    if (held() > budget) {
        // Address space beyond what the strings take (a block a larger string left) goes back first.
        if (source.nodes.capacity() > source.stringBytes())
            source.nodes.release();
        if (destination.nodes.capacity() > destination.stringBytes()) {
            destination.nodes.release();
            destination.nodes.reserve(destination.stringBytes());
        }
    }
    if (held() > budget) {
        std::printf("derivation stopped: generation %i would pass the memory budget of %llu MB\n",
                    currentstep.load(), megabytes(budget));
        return false;
    }
    return true;
}

const char *LParserClass::applyRules(const Generation &source, std::size_t i, Generation &destination) {
    DerivationState &d = *derivation;
    const char *s = source.symbols.data();
    const std::size_t n = source.size();
    const auto at = static_cast<std::int32_t>(i);
    const unsigned char symbol = code(s[i]);
    double *values = ruleValues.data();
    const std::size_t room = ruleValues.size();
    const bool *passed = d.passed;
    for (std::size_t r = d.start[symbol]; r < d.start[symbol + 1]; ++r) {
        CompiledRule &compiled = d.rules[d.order[r]];
        RuleClass *rule = compiled.rule;
        std::int32_t left = -1;
        std::int32_t right = -1;
        if (compiled.left) {
            if (compiled.leftFound) {
                left = i > 0 ? d.leftStop[i - 1] : -1;
                if (left < 0 || s[left] != rule->PreKontextZeichen)
                    continue;
            } else {
                if (!walkContext(s, n, at, -1, rule->PreKontextZeichen, passed, kontextListed, KontextType,
                                 left))
                    continue;
            }
        }
        if (compiled.right) {
            if (compiled.rightFound) {
                right = i + 1 < n ? d.rightStop[i + 1] : -1;
                if (right < 0 || s[right] != rule->PostKontextZeichen)
                    continue;
            } else {
                if (!walkContext(s, n, at, 1, rule->PostKontextZeichen, passed, kontextListed, KontextType,
                                 right))
                    continue;
            }
        }

        // Every name is given a value: those the symbols carry, by position, and 0 for the rest, so
        // nothing of an earlier application shows through.
        if (compiled.names > 0) {
            std::size_t used = 0;
            if (compiled.left)
                putValues(values, room, used, source, static_cast<std::size_t>(left));
            putValues(values, room, used, source, i);
            if (compiled.right)
                putValues(values, room, used, source, static_cast<std::size_t>(right));
            if (used < compiled.names)
                std::fill(values + used, values + compiled.names, 0.0);
        }
        if (compiled.conditions) {
            const bool holds = rule->Checkbed(values);
            if (rule->errormsg != nullptr)
                return rule->errormsg;
            if (!holds)
                continue;
        }

        rule->errormsg = nullptr;
        const std::size_t symbolsBefore = destination.size();
        const std::size_t valuesBefore = destination.values.size();
        std::size_t k = 0;
        for (std::size_t j = 0; j < compiled.successor.size(); ++j) {
            destination.appendSymbol(compiled.successor[j]);
            for (std::uint16_t e = 0; e < compiled.counts[j]; ++e, ++k) {
                double value = 0.0;
                if (!rule->SuccessorValue(k, compiled.texts[k], values, value)) {
                    destination.truncate(symbolsBefore, valuesBefore);
                    return rule->errormsg;
                }
                destination.appendValue(static_cast<float>(value));
            }
        }
        return nullptr;
    }
    copySymbol(source, i, destination);
    return nullptr;
}

LParserClass::GenerationEnd LParserClass::deriveGeneration(Generation &source, Generation &destination,
                                                           const char *&message) {
    DerivationState &d = *derivation;
    destination.clear();
    buildlength.store(0, std::memory_order_relaxed);
    const std::size_t n = source.size();
    const char *s = source.symbols.data();

    // The context passes' buffers grow with the source: they count before they are taken.
    const std::size_t passes = (d.needLeft ? n : 0) + (d.needRight ? n : 0);
    if (passes > 0 && !generationFits(source, destination,
                                      std::max(d.leftStop.heldBytes() + d.rightStop.heldBytes(),
                                               passes * sizeof(std::int32_t)) +
                                          d.brackets.heldBytes())) {
        message = nullptr;
        return GenerationEnd::Outgrown;
    }
    if (d.needLeft) {
        d.leftStop.resize(n);
        findLeftStops(s, n, d.passed, d.leftStop.data(), d.brackets);
    }
    if (d.needRight) {
        d.rightStop.resize(n);
        findRightStops(s, n, d.passed, d.rightStop.data(), d.brackets);
    }

    const std::size_t passesHeld = d.leftStop.heldBytes() + d.rightStop.heldBytes() + d.brackets.heldBytes();
    // Between two checks: the progress count, the cancel request, and the budget, with the address space
    // the generation's string would take set aside as it grows.
    auto check = [&]() -> bool {
        buildlength.store(static_cast<int>(std::min<std::size_t>(destination.size(), INT32_MAX)),
                          std::memory_order_relaxed);
        if (abbruchjetzt.load(std::memory_order_relaxed))
            return false;
        if (!generationFits(source, destination, passesHeld)) {
            message = nullptr;
            return false;
        }
        destination.nodes.reserve(destination.stringBytes());
        return true;
    };
    auto stopped = [&]() {
        return abbruchjetzt.load(std::memory_order_relaxed) ? GenerationEnd::Cancelled
                                                            : GenerationEnd::Outgrown;
    };
    if (abbruchjetzt.load(std::memory_order_relaxed))
        return GenerationEnd::Cancelled;

    std::size_t i = 0;
    if (d.onlyConstant && !source.hasValues()) {
        // Every symbol turns into a fixed text: a table look-up and one move per symbol.
        const std::size_t block = std::max<std::size_t>(1, checkInterval / d.longest);
        while (i < n) {
            const std::size_t end = std::min(n, i + block);
            destination.symbols.reserveMore((end - i) * std::max(d.longest, DerivationState::padded) +
                                            DerivationState::padded);
            char *out = destination.symbols.data() + destination.symbols.size();
            char *const begin = out;
            for (; i < end; ++i) {
                const unsigned char c = code(s[i]);
                const std::size_t length = d.constantLength[c];
                if (length <= DerivationState::padded)
                    std::memcpy(out, d.constant[c], DerivationState::padded);
                else
                    std::memcpy(out, d.rules[d.order[d.start[c]]].successor.data(), length);
                out += length;
            }
            destination.symbols.resize(destination.symbols.size() + static_cast<std::size_t>(out - begin));
            if (i < n && !check())
                return stopped();
        }
    } else {
        std::size_t work = 0;
        for (; i < n; ++i) {
            const unsigned char c = code(s[i]);
            const std::size_t before = destination.size();
            switch (d.action[c]) {
            case SymbolAction::Copy:
                copySymbol(source, i, destination);
                break;
            case SymbolAction::Constant:
                if (destination.hasValues())
                    for (std::size_t k = 0; k < d.constantLength[c]; ++k)
                        destination.appendSymbol(d.rules[d.order[d.start[c]]].successor[k]);
                else
                    destination.symbols.append(d.rules[d.order[d.start[c]]].successor.data(),
                                               d.constantLength[c]);
                break;
            case SymbolAction::Rules:
                if ((message = applyRules(source, i, destination)) != nullptr)
                    return GenerationEnd::Failed;
                break;
            }
            work += 1 + destination.size() - before;
            if (work >= checkInterval && i + 1 < n) {
                work = 0;
                if (!check())
                    return stopped();
            }
        }
    }
    buildlength.store(static_cast<int>(destination.size()), std::memory_order_relaxed);
    destination.nodes.reserve(destination.stringBytes());
    return GenerationEnd::Complete;
}

const char *LParserClass::Run() {
    parserunning = true;
    habestring = false;
    currentstep = 1;

    auto reportOutOfMemory = [this] {
        std::printf("derivation stopped: out of memory in generation %i\n", currentstep.load());
    };
    // Every end gives back what the derivation held for itself; after a finished one its arrays stay for
    // the next derivation to fill (they count as room in its budget), after a stop they go too.
    auto finish = [this](bool keepArrays) {
        derivationBudget = 0;
        releaseDerivationMemory(keepArrays);
    };
    // Every early end clears the flags in this order, so a reader that sees the running flag fall also
    // sees that no finished generation exists.
    auto stopEarly = [&](const char *result) {
        finish(false);
        habestring = false;
        abbruchjetzt = false;
        parserunning = false;
        return result;
    };

    try {
        compileRules();
    } catch (const std::bad_alloc &) {
        reportOutOfMemory();
        return stopEarly(nullptr);
    }
    DerivationState &d = *derivation;
    // The blocks the strings of the last load gave back become the address space the two generations
    // hold for their strings, which the derivation fills before it takes more; whatever else the cache
    // holds goes back to the system now. The budget counts as room only what the derivation gives back or
    // fills again: the drawing of the last Make stays as it is (the window shows it meanwhile). Blocks
    // larger than the budget they would bring go back too.
    for (Generation &g : d.generations)
        if (g.nodes.capacity() == 0)
            g.nodes.preferCached(1);
    NodeBlock::trimCache();
    derivationBudget = stageBudget(derivationReusableBytes());
    if (d.generations[0].nodes.capacity() + d.generations[1].nodes.capacity() > derivationBudget) {
        for (Generation &g : d.generations)
            g.nodes.release();
        derivationBudget = stageBudget(derivationReusableBytes());
    }
    Generation *source = &d.generations[0];
    Generation *destination = &d.generations[1];
    const int firstSlot = StrSwitch ? 1 : 0;
    // The generations live as flat arrays; only the result becomes a string at once. Until the first
    // generation is complete the current one is the string the load left.
    bool sourceIsLoaded = true;

    // Puts the slots as a stopped derivation leaves them: the last complete generation and the partial
    // one (or none) parked flat, to become strings only if they are ever read.
    auto park = [&](bool withPartial) {
        const int current = StrSwitch ? 1 : 0;
        Str[1 - current].reset();
        if (withPartial)
            Str[1 - current].park(takeGeneration(*destination));
        if (!sourceIsLoaded)
            Str[current].park(takeGeneration(*source));
        returnstring = &Str[current];
    };
    // Writes the current generation out as the string of its slot; false when the memory runs out.
    auto writeCurrent = [&]() {
        if (sourceIsLoaded)
            return true;
        try {
            Str[StrSwitch ? 1 : 0].reset(source->toString());
        } catch (const std::bad_alloc &) {
            reportOutOfMemory();
            return false;
        }
        sourceIsLoaded = true;
        return true;
    };
    // A generation that outgrew the memory stops the derivation as a cancel does; its partial generation
    // is given back at once, since memory is what is short.
    auto stopOutgrown = [&]() {
        destination->release();
        park(false);
        buildlength.store(0, std::memory_order_relaxed);
        return stopEarly(nullptr);
    };

    try {
        source->clear();
        // A generation an earlier stopped run parked in the slot is taken as it is.
        if (std::unique_ptr<Generation> parked = Str[firstSlot].takeParked()) {
            *source = std::move(*parked);
            sourceIsLoaded = false;
        } else if (const LString *loaded = Str[firstSlot]) {
            source->read(*loaded);
        }
    } catch (const std::bad_alloc &) {
        reportOutOfMemory();
        return stopOutgrown();
    }
    // Counted in 64 bits so that a step count at the end of the int range still ends.
    long long step = 1;
    const long long total = steps.load();
    while (step <= total) {
        std::printf("step %i\n", static_cast<int>(step));
        numoflines = 0;
        numofpolys = 0;
        numofbranches = 0;
        const char *message = nullptr;
        GenerationEnd end = GenerationEnd::Outgrown;
        // The larger address space goes to the generation that grows; the source's string is not written
        // there yet.
        if (destination->nodes.capacity() < source->nodes.capacity())
            std::swap(destination->nodes, source->nodes);
        try {
            end = deriveGeneration(*source, *destination, message);
        } catch (const std::bad_alloc &) {
            reportOutOfMemory();
        }
        if (end == GenerationEnd::Outgrown)
            return stopOutgrown();
        if (end != GenerationEnd::Complete) {
            if (end == GenerationEnd::Failed) {
                // The window shows and interprets the last complete generation at once: it becomes a
                // string now, while the partial one stays parked.
                if (!writeCurrent())
                    return stopOutgrown();
                park(true);
                return stopEarly(message);
            }
            park(true);
            std::printf("abbruch parser\n");
            return stopEarly(nullptr);
        }
        std::swap(source, destination);
        sourceIsLoaded = false;
        StrSwitch = !StrSwitch;
        currentlength.store(static_cast<int>(source->size()), std::memory_order_relaxed);
        if (abbruchjetzt) {
            park(false);
            std::printf("abbruch parser\n");
            return stopEarly(nullptr);
        }
        ++step;
        if (step <= total)
            currentstep = static_cast<int>(step);
    }
    // The result becomes a string; the address space of the generation before it is not needed for that.
    // Should that space be the memory a string left, already in memory, the result is written there.
    if (destination->nodes.inMemory() > source->nodes.inMemory())
        std::swap(destination->nodes, source->nodes);
    destination->nodes.release();
    Str[StrSwitch ? 0 : 1].reset();
    if (!writeCurrent())
        return stopOutgrown();
    returnstring = &Str[StrSwitch ? 1 : 0];
    currentstep = static_cast<int>(step - 1);
    finish(true);
    habestring = true;
    parserunning = false;
    return nullptr;
}

void LParserClass::releaseDerivationMemory(bool keepArrays) {
    if (derivation != nullptr) {
        derivation->rules.clear();
        derivation->rules.shrink_to_fit();
    }
    if (derivation != nullptr && !keepArrays) {
        DerivationState &d = *derivation;
        for (Generation &g : d.generations)
            g.release();
        d.leftStop.release();
        d.rightStop.release();
        d.brackets.release();
    }
    // The blocks of the strings the load freed have served the result; the next load gives its own.
    NodeBlock::trimCache();
    returnFreeMemory();
}

const char *LParserClass::Parse() {
    numoflines = 0;
    numofpolys = 0;
    numofbranches = 0;

    const int sourceSlot = StrSwitch ? 1 : 0;
    const int destinationSlot = 1 - sourceSlot;
    const LString *source = Str[sourceSlot];
    Str[destinationSlot].reset(new LString);

    compileRules();
    DerivationState &d = *derivation;
    Generation &from = d.generations[0];
    Generation &to = d.generations[1];
    from.clear();
    if (source != nullptr)
        from.read(*source);
    const char *message = nullptr;
    const GenerationEnd end = deriveGeneration(from, to, message);
    if (end == GenerationEnd::Outgrown) {
        // Run gives the partial generation back.
        to.release();
        return nullptr;
    }
    LString *destination = to.toString();
    Str[destinationSlot].reset(destination);
    if (end != GenerationEnd::Complete)
        return message;

    returnstring = &Str[destinationSlot];
    StrSwitch = !StrSwitch;
    Str[sourceSlot].reset();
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
