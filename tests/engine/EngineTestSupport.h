#pragma once

#include "LString.h"
#include "TestSupport.h"
#include "TurtleClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testsupport {

/// The console form of a symbol string without its closing newline; "<null>" for no string.
inline std::string consoleForm(const LString *s) {
    if (s == nullptr)
        return "<null>";
    CaptureStdout capture;
    s->Print();
    std::string text = capture.text();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

inline std::string consoleForm(const LString &s) {
    return consoleForm(&s);
}

// Walks a string node by node against a reference: the same symbols and values in order (only the
// first `actual->size` of the reference when `prefix`), and every link of the node lists in place.
inline void expectSameNodes(const LString *actual, const LString *reference, bool prefix) {
    ASSERT_NE(actual, nullptr);
    ASSERT_NE(reference, nullptr);
    if (prefix)
        ASSERT_LE(actual->size, reference->size);
    else
        ASSERT_EQ(actual->size, reference->size);
    const ZNODE *previous = nullptr;
    const ZNODE *r = reference->ZHead;
    int32_t count = 0;
    for (const ZNODE *z = actual->ZHead; z != nullptr; z = z->zNext, r = r->zNext, ++count) {
        ASSERT_NE(r, nullptr) << "at " << count;
        ASSERT_EQ(z->zPrev, previous) << "at " << count;
        ASSERT_EQ(z->Zeichen, r->Zeichen) << "at " << count;
        const PNODE *q = r->PHead;
        const PNODE *before = nullptr;
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext, q = q->pNext) {
            ASSERT_NE(q, nullptr) << "at " << count;
            ASSERT_EQ(p->pPrev, before) << "at " << count;
            ASSERT_EQ(p->Parameter, q->Parameter) << "at " << count;
            before = p;
        }
        ASSERT_EQ(q, nullptr) << "at " << count;
        if (z->PHead != nullptr) {
            ASSERT_EQ(z->PTail, before) << "at " << count;
        }
        previous = z;
    }
    EXPECT_EQ(count, actual->size);
    if (actual->ZHead != nullptr) {
        EXPECT_EQ(actual->ZTail, previous);
    }
}

/// The turtle keeps no saved state and no memory for its bracket stack, and still shows the deepest
/// nesting it reached.
inline void expectStackGivenBack(const TurtleClass &t, int deepest) {
    EXPECT_EQ(t.bracketdepth, 0);
    EXPECT_EQ(t.TNodeFirst, nullptr);
    EXPECT_EQ(t.TNodeLast, nullptr);
    EXPECT_EQ(t.stackBytes(), 0u);
    EXPECT_EQ(t.maxbracketdepth.load(), deepest);
}

} // namespace testsupport
