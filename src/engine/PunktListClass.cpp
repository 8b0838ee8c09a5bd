#include "PunktListClass.h"

PunktListClass::~PunktListClass() {
    NODE *node = pHead;
    while (node != nullptr) {
        NODE *next = node->pNext;
        delete node->lin;
        delete node;
        node = next;
    }
}

void PunktListClass::Append(ppunktstruct *p) {
    NODE *node = new NODE{nullptr, nullptr, p};
    if (pHead == nullptr) {
        pHead = node;
    } else {
        pTail->pNext = node;
        node->pPrev = pTail;
    }
    pTail = node;
}

ppunktstruct *PunktListClass::GetFirst() {
    pPos = pHead;
    return pPos != nullptr ? pPos->lin : nullptr;
}

ppunktstruct *PunktListClass::GetNext() {
    if (pPos == nullptr) {
        return nullptr;
    }
    pPos = pPos->pNext;
    return pPos != nullptr ? pPos->lin : nullptr;
}
