/*
 * Forwards each operation to listops, keeping nodes and copied segments in the list's own slot
 * arena.
 */
#include "LineSpeicherClass.h"

LineSpeicherClass::~LineSpeicherClass() {
    Clear();
}

void LineSpeicherClass::Append(linestruct *l) {
    listops::appendOwned(*this, l);
}

void LineSpeicherClass::Append(const linestruct &l) {
    listops::appendCopy(*this, l);
}

linestruct *LineSpeicherClass::GetFirst() {
    return listops::first(*this, &NODE::lin);
}

linestruct *LineSpeicherClass::GetNext() {
    return listops::next(*this, &NODE::lin);
}

void LineSpeicherClass::Clear() {
    // Deletes only segments appended by pointer; the arena keeps its chunks for the next fill.
    listops::clearSlots(*this);
}
