#pragma once

#include "PunktListClass.h"

/// The closed polygons, in closing order. Owns every polygon appended to it, with its vertices.
/// One read cursor: walk with GetFirst, then GetNext until null; a walk of each polygon's own vertices
/// may run inside a walk of this list.
class PolyListClass {
public:
    struct NODE {
        NODE *pNext;
        NODE *pPrev;
        PunktListClass *punkt;
        unsigned char colorindex; // the polygon's colour index when it was appended
    };

    PolyListClass() = default;
    ~PolyListClass();
    PolyListClass(const PolyListClass &) = delete;
    PolyListClass &operator=(const PolyListClass &) = delete;

    /// Adds the polygon at the tail and takes ownership of it; the cursor stays where it is.
    void Append(PunktListClass *p);
    /// Puts the cursor on the first polygon and returns it, null for an empty list.
    PunktListClass *GetFirst();
    /// Moves the cursor on and returns that polygon, null past the end (and on every later call).
    PunktListClass *GetNext();
    /// Destroys every node and polygon with its vertices.
    void Clear();

    NODE *pHead = nullptr;
    NODE *pTail = nullptr;
    NODE *pPos = nullptr;
};
