#pragma once

#include "EngineFlag.h"
#include "NodeBlock.h"

#include <cstddef>
#include <cstdint>

/// One numeric parameter of a symbol; the parameters of a symbol form a doubly linked list.
struct PNODE {
    PNODE *pNext;
    PNODE *pPrev;
    float Parameter;
};

/// One symbol of an LString with its parameter list. The derivation and the turtle walk these
/// nodes directly, so the fields and links are part of the interface.
struct ZNODE {
    ZNODE *zNext;
    ZNODE *zPrev;
    char Zeichen;
    PNODE *PHead;
    PNODE *PTail; ///< meaningful only while PHead is not null
};

/// A string of symbols, each one character with zero or more float parameters.
///
/// Generations of millions of symbols are normal, so the nodes come from a pool that the string
/// owns: appending is constant time and costs no allocation of its own per node, and emptying the
/// string releases the pool as a whole. Nodes are never shared between strings.
class LString {
public:
    int32_t size; ///< number of symbols
    ZNODE *ZHead; ///< first symbol, null when empty
    ZNODE *ZTail; ///< last symbol, meaningful only while ZHead is not null
    ZNODE *ZPos;  ///< read cursor set by GetFirst
    bool EndofParamList;
    PNODE *PPos;

    LString();
    ~LString();
    /// Copies every symbol and parameter; the copy has nodes of its own.
    LString(const LString &other);
    LString &operator=(const LString &other);

    /// Appends a symbol without parameters.
    void Append(char zeichen);
    /// Appends a value to the parameters of the last symbol; dropped when there is no symbol.
    void AppendParameter(float value);
    /// Appends a copy of every symbol of the given string with its parameters.
    void Append(const LString *other);
    /// Appends `count` symbols given as flat arrays, all their nodes written into one block: symbol i
    /// carries the values from values[ends[i - 1]] (0 for the first) up to values[ends[i]]; `ends` is
    /// null when no symbol carries any. The string keeps `block` for the nodes, growing it when it is too
    /// small. A large string is written by several threads at once, at most `threadsAtMost` (0: at most
    /// `writersAtMost()`).
    void AppendFlat(const char *symbols, std::size_t count, const float *values, const std::uint32_t *ends,
                    NodeBlock block, unsigned threadsAtMost = 0);
    /// The threads that write a large string when the caller does not say: one per core, up to the
    /// number that the memory keeps busy.
    static unsigned writersAtMost();
    /// The bytes AppendFlat takes for so many symbols and parameter values.
    static std::size_t FlatBytes(std::size_t symbols, std::size_t values);
    /// Makes this string a copy of the given one; null leaves it empty.
    void set(const LString *other);
    /// Frees every node and leaves the string empty.
    void Destroy();
    /// The bytes the string's nodes take from the heap, parameters included.
    std::size_t memoryBytes() const { return poolBytes; }

    /// The first symbol (and ZPos on its node), or the zero character for an empty string.
    char GetFirst();

    /// Writes the console form and a newline to standard output.
    void Print() const;
    /// Writes the buffer form (a shape's name) with its terminating zero; a text that does not fit
    /// into capacity characters is cut so that the terminator still fits.
    void print(char *buffer, std::size_t capacity = 500) const;
    /// Writes the string as one line to the work file "temp.ls"; silently nothing when the file
    /// cannot be created. A write that fails part-way (a full disk, a file-size limit, no memory for
    /// the buffer) removes the file, so that no shorter string is ever read from it.
    void GetString() const;
    /// The same, looking at the cancel request (null: none) before every megabyte it writes. Once the
    /// request is set it stops, removes the unfinished file and returns false; true otherwise, also
    /// when the file cannot be created or written.
    bool GetString(const EngineFlag *cancel) const;

    /// Reads the value of an "axiom=" line (from position 6) and appends its symbols and their
    /// numeric parameters to this string.
    void ReadAxiom(const char *line);

    /// Puts copies of the symbols of the given string, without their parameters, in the place of
    /// the given node, which must be a node of this string; an empty or null string removes it.
    void Replace(ZNODE *node, const LString *other);

private:
    struct Chunk;

    void *allocate(std::size_t bytes);
    void releaseChunks(bool keepOne);
    ZNODE *newSymbol(char zeichen);

    Chunk *chunks = nullptr; // newest first; the newest is the one being filled
    unsigned char *poolNext = nullptr;
    unsigned char *poolEnd = nullptr;
    std::size_t nextChunkBytes;
    std::size_t poolBytes = 0;
};
