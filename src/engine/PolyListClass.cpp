#include "PolyListClass.h"

PolyListClass::~PolyListClass() {
    Clear();
}

void PolyListClass::Append(PunktListClass *p) {
    NODE *node = new NODE{nullptr, nullptr, p, p->colorindex};
    if (pHead == nullptr) {
        pHead = node;
    } else {
        pTail->pNext = node;
        node->pPrev = pTail;
    }
    pTail = node;
}

PunktListClass *PolyListClass::GetFirst() {
    pPos = pHead;
    return pPos != nullptr ? pPos->punkt : nullptr;
}

PunktListClass *PolyListClass::GetNext() {
    if (pPos == nullptr) {
        return nullptr;
    }
    pPos = pPos->pNext;
    return pPos != nullptr ? pPos->punkt : nullptr;
}

void PolyListClass::Clear() {
    NODE *node = pHead;
    while (node != nullptr) {
        NODE *next = node->pNext;
        delete node->punkt;
        delete node;
        node = next;
    }
    pHead = nullptr;
    pTail = nullptr;
    pPos = nullptr;
}
