#pragma once

#include "Generation.h"
#include "RuleClass.h"

#include <cstdint>
#include <string>
#include <vector>

struct RNODE;

/// One rule as the derivation applies it: what it tests and its successor laid out flat.
struct CompiledRule {
    RuleClass *rule = nullptr;
    std::size_t names = 0;             ///< values its expressions may read
    bool left = false;                 ///< has a left context
    bool right = false;                ///< has a right context
    bool leftFound = false;            ///< its left context is the one the per-generation pass finds
    bool rightFound = false;           ///< its right context is the one the per-generation pass finds
    bool conditions = false;           ///< has conditions to test
    std::string successor;             ///< the successor's symbols
    std::vector<std::uint16_t> counts; ///< expressions per successor symbol
    std::vector<const char *> texts;   ///< the expression texts, in order
};

/// What a symbol turns into: itself, a successor without expressions that the first of its rules
/// always gives, or whatever its rules give when tried in order.
enum class SymbolAction : unsigned char { Copy, Constant, Rules };

/// The rules of a loaded description prepared for a derivation, and the buffers that a derivation
/// fills, kept by the engine so that every generation and every derivation reuses their memory.
struct DerivationState {
    std::vector<CompiledRule> rules;  ///< the rule list in file order
    std::vector<std::uint32_t> order; ///< rules of symbol c: order[start[c]] .. order[start[c + 1] - 1]
    std::size_t start[257] = {};
    SymbolAction action[256] = {};
    /// A symbol's constant successor (or the symbol itself for a copied one), padded so that a short
    /// one is copied with one fixed-size move.
    static constexpr std::size_t padded = 32;
    char constant[256][padded] = {};
    std::uint16_t constantLength[256] = {};
    std::size_t longest = 1;  ///< the longest successor
    bool needLeft = false;    ///< some rule's left context comes from the per-generation pass
    bool needRight = false;   ///< the same for right contexts
    bool onlyConstant = true; ///< no symbol needs its rules tried
    bool passed[256] = {};    ///< the symbols a context search passes over

    Generation generations[2];
    FlatBuffer<std::int32_t> leftStop;  ///< where a left-context search from each position stops
    FlatBuffer<std::int32_t> rightStop; ///< where a right-context search from each position stops
    FlatBuffer<std::int32_t> brackets;  ///< the passes' stack of open branches
};
