/*
 * Forwards each operation to listops, with every node allocated on its own from the heap.
 */
#include "PolyListClass.h"

#include "ListOps.h"

PolyListClass::~PolyListClass() {
    Clear();
}

void PolyListClass::Append(PunktListClass *p) {
    // Copies p's colour index into the node; p is dereferenced here, so it must not be null.
    listops::append(*this, p, p->colorindex);
}

PunktListClass *PolyListClass::GetFirst() {
    return listops::first(*this, &NODE::punkt);
}

PunktListClass *PolyListClass::GetNext() {
    return listops::next(*this, &NODE::punkt);
}

void PolyListClass::Clear() {
    listops::clear(*this, &NODE::punkt);
}
