#include "RString.h"

#include <cstdio>
#include <cstring>

RString::RString()
    : ZHead(nullptr), ZTail(nullptr), ZPos(nullptr), EndofParamList(false), EndofList(false), PPos(nullptr) {
}

RString::~RString() {
    Destroy();
}

RString::RString(const RString &other) : RString() {
    Append(&other);
}

RString &RString::operator=(const RString &other) {
    if (this != &other)
        set(&other);
    return *this;
}

void RString::Append(char zeichen) {
    ZNODE *node = new ZNODE{nullptr, ZTail, zeichen, nullptr, nullptr};
    if (ZHead == nullptr) {
        node->zPrev = nullptr;
        ZHead = node;
    } else {
        ZTail->zNext = node;
    }
    ZTail = node;
}

void RString::AppendParameter(const char *text) {
    if (text == nullptr)
        text = "";
    std::printf("Appending: <%s>\n", text);
    if (ZHead == nullptr) {
        std::printf("ERROR!\n");
        return;
    }
    PNODE *p = new PNODE;
    p->pNext = nullptr;
    p->pPrev = ZTail->PHead != nullptr ? ZTail->PTail : nullptr;
    // The field holds one expression of at most 255 characters; a longer text is cut there.
    const std::size_t length = strnlen(text, sizeof p->Parameter - 1);
    std::memcpy(p->Parameter, text, length);
    p->Parameter[length] = '\0';
    if (ZTail->PHead == nullptr)
        ZTail->PHead = p;
    else
        ZTail->PTail->pNext = p;
    ZTail->PTail = p;
}

void RString::Append(const RString *other) {
    if (other == nullptr || other->ZHead == nullptr)
        return;
    // Copy without the console line of AppendParameter: copying a template is not reading a rule.
    const ZNODE *last = other->ZTail;
    for (const ZNODE *z = other->ZHead;; z = z->zNext) {
        Append(z->Zeichen);
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext) {
            PNODE *copy = new PNODE(*p);
            copy->pNext = nullptr;
            copy->pPrev = ZTail->PHead != nullptr ? ZTail->PTail : nullptr;
            if (ZTail->PHead == nullptr)
                ZTail->PHead = copy;
            else
                ZTail->PTail->pNext = copy;
            ZTail->PTail = copy;
        }
        if (z == last)
            break;
    }
}

void RString::set(const RString *other) {
    if (other == this)
        return;
    Destroy();
    Append(other);
}

void RString::Destroy() {
    ZNODE *z = ZHead;
    while (z != nullptr) {
        PNODE *p = z->PHead;
        while (p != nullptr) {
            PNODE *nextParam = p->pNext;
            delete p;
            p = nextParam;
        }
        ZNODE *next = z->zNext;
        delete z;
        z = next;
    }
    ZHead = nullptr;
    ZTail = nullptr;
    ZPos = nullptr;
    PPos = nullptr;
}

char RString::GetFirst() {
    EndofList = false;
    ZPos = ZHead;
    if (ZPos == nullptr) {
        EndofList = true;
        return '\0';
    }
    return ZPos->Zeichen;
}

char RString::GetNext() {
    if (ZPos != nullptr)
        ZPos = ZPos->zNext;
    if (ZPos == nullptr) {
        EndofList = true;
        return '\0';
    }
    return ZPos->Zeichen;
}

const char *RString::GetFirstParam() {
    EndofParamList = false;
    PPos = ZPos != nullptr ? ZPos->PHead : nullptr;
    if (PPos == nullptr) {
        EndofParamList = true;
        return nullptr;
    }
    return PPos->Parameter;
}

const char *RString::GetNextParam() {
    if (PPos != nullptr)
        PPos = PPos->pNext;
    if (PPos == nullptr) {
        EndofParamList = true;
        return nullptr;
    }
    return PPos->Parameter;
}

void RString::Print() const {
    for (const ZNODE *z = ZHead; z != nullptr; z = z->zNext) {
        std::printf("[%c]", z->Zeichen);
        if (z->PHead == nullptr)
            continue;
        std::putchar('(');
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            std::printf(p->pNext != nullptr ? "%s," : "%s)", p->Parameter);
    }
}
