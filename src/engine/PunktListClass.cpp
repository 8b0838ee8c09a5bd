/*
 * Forwards each vertex operation to listops, keeping nodes and copied vertices in the polygon's
 * slot arena.
 */
#include "PunktListClass.h"

PunktListClass::~PunktListClass() {
    // Deletes only vertices appended by pointer; the copies go with the arena's chunks.
    listops::clearSlots(*this);
}

void PunktListClass::Append(ppunktstruct *p) {
    listops::appendOwned(*this, p);
}

void PunktListClass::Append(const ppunktstruct &p) {
    listops::appendCopy(*this, p);
}

ppunktstruct *PunktListClass::GetFirst() {
    return listops::first(*this, &NODE::lin);
}

ppunktstruct *PunktListClass::GetNext() {
    return listops::next(*this, &NODE::lin);
}
