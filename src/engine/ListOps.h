#pragma once

// The linking, walking and clearing shared by the geometry lists. Each list keeps its own class and
// node type; these take the list and the node field that holds its record. A list needs the fields
// pHead, pTail and pPos, and a NODE that starts with pNext and pPrev.

namespace listops {

/// Links a new node at the tail; the node's fields after pNext and pPrev are the given values, the
/// record first. The cursor stays where it is, so a running walk reaches the new node.
template <typename List, typename... Fields> void append(List &list, Fields... fields) {
    auto *node = new typename List::NODE{nullptr, nullptr, fields...};
    if (list.pHead == nullptr) {
        list.pHead = node;
    } else {
        list.pTail->pNext = node;
        node->pPrev = list.pTail;
    }
    list.pTail = node;
}

/// Puts the cursor on the first node and returns its record, null for an empty list.
template <typename List, typename Node, typename Record> Record *first(List &list, Record *Node::*record) {
    list.pPos = list.pHead;
    return list.pPos != nullptr ? list.pPos->*record : nullptr;
}

/// Moves the cursor on and returns its record; null past the end, and on every call after that.
template <typename List, typename Node, typename Record> Record *next(List &list, Record *Node::*record) {
    if (list.pPos == nullptr)
        return nullptr;
    list.pPos = list.pPos->pNext;
    return list.pPos != nullptr ? list.pPos->*record : nullptr;
}

/// Destroys every node with its record and leaves the list empty.
template <typename List, typename Node, typename Record> void clear(List &list, Record *Node::*record) {
    Node *node = list.pHead;
    while (node != nullptr) {
        Node *following = node->pNext;
        delete (node->*record);
        delete node;
        node = following;
    }
    list.pHead = nullptr;
    list.pTail = nullptr;
    list.pPos = nullptr;
}

} // namespace listops
