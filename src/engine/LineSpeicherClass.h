#pragma once

#include "GeometryRecords.h"
#include "ListOps.h"

/// The drawn segments, in drawing order. Owns every segment appended to it.
/// One read cursor: walk with GetFirst, then GetNext until null; one walk at a time, and no walk while
/// another thread appends or clears.
class LineSpeicherClass {
public:
    struct NODE {
        NODE *pNext;
        NODE *pPrev;
        linestruct *lin;
    };

    LineSpeicherClass() = default;
    ~LineSpeicherClass();
    LineSpeicherClass(const LineSpeicherClass &) = delete;
    LineSpeicherClass &operator=(const LineSpeicherClass &) = delete;

    /// Adds the segment at the tail and takes ownership of it; the cursor stays where it is.
    void Append(linestruct *l);
    /// Adds a copy of the segment at the tail, held in the list's own memory; the cursor stays where it
    /// is. The interpretation adds its segments this way, without an allocation for each.
    void Append(const linestruct &l);
    /// Puts the cursor on the first segment and returns it, null for an empty list.
    linestruct *GetFirst();
    /// Moves the cursor on and returns that segment, null past the end (and on every later call).
    linestruct *GetNext();
    /// Destroys every node and segment.
    void Clear();

    NODE *pHead = nullptr;
    NODE *pTail = nullptr;
    NODE *pPos = nullptr;

    using Slots = listops::SlotArena<NODE, linestruct>;
    /// The list's own memory for its nodes and the records added by value; used by the list alone.
    Slots arena;
};
