#include "LineSpeicherClass.h"

#include "ListOps.h"

LineSpeicherClass::~LineSpeicherClass() {
    Clear();
}

void LineSpeicherClass::Append(linestruct *l) {
    listops::append(*this, l);
}

linestruct *LineSpeicherClass::GetFirst() {
    return listops::first(*this, &NODE::lin);
}

linestruct *LineSpeicherClass::GetNext() {
    return listops::next(*this, &NODE::lin);
}

void LineSpeicherClass::Clear() {
    listops::clear(*this, &NODE::lin);
}
