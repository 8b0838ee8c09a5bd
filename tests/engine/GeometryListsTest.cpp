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
