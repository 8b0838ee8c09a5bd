/*
 * Hands appending, walking and clearing of the shape list to the shared listops helpers, which
 * reach each shape through the node's sha field; destruction clears the list.
 */
#include "ShapeSpeicherClass.h"

#include "ListOps.h"

ShapeSpeicherClass::~ShapeSpeicherClass() {
    Clear();
}

void ShapeSpeicherClass::Append(shapestruct *sh) {
    listops::append(*this, sh);
}

shapestruct *ShapeSpeicherClass::GetFirst() {
    return listops::first(*this, &NODE::sha);
}

shapestruct *ShapeSpeicherClass::GetNext() {
    return listops::next(*this, &NODE::sha);
}

void ShapeSpeicherClass::Clear() {
    listops::clear(*this, &NODE::sha);
}
