#include "GeometryRecords.h"
#include "LineSpeicherClass.h"
#include "PolyListClass.h"
#include "PunktListClass.h"
#include "ShapeSpeicherClass.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// The four lists share their cursor semantics; each row names a list and how to make one of its records.
struct LineList {
    using List = LineSpeicherClass;
    using Record = linestruct;
    static Record *make() { return new linestruct; }
};
struct ShapeList {
    using List = ShapeSpeicherClass;
    using Record = shapestruct;
    static Record *make() { return new shapestruct; }
};
struct PolyList {
    using List = PolyListClass;
    using Record = PunktListClass;
    static Record *make() {
        auto *polygon = new PunktListClass;
        polygon->Append(new ppunktstruct{1, 2, 3});
        return polygon;
    }
};
struct VertexList {
    using List = PunktListClass;
    using Record = ppunktstruct;
    static Record *make() { return new ppunktstruct; }
};

template <typename Row> class GeometryListTest : public ::testing::Test {
protected:
    using List = typename Row::List;
    using Record = typename Row::Record;

    Record *append() {
        Record *r = Row::make();
        list.Append(r);
        return r;
    }

    // Follows the links both ways and returns the nodes' records in order.
    std::vector<Record *> linkedRecords() {
        std::vector<Record *> forward;
        typename List::NODE *previous = nullptr;
        for (auto *n = list.pHead; n != nullptr; n = n->pNext) {
            EXPECT_EQ(n->pPrev, previous);
            previous = n;
            forward.push_back(record(n));
        }
        if (list.pHead != nullptr) {
            EXPECT_EQ(list.pTail, previous);
        }
        return forward;
    }

    static linestruct *record(LineSpeicherClass::NODE *n) { return n->lin; }
    static shapestruct *record(ShapeSpeicherClass::NODE *n) { return n->sha; }
    static PunktListClass *record(PolyListClass::NODE *n) { return n->punkt; }
    static ppunktstruct *record(PunktListClass::NODE *n) { return n->lin; }

    List list;
};

struct ListName {
    template <typename Row> static std::string GetName(int) {
        if constexpr (std::is_same_v<Row, LineList>) {
            return "LineSpeicherClass";
        } else if constexpr (std::is_same_v<Row, ShapeList>) {
            return "ShapeSpeicherClass";
        } else if constexpr (std::is_same_v<Row, PolyList>) {
            return "PolyListClass";
        } else {
            return "PunktListClass";
        }
    }
};

using AllLists = ::testing::Types<LineList, ShapeList, PolyList, VertexList>;
TYPED_TEST_SUITE(GeometryListTest, AllLists, ListName);

TYPED_TEST(GeometryListTest, EmptyListWalksNothing) {
    EXPECT_EQ(this->list.GetFirst(), nullptr);
    EXPECT_EQ(this->list.GetNext(), nullptr);
    EXPECT_EQ(this->list.pHead, nullptr);
}

TYPED_TEST(GeometryListTest, NextOnAListNeverWalkedIsNull) {
    this->append();
    EXPECT_EQ(this->list.GetNext(), nullptr);
}

TYPED_TEST(GeometryListTest, WalkReturnsRecordsInAppendOrderThenStaysAtNull) {
    auto *a = this->append();
    auto *b = this->append();
    auto *c = this->append();
    EXPECT_EQ(this->linkedRecords(), (std::vector<typename TestFixture::Record *>{a, b, c}));

    EXPECT_EQ(this->list.GetFirst(), a);
    EXPECT_EQ(this->list.GetNext(), b);
    EXPECT_EQ(this->list.GetNext(), c);
    EXPECT_EQ(this->list.GetNext(), nullptr);
    EXPECT_EQ(this->list.GetNext(), nullptr);
    EXPECT_EQ(this->list.pPos, nullptr);
}

