#include "ShapeSpeicherClass.h"

ShapeSpeicherClass::~ShapeSpeicherClass() {
    Clear();
}

void ShapeSpeicherClass::Append(shapestruct *sh) {
    NODE *node = new NODE{nullptr, nullptr, sh};
    if (pHead == nullptr) {
        pHead = node;
    } else {
        pTail->pNext = node;
        node->pPrev = pTail;
    }
    pTail = node;
}

shapestruct *ShapeSpeicherClass::GetFirst() {
    pPos = pHead;
    return pPos != nullptr ? pPos->sha : nullptr;
}

shapestruct *ShapeSpeicherClass::GetNext() {
    if (pPos == nullptr) {
        return nullptr;
    }
    pPos = pPos->pNext;
    return pPos != nullptr ? pPos->sha : nullptr;
}

void ShapeSpeicherClass::Clear() {
    NODE *node = pHead;
    while (node != nullptr) {
        NODE *next = node->pNext;
        delete node->sha;
        delete node;
        node = next;
    }
    pHead = nullptr;
    pTail = nullptr;
    pPos = nullptr;
}
