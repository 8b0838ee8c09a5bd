#pragma once

#include <cstddef>

/// A string of symbols whose parameters are expression texts, read back with its own symbol and
/// parameter cursors. NString and RString are this one class template; they differ only in how they
/// write themselves to the console, which the ConsoleForm argument supplies with two static functions:
/// `symbol(char)` and `parameter(const char *text, bool last)`.
template <typename ConsoleForm> class SuccessorTemplate {
public:
    /// One expression text of a template symbol.
    struct PNODE {
        /// The longest text a node keeps, its terminating zero included.
        static constexpr std::size_t capacity = 256;

        PNODE *pNext;
        PNODE *pPrev;
        /// Up to 255 characters and the terminating zero, in memory of the text's own size that the
        /// template owns: a rule holds many short texts, so none of them takes the whole 256 bytes.
        char *Parameter;
    };

    /// One template symbol with its expression texts.
    struct ZNODE {
        ZNODE *zNext;
        ZNODE *zPrev;
        char Zeichen;
        PNODE *PHead;
        PNODE *PTail; ///< meaningful only while PHead is not null
    };

    ZNODE *ZHead;
    ZNODE *ZTail;
    ZNODE *ZPos;         ///< symbol cursor
    bool EndofParamList; ///< the parameter cursor has run past the last text of its symbol
    bool EndofList;      ///< the symbol cursor has run past the last symbol
    PNODE *PPos;         ///< parameter cursor

    SuccessorTemplate();
    ~SuccessorTemplate();
    /// Copies every symbol and text; the copy has nodes of its own.
    SuccessorTemplate(const SuccessorTemplate &other);
    SuccessorTemplate &operator=(const SuccessorTemplate &other);

    /// Appends a symbol without parameters.
    void Append(char zeichen);
    /// Appends a copy of the text to the last symbol, cut to 255 characters; prints the text it
    /// was given, and "ERROR!" when there is no symbol to carry it.
    void AppendParameter(const char *text);
    /// Appends a copy of the given template.
    void Append(const SuccessorTemplate *other);
    /// Makes this template a copy of the given one; null leaves it empty.
    void set(const SuccessorTemplate *other);
    /// Frees every node and leaves the template empty.
    void Destroy();

    char GetFirst();
    char GetNext();
    /// The first text of the symbol at ZPos, null when it has none.
    const char *GetFirstParam();
    /// The next text of the symbol at ZPos, null past the last.
    const char *GetNextParam();

    /// Writes the console form to standard output, without a newline.
    void Print() const;

    /// The bytes the template's nodes and texts take from the heap.
    std::size_t memoryBytes() const;
};
