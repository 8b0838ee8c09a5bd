#include "LineSpeicherClass.h"

LineSpeicherClass::~LineSpeicherClass() {
    Clear();
}

void LineSpeicherClass::Append(linestruct *l) {
    NODE *node = new NODE{nullptr, nullptr, l};
    if (pHead == nullptr) {
        pHead = node;
    } else {
        pTail->pNext = node;
        node->pPrev = pTail;
    }
    pTail = node;
}

linestruct *LineSpeicherClass::GetFirst() {
    pPos = pHead;
    return pPos != nullptr ? pPos->lin : nullptr;
}

linestruct *LineSpeicherClass::GetNext() {
    if (pPos == nullptr) {
        return nullptr;
    }
    pPos = pPos->pNext;
    return pPos != nullptr ? pPos->lin : nullptr;
}

void LineSpeicherClass::Clear() {
    NODE *node = pHead;
    while (node != nullptr) {
        NODE *next = node->pNext;
        delete node->lin;
        delete node;
        node = next;
    }
    pHead = nullptr;
    pTail = nullptr;
    pPos = nullptr;
}
