#pragma once

// The member definitions of SuccessorTemplate. Only the source file of each template class includes
// this header, next to its console form, and instantiates the class there; everyone else sees the
// class through NString.h or RString.h.

#include "HeapBytes.h"
#include "SuccessorTemplate.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace successortemplate {

/// A new, unlinked parameter node holding a copy of the text cut to 255 characters; the copy takes
/// the text's own length, not the node's capacity.
template <typename Template> typename Template::PNODE *newParameter(const char *text) {
    using PNODE = typename Template::PNODE;
    const std::size_t length = strnlen(text, PNODE::capacity - 1);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    PNODE *p = new PNODE{nullptr, nullptr, copy.get()};
    copy.release();
    return p;
}

/// Links a parameter node after the last text of the template's last symbol.
template <typename Template> void linkParameter(Template &t, typename Template::PNODE *p) {
    auto *z = t.ZTail;
    p->pNext = nullptr;
    p->pPrev = z->PHead != nullptr ? z->PTail : nullptr;
    if (z->PHead == nullptr)
        z->PHead = p;
    else
        z->PTail->pNext = p;
    z->PTail = p;
}

} // namespace successortemplate

template <typename ConsoleForm>
SuccessorTemplate<ConsoleForm>::SuccessorTemplate()
    : ZHead(nullptr), ZTail(nullptr), ZPos(nullptr), EndofParamList(false), EndofList(false), PPos(nullptr) {
}

template <typename ConsoleForm> SuccessorTemplate<ConsoleForm>::~SuccessorTemplate() {
    Destroy();
}

template <typename ConsoleForm>
SuccessorTemplate<ConsoleForm>::SuccessorTemplate(const SuccessorTemplate &other) : SuccessorTemplate() {
    Append(&other);
}

template <typename ConsoleForm>
SuccessorTemplate<ConsoleForm> &SuccessorTemplate<ConsoleForm>::operator=(const SuccessorTemplate &other) {
    if (this != &other)
        set(&other);
    return *this;
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::Append(char zeichen) {
    ZNODE *node = new ZNODE{nullptr, ZTail, zeichen, nullptr, nullptr};
    if (ZHead == nullptr) {
        node->zPrev = nullptr;
        ZHead = node;
    } else {
        ZTail->zNext = node;
    }
    ZTail = node;
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::AppendParameter(const char *text) {
    if (text == nullptr)
        text = "";
    std::printf("Appending: <%s>\n", text);
    if (ZHead == nullptr) {
        std::printf("ERROR!\n");
        return;
    }
    // A node holds one expression of at most 255 characters; a longer text is cut there.
    successortemplate::linkParameter(*this, successortemplate::newParameter<SuccessorTemplate>(text));
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::Append(const SuccessorTemplate *other) {
    if (other == nullptr || other->ZHead == nullptr)
        return;
    // Copy without the console line of AppendParameter: copying a template is not reading a rule.
    // The walk stops at the source's last symbol as it was, so appending a template to itself ends.
    const ZNODE *last = other->ZTail;
    for (const ZNODE *z = other->ZHead;; z = z->zNext) {
        Append(z->Zeichen);
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            successortemplate::linkParameter(
                *this, successortemplate::newParameter<SuccessorTemplate>(p->Parameter));
        if (z == last)
            break;
    }
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::set(const SuccessorTemplate *other) {
    if (other == this)
        return;
    Destroy();
    Append(other);
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::Destroy() {
    ZNODE *z = ZHead;
    while (z != nullptr) {
        PNODE *p = z->PHead;
        while (p != nullptr) {
            PNODE *nextParam = p->pNext;
            delete[] p->Parameter;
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

template <typename ConsoleForm> char SuccessorTemplate<ConsoleForm>::GetFirst() {
    EndofList = false;
    ZPos = ZHead;
    if (ZPos == nullptr) {
        EndofList = true;
        return '\0';
    }
    return ZPos->Zeichen;
}

template <typename ConsoleForm> char SuccessorTemplate<ConsoleForm>::GetNext() {
    if (ZPos != nullptr)
        ZPos = ZPos->zNext;
    if (ZPos == nullptr) {
        EndofList = true;
        return '\0';
    }
    return ZPos->Zeichen;
}

template <typename ConsoleForm> const char *SuccessorTemplate<ConsoleForm>::GetFirstParam() {
    EndofParamList = false;
    PPos = ZPos != nullptr ? ZPos->PHead : nullptr;
    if (PPos == nullptr) {
        EndofParamList = true;
        return nullptr;
    }
    return PPos->Parameter;
}

template <typename ConsoleForm> const char *SuccessorTemplate<ConsoleForm>::GetNextParam() {
    if (PPos != nullptr)
        PPos = PPos->pNext;
    if (PPos == nullptr) {
        EndofParamList = true;
        return nullptr;
    }
    return PPos->Parameter;
}

template <typename ConsoleForm> void SuccessorTemplate<ConsoleForm>::Print() const {
    for (const ZNODE *z = ZHead; z != nullptr; z = z->zNext) {
        ConsoleForm::symbol(z->Zeichen);
        if (z->PHead == nullptr)
            continue;
        std::putchar('(');
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            ConsoleForm::parameter(p->Parameter, p->pNext == nullptr);
    }
}

template <typename ConsoleForm> std::size_t SuccessorTemplate<ConsoleForm>::memoryBytes() const {
    std::size_t bytes = 0;
    for (const ZNODE *z = ZHead; z != nullptr; z = z->zNext) {
        bytes += heapBytes(sizeof(ZNODE));
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            bytes += heapBytes(sizeof(PNODE)) + heapBytes(std::strlen(p->Parameter) + 1);
    }
    return bytes;
}
