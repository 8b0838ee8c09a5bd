#pragma once

#include "GeometryRecords.h"
#include "ListOps.h"

/// One polygon: its vertices in order, its colour index and its unit face normal.
/// Owns every vertex appended to it. One read cursor: walk with GetFirst, then GetNext until null.
class PunktListClass {
public:
    struct NODE {
        NODE *pNext;
        NODE *pPrev;
        ppunktstruct *lin;
    };

    PunktListClass() = default;
    ~PunktListClass();
    PunktListClass(const PunktListClass &) = delete;
    PunktListClass &operator=(const PunktListClass &) = delete;

    /// Adds the vertex at the tail and takes ownership of it; the cursor stays where it is.
    void Append(ppunktstruct *p);
    /// Adds a copy of the vertex at the tail, held in the polygon's own memory; the cursor stays where it
    /// is. The interpretation adds its vertices this way, without an allocation for each.
    void Append(const ppunktstruct &p);
    /// Puts the cursor on the first vertex and returns it, null for an empty polygon.
    ppunktstruct *GetFirst();
    /// Moves the cursor on and returns that vertex, null past the end (and on every later call).
    ppunktstruct *GetNext();

    NODE *pHead = nullptr;
    NODE *pTail = nullptr;
    NODE *pPos = nullptr;
    unsigned char colorindex = 0;       // the turtle's colour when the polygon was opened
    float norm[3] = {0.0f, 0.0f, 0.0f}; // set when the polygon is closed

    /// Most polygons are triangles and quadrilaterals: their vertices fit the first chunk.
    using Slots = listops::SlotArena<NODE, ppunktstruct, 4>;
    /// The list's own memory for its nodes and the records added by value; used by the list alone.
    Slots arena;
};
