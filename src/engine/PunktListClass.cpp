#include "PunktListClass.h"

#include "ListOps.h"

PunktListClass::~PunktListClass() {
    listops::clear(*this, &NODE::lin);
}

void PunktListClass::Append(ppunktstruct *p) {
    listops::append(*this, p);
}

ppunktstruct *PunktListClass::GetFirst() {
    return listops::first(*this, &NODE::lin);
}

ppunktstruct *PunktListClass::GetNext() {
    return listops::next(*this, &NODE::lin);
}