TYPED_TEST(GeometryListTest, AppendDoesNotMoveTheCursorAndExtendsARunningWalk) {
    auto *a = this->append();
    auto *b = this->append();
    EXPECT_EQ(this->list.GetFirst(), a);
    EXPECT_EQ(this->list.GetNext(), b);
    auto *c = this->append();
    EXPECT_EQ(this->list.GetNext(), c);
    EXPECT_EQ(this->list.GetNext(), nullptr);

    // Appending after a walk has run past the end does not revive it.
    this->append();
    EXPECT_EQ(this->list.GetNext(), nullptr);
}

TYPED_TEST(GeometryListTest, GetFirstRestartsAtTheHeadFromAnyCursor) {
    auto *a = this->append();
    auto *b = this->append();
    this->append();
    this->list.GetFirst();
    this->list.GetNext();
    EXPECT_EQ(this->list.GetFirst(), a);
    EXPECT_EQ(this->list.GetNext(), b);
    while (this->list.GetNext() != nullptr) {
    }
    EXPECT_EQ(this->list.GetFirst(), a);
}

// Only the three engine lists are emptied between interpretations; a polygon is only ever destroyed whole.
template <typename Row> class ClearableListTest : public GeometryListTest<Row> {};
using ClearableLists = ::testing::Types<LineList, ShapeList, PolyList>;
TYPED_TEST_SUITE(ClearableListTest, ClearableLists, ListName);

TYPED_TEST(ClearableListTest, ClearEmptiesAndTheNextAppendStartsANewList) {
    this->append();
    this->append();
    this->list.GetFirst();
    this->list.Clear();
    EXPECT_EQ(this->list.pHead, nullptr);
    EXPECT_EQ(this->list.GetFirst(), nullptr);
    EXPECT_EQ(this->list.GetNext(), nullptr);

    auto *fresh = this->append();
    EXPECT_EQ(this->list.pHead, this->list.pTail);
    EXPECT_EQ(this->linkedRecords(), (std::vector<typename TestFixture::Record *>{fresh}));
    EXPECT_EQ(this->list.GetFirst(), fresh);
    EXPECT_EQ(this->list.GetNext(), nullptr);

    // Clearing an empty list, and clearing twice, is harmless.
    this->list.Clear();
    this->list.Clear();
    EXPECT_EQ(this->list.GetFirst(), nullptr);
}

// Segments and vertices added by value live in the list's own memory beside records it was given to
// own; across many chunks of that memory, an emptied list filled again, and destruction, every record
// is walked in order with its content, and the owned ones are freed exactly once (the sanitizer build
// reports a record freed twice, or one of the list's own freed as if given).
TEST(ListMemoryTest, RecordsByValueAndOwnedOnesMixAcrossChunksAndRefills) {
    auto segment = [](int i) {
        linestruct l;
        l.p1 = {float(i), 0, 0};
        l.p2 = {0, float(i), 0};
        l.col[0] = i % 7;
        l.segdia = float(i) / 2;
        return l;
    };
    LineSpeicherClass lines;
    for (int fill = 0; fill < 3; ++fill) {
        SCOPED_TRACE(fill);
        const int count = 70000 + fill * 1000; // past the largest chunk, and more on each refill
        std::vector<linestruct *> given;
        for (int i = 0; i < count; ++i) {
            if (i % 5 == 0) {
                given.push_back(new linestruct(segment(i)));
                lines.Append(given.back());
            } else {
                lines.Append(segment(i));
            }
        }
        int i = 0;
        std::size_t nextGiven = 0;
        const LineSpeicherClass::NODE *previous = nullptr;
        for (const LineSpeicherClass::NODE *n = lines.pHead; n != nullptr; previous = n, n = n->pNext, ++i) {
            ASSERT_EQ(n->pPrev, previous) << i;
            ASSERT_EQ(n->lin->p1.x, float(i)) << i;
            ASSERT_EQ(n->lin->p2.y, float(i)) << i;
            ASSERT_EQ(n->lin->col[0], i % 7) << i;
            ASSERT_EQ(n->lin->segdia, float(i) / 2) << i;
            if (i % 5 == 0) {
                ASSERT_EQ(n->lin, given[nextGiven++]) << i; // the list keeps the record it was given
            }
        }
        EXPECT_EQ(i, count);
        EXPECT_EQ(lines.pTail, previous);
        if (fill < 2)
            lines.Clear();
    } // the last fill is freed by the destructor

    PolyListClass polys;
    for (int p = 0; p < 50; ++p) {
        auto *polygon = new PunktListClass;
        for (int v = 0; v < p; ++v) {
            if (v % 3 == 1)
                polygon->Append(new ppunktstruct{float(p), float(v), 1});
            else
                polygon->Append(ppunktstruct{float(p), float(v), 0});
        }
        polys.Append(polygon);
    }
    int p = 0;
    for (PunktListClass *polygon = polys.GetFirst(); polygon != nullptr; polygon = polys.GetNext(), ++p) {
        int v = 0;
        for (ppunktstruct *vertex = polygon->GetFirst(); vertex != nullptr;
             vertex = polygon->GetNext(), ++v) {
            EXPECT_EQ(vertex->x, float(p));
            EXPECT_EQ(vertex->y, float(v));
            EXPECT_EQ(vertex->z, v % 3 == 1 ? 1.0f : 0.0f);
        }
        EXPECT_EQ(v, p);
    }
    EXPECT_EQ(p, 50);
}

