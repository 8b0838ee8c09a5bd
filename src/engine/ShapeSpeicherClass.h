#pragma once

#include "GeometryRecords.h"

/// The placed shapes, in placing order. Owns every shape appended to it, with its name.
/// One read cursor: walk with GetFirst, then GetNext until null; one walk at a time, and no walk while
/// another thread appends or clears.
class ShapeSpeicherClass {
public:
    struct NODE {
        NODE *pNext;
        NODE *pPrev;
        shapestruct *sha;
    };

    ShapeSpeicherClass() = default;
    ~ShapeSpeicherClass();
    ShapeSpeicherClass(const ShapeSpeicherClass &) = delete;
    ShapeSpeicherClass &operator=(const ShapeSpeicherClass &) = delete;

    /// Adds the shape at the tail and takes ownership of it; the cursor stays where it is.
    void Append(shapestruct *sh);
    /// Puts the cursor on the first shape and returns it, null for an empty list.
    shapestruct *GetFirst();
    /// Moves the cursor on and returns that shape, null past the end (and on every later call).
    shapestruct *GetNext();
    /// Destroys every node and shape.
    void Clear();

    NODE *pHead = nullptr;
    NODE *pTail = nullptr;
    NODE *pPos = nullptr;
};