#ifdef TIRVANE_ADDRESS_SANITIZER
// The list keeps its memory when emptied, yet a record read after that is reported as a read of freed
// memory would be, so that the sanitizer build still finds a walk of a list being rebuilt.
TEST(ListMemoryTest, ARecordOfAnEmptiedListIsMarkedFreed) {
    LineSpeicherClass lines;
    for (int i = 0; i < 20; ++i) // past the first chunk
        lines.Append(linestruct{});
    const linestruct *first = lines.GetFirst();
    lines.Clear();
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    lines.Append(linestruct{});
    EXPECT_EQ(lines.GetFirst(), first); // the same memory, usable again
    EXPECT_FALSE(__asan_address_is_poisoned(first));
    // The record of the next slot, not taken again yet.
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<const char *>(first) +
                                           sizeof(LineSpeicherClass::Slots::Slot)));
}
#endif

TEST(PolyListClassTest, AppendKeepsThePolygonsColourIndexAtThatMoment) {
    PolyListClass polys;
    auto *polygon = new PunktListClass;
    polygon->colorindex = 7;
    polys.Append(polygon);
    polygon->colorindex = 3;
    EXPECT_EQ(polys.pHead->colorindex, 7);
    EXPECT_EQ(polys.GetFirst()->colorindex, 3);
}

TEST(PolyListClassTest, WalkOfEachPolygonsVerticesInsideAWalkOfThePolygons) {
    PolyListClass polys;
    for (int p = 0; p < 3; ++p) {
        auto *polygon = new PunktListClass;
        for (int v = 0; v < 3 + p; ++v) {
            polygon->Append(new ppunktstruct{float(p), float(v), 0});
        }
        polys.Append(polygon);
    }
    // The centring walks like this and shifts every vertex in place; each polygon walks its vertices
    // twice in a row when drawn.
    int polygons = 0;
    for (PunktListClass *polygon = polys.GetFirst(); polygon != nullptr; polygon = polys.GetNext()) {
        for (int pass = 0; pass < 2; ++pass) {
            int vertices = 0;
            for (ppunktstruct *v = polygon->GetFirst(); v != nullptr; v = polygon->GetNext()) {
                EXPECT_EQ(v->x, float(polygons));
                EXPECT_EQ(v->y, float(vertices));
                ++vertices;
            }
            EXPECT_EQ(vertices, 3 + polygons);
        }
        ++polygons;
    }
    EXPECT_EQ(polygons, 3);
}

} // namespace
