/*
 * Each test builds a generation from its written form, hands it to an LParserClass with SetString,
 * runs MakePolyList while stdout is captured, and copies the engine's segment, polygon and shape
 * lists into plain values with geometryOf, so that exact or near equality can be checked. One
 * engine serves a whole test, so the table-driven tests interpret many generations in a row on it.
 * That reuse also checks that each interpretation replaces the previous geometry, box and counters
 * rather than adding to them. Shape rules must be registered with defineShape before the
 * generation that should place them is interpreted.
 */
#include "LParserClass.h"

#include "EngineTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+ for a literal joined to a
// string (GCC bug 105329); the lists these tests build are joined that way.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// Builds a generation from its written form: symbols, each optionally followed by "(v1,v2,...)".
LString *makeString(const std::string &text) {
    // Symbols are appended one by one; a symbol followed by '(' also takes every number up to the
    // next ')'. For "F(2.5,3)": 'F' is appended, strtof reads 2.5 and stops at the comma, pos
    // steps past it, reads 3 and stops at ')', then i jumps to that ')' so the loop goes on after
    // it.
    auto *s = new LString;
    for (std::size_t i = 0; i < text.size(); ++i) {
        s->Append(text[i]);
        // The bound check keeps the look-ahead inside the text for a symbol in last place.
        if (i + 1 < text.size() && text[i + 1] == '(') {
            std::size_t end = text.find(')', i + 1);
            std::size_t pos = i + 2;
            while (pos < end) {
                char *stop = nullptr;
                s->AppendParameter(std::strtof(text.c_str() + pos, &stop));
                // One past the end of the number skips the comma, or moves past ')' to end the
                // loop.
                pos = static_cast<std::size_t>(stop - text.c_str()) + 1;
            }
            i = end;
        }
    }
    return s;
}

// The defaulted equality is exact; tests that must allow rounding compare coordinates one by one
// with EXPECT_NEAR.
struct Point {
    float x, y, z;
    bool operator==(const Point &) const = default;
};

// Lets gtest print Points in failure messages.
std::ostream &operator<<(std::ostream &out, const Point &p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

// The turtle's position is narrowed to float so it can be compared exactly with the coordinates
// copied out of the engine's lists.
Point at(const TurtleClass &t) {
    return {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z)};
}

struct Segment {
    Point p1, p2;
    // Only the first colour channel is kept; geometryOf checks that all three are equal, so
    // nothing is lost.
    int col;
    float segdiaold, segdia;
};

struct Polygon {
    std::vector<Point> vertices;
    unsigned char colorindex;
    float norm[3];
};

struct Shape {
    std::string name;
    Point position;
    float rx, ry, rz;
};

// The interpreted geometry, copied out of the engine's lists.
struct Geometry {
    std::vector<Segment> segments;
    std::vector<Polygon> polygons;
    std::vector<Shape> shapes;
};

// The lists are read through their own GetFirst/GetNext cursors, so calling this ends any walk in
// progress; each polygon's vertices are walked with that polygon's own cursor, inside the walk of
// the polygon list.
Geometry geometryOf(LParserClass &engine) {
    Geometry g;
    for (linestruct *l = engine.LineSpeicher.GetFirst(); l != nullptr; l = engine.LineSpeicher.GetNext()) {
        // Every segment holds one colour index in all three channels; a mismatch fails the calling
        // test.
        EXPECT_TRUE(l->col[0] == l->col[1] && l->col[1] == l->col[2]);
        g.segments.push_back(
            {{l->p1.x, l->p1.y, l->p1.z}, {l->p2.x, l->p2.y, l->p2.z}, l->col[0], l->segdiaold, l->segdia});
    }
    for (PunktListClass *p = engine.PolySpeicher.GetFirst(); p != nullptr;
         p = engine.PolySpeicher.GetNext()) {
        Polygon polygon{{}, p->colorindex, {p->norm[0], p->norm[1], p->norm[2]}};
        for (ppunktstruct *v = p->GetFirst(); v != nullptr; v = p->GetNext())
            polygon.vertices.push_back({v->x, v->y, v->z});
        g.polygons.push_back(polygon);
    }
    for (shapestruct *s = engine.ShapeSpeicher.GetFirst(); s != nullptr; s = engine.ShapeSpeicher.GetNext())
        g.shapes.push_back({s->name, {s->x, s->y, s->z}, s->rx, s->ry, s->rz});
    return g;
}

// The engine lives for the whole test, so every interpretation in a case loop starts from the
// state the previous one left.
class InterpretationTest : public ::testing::Test {
protected:
    /// Interprets the generation and returns the console trace.
    std::string interpret(const std::string &text) {
        // Only MakePolyList runs under the capture, so the returned trace holds nothing but
        // interpretation output.
        engine.SetString(makeString(text));
        testsupport::CaptureStdout capture;
        engine.MakePolyList();
        return capture.text();
    }

    // ReadRule runs under a capture only to keep its console output out of the test log; the rule
    // takes effect for every later interpretation on this engine.
    void defineShape(const std::string &rule) {
        auto *r = new RuleClass;
        testsupport::CaptureStdout quiet;
        r->ReadRule(rule.c_str());
        engine.AppendShapeDefine(r);
    }

    LParserClass engine;
};

// The turtle starts at the origin heading +z; a bare F moves one unit with both diameters 0.1 and
// colour 0, and the box spans z from 0 to 1.
TEST_F(InterpretationTest, SingleSegmentStartsAtTheOriginWithDefaultDiameters) {
    EXPECT_EQ(interpret("F"), "MakePolyListe\n");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.segments.size(), 1u);
    EXPECT_EQ(g.segments[0].p1, (Point{0, 0, 0}));
    EXPECT_EQ(g.segments[0].p2, (Point{0, 0, 1}));
    EXPECT_EQ(g.segments[0].col, 0);
    EXPECT_EQ(g.segments[0].segdiaold, 0.1f);
    EXPECT_EQ(g.segments[0].segdia, 0.1f);
    EXPECT_EQ(engine.numoflines.load(), 1);
    EXPECT_FALSE(engine.polyrunning.load());
    EXPECT_TRUE(engine.sichtbareelemente);
    EXPECT_EQ(engine.minz, 0.0f);
    EXPECT_EQ(engine.maxz, 1.0f);
}

// After a real run with two segments, one branch and one polygon, both an empty generation and a
// null one must print nothing and leave the lists, counters and box untouched.
TEST_F(InterpretationTest, EmptyGenerationLeavesEverythingAsItWas) {
    interpret("F(2)[F]{fff}");
    const float maxz = engine.maxz;
    const float range = engine.range;
    for (LString *empty : {new LString, static_cast<LString *>(nullptr)}) {
        engine.SetString(empty);
        testsupport::CaptureStdout capture;
        engine.MakePolyList();
        EXPECT_EQ(capture.text(), "");
        Geometry g = geometryOf(engine);
        EXPECT_EQ(g.segments.size(), 2u);
        EXPECT_EQ(g.polygons.size(), 1u);
        EXPECT_EQ(engine.numoflines.load(), 2);
        EXPECT_EQ(engine.numofbranches.load(), 1);
        EXPECT_EQ(engine.numofpolys.load(), 1);
        EXPECT_EQ(engine.maxz, maxz);
        EXPECT_EQ(engine.range, range);
        EXPECT_FALSE(engine.polyrunning.load());
    }
}

// Only commands that produce no position are interpreted, so nothing is visible; the box falls
// back to -0.5..0.5 on each axis instead of keeping the z-extent of F(3).
TEST_F(InterpretationTest, GenerationWithoutPositionsGivesTheUnitBox) {
    interpret("F(3)"); // leaves a box that the next interpretation must not keep
    interpret("+-&^/\\|$[]?!.}xyz");
    Geometry g = geometryOf(engine);
    EXPECT_TRUE(g.segments.empty());
    EXPECT_TRUE(g.polygons.empty());
    EXPECT_TRUE(g.shapes.empty());
    EXPECT_FALSE(engine.sichtbareelemente);
    for (auto [lo, hi] : {std::pair{engine.minx, engine.maxx}, std::pair{engine.miny, engine.maxy},
                          std::pair{engine.minz, engine.maxz}}) {
        EXPECT_EQ(lo, -0.5f);
        EXPECT_EQ(hi, 0.5f);
    }
    EXPECT_EQ(engine.range, 1.2f);
    // range is 1.2 times the y extent (1.2 × 1) and cypos is miny plus half the range (-0.5 +
    // 0.6).
    EXPECT_EQ(engine.cypos, 0.6f - 0.5f);
}

TEST_F(InterpretationTest, RangeAndCyposComeFromTheYExtent) {
    // +(90) tips the heading to +y, so the segment spans y from 0 to 10: range 1.2 × 10 = 12,
    // cypos 0 + 12 / 2 = 6.
    interpret("+(90)F(10)");
    EXPECT_FLOAT_EQ(engine.miny, 0.0f);
    EXPECT_FLOAT_EQ(engine.maxy, 10.0f);
    EXPECT_FLOAT_EQ(engine.range, 12.0f);
    EXPECT_FLOAT_EQ(engine.cypos, 6.0f);
}

// Each command must reach the turtle as the same call with the same single-precision angle; a reference
// turtle driven by the expected calls gives the exact end point of a final segment.
struct TurnCase {
    const char *name;
    const char *generation; // followed by one F
    // Applies to a fresh reference turtle the turtle calls that the commands are expected to make.
    std::function<void(TurtleClass &)> expected;
};

TEST_F(InterpretationTest, TurnCommandsDriveTheTurtleWithTheirAngles) {
    // The angles are single-precision values, so the reference turtle and the engine can reach
    // bit-identical end points and EXPECT_EQ can be used.
    const float deg45 = 0.7853982f;
    const float deg30 = static_cast<float>(30.0 * 3.141592654 / 180.0);
    const TurnCase cases[] = {
        {"plus turns about U by minus gamma", "+", [=](TurtleClass &t) { t.turnX(-deg45); }},
        {"minus turns about U by gamma", "-", [=](TurtleClass &t) { t.turnX(deg45); }},
        // A roll about H shows only in the turns that follow it.
        {"backslash turns about H by gamma", "\\&",
         [=](TurtleClass &t) {
             t.turnY(deg45);
             t.turnZ(deg45);
         }},
        {"slash turns about H by minus gamma", "/&",
         [=](TurtleClass &t) {
             t.turnY(-deg45);
             t.turnZ(deg45);
         }},
        {"ampersand turns about L by gamma", "&", [=](TurtleClass &t) { t.turnZ(deg45); }},
        {"caret turns about L by minus gamma", "^", [=](TurtleClass &t) { t.turnZ(-deg45); }},
        {"parameter replaces gamma", "+(30)", [=](TurtleClass &t) { t.turnX(-deg30); }},
        {"further parameters are ignored", "&(30,90,90)", [=](TurtleClass &t) { t.turnZ(deg30); }},
        {"bar reverses", "-|",
         [=](TurtleClass &t) {
             t.turnX(deg45);
             t.reverse();
         }},
        {"dollar rolls to vertical", "&/$",
         [=](TurtleClass &t) {
             t.turnZ(deg45);
             t.turnY(-deg45);
             t.rotatetovertical();
         }},
        {"brackets restore the state", "[+F(5)]-", [=](TurtleClass &t) { t.turnX(deg45); }},
        {"unknown symbols do nothing", "AbcXyz0", [](TurtleClass &) {}},
    };
    for (const TurnCase &c : cases) {
        SCOPED_TRACE(c.name);
        // wrand 0 turns randomisation off; wrnd then returns its argument unchanged.
        engine.wgamma = 45.0f;
        engine.wrand = 0.0f;
        // The appended F draws one unit from wherever the commands left the turtle, so its start
        // and end show both position and heading.
        interpret(std::string(c.generation) + "F");
        TurtleClass reference;
        c.expected(reference);
        // The start is read before move(1.0), which matches the default length of the final F.
        const Point start = at(reference);
        reference.move(1.0);
        Geometry g = geometryOf(engine);
        ASSERT_FALSE(g.segments.empty());
        EXPECT_EQ(g.segments.back().p1, start);
        EXPECT_EQ(g.segments.back().p2, at(reference));
    }
}

struct RandomTurnCase {
    const char *name;
    const char *generation; // followed by one F
    std::function<void(LParserClass &, TurtleClass &)> expected;
};

// With wrand 0.5, each turn angle should pass through wrnd exactly once and in symbol order.
// Seeding rand identically before the reference run and before the engine run makes both draw the
// same random sequence.
TEST_F(InterpretationTest, RandomisedTurnsVaryEachAngleOnceInSymbolOrder) {
    const float deg45 = 0.7853982f;
    const float deg30 = static_cast<float>(30.0 * 3.141592654 / 180.0);
    const RandomTurnCase cases[] = {
        {"plus", "+", [=](LParserClass &e, TurtleClass &t) { t.turnX(e.wrnd(-deg45)); }},
        {"minus", "-", [=](LParserClass &e, TurtleClass &t) { t.turnX(e.wrnd(deg45)); }},
        {"backslash, then ampersand", "\\&",
         [=](LParserClass &e, TurtleClass &t) {
             t.turnY(e.wrnd(deg45));
             t.turnZ(e.wrnd(deg45));
         }},
        {"slash, then ampersand", "/&",
         [=](LParserClass &e, TurtleClass &t) {
             t.turnY(e.wrnd(-deg45));
             t.turnZ(e.wrnd(deg45));
         }},
        {"ampersand", "&", [=](LParserClass &e, TurtleClass &t) { t.turnZ(e.wrnd(deg45)); }},
        {"caret", "^", [=](LParserClass &e, TurtleClass &t) { t.turnZ(e.wrnd(-deg45)); }},
        {"parameter", "&(30)", [=](LParserClass &e, TurtleClass &t) { t.turnZ(e.wrnd(deg30)); }},
    };
    engine.wgamma = 45.0f;
    for (const RandomTurnCase &c : cases) {
        SCOPED_TRACE(c.name);
        engine.wrand = 0.0f;
        interpret(std::string(c.generation) + "F");
        // The end point without variation is kept so that EXPECT_NE can show the variation
        // actually changed the result.
        const Point unvaried = geometryOf(engine).segments.back().p2;

        engine.wrand = 0.5f;
        std::srand(11);
        TurtleClass reference;
        // The reference calls the engine's own wrnd, so it draws from rand in the same way as the
        // interpretation.
        c.expected(engine, reference);
        reference.move(1.0);
        std::srand(11);
        interpret(std::string(c.generation) + "F");
        Geometry g = geometryOf(engine);
        ASSERT_EQ(g.segments.size(), 1u);
        EXPECT_EQ(g.segments[0].p2, at(reference));
        EXPECT_NE(g.segments[0].p2, unvaried);
    }
    engine.wrand = 0.0f;
}

// The first segment ends at (0,1,0). Inside the branch, -(90) brings the heading back to +z and
// &(90) tips it to +x, so the second segment moves one unit along x.
TEST_F(InterpretationTest, TurnDirectionsInTurtleSpace) {
    // Heading +z with U along x and L along y: '+' tips the heading towards +y, '&' towards +x.
    interpret("+(90)F[-(90)&(90)F]");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.segments.size(), 2u);
    EXPECT_NEAR(g.segments[0].p2.x, 0.0f, 1e-6);
    EXPECT_NEAR(g.segments[0].p2.y, 1.0f, 1e-6);
    EXPECT_NEAR(g.segments[0].p2.z, 0.0f, 1e-6);
    EXPECT_NEAR(g.segments[1].p2.x - g.segments[1].p1.x, 1.0f, 1e-6);
    EXPECT_EQ(engine.numofbranches.load(), 1);
}

// The reference run has no turns before '$'; after +(30) a unit step reaches y = sin 30° = 0.5.
TEST_F(InterpretationTest, DollarThenTurnsTurnAlikeForAHeadingVerticalUpToRounding) {
    // The turns before '$' bring the heading back to the vertical only up to the rounding of their
    // single-precision angles; the turns after it must turn as they do from the exact vertical.
    interpret("$+(30)F&(30)F");
    const Geometry exact = geometryOf(engine);
    ASSERT_EQ(exact.segments.size(), 2u);
    ASSERT_NEAR(exact.segments[0].p2.y, 0.5f, 1e-6);
    // Both turn sequences total zero (45 + 45 - 90) or a full turn (3 × 120), so the heading
    // returns to the vertical only up to float rounding.
    for (const char *turns : {"&(45)&(45)^(90)", "&(120)&(120)&(120)"}) {
        SCOPED_TRACE(turns);
        interpret(std::string(turns) + "$+(30)F&(30)F");
        const Geometry rounded = geometryOf(engine);
        ASSERT_EQ(rounded.segments.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(rounded.segments[i].p2.x, exact.segments[i].p2.x, 1e-5);
            EXPECT_NEAR(rounded.segments[i].p2.y, exact.segments[i].p2.y, 1e-5);
            EXPECT_NEAR(rounded.segments[i].p2.z, exact.segments[i].p2.z, 1e-5);
        }
    }
}

struct MoveCase {
    const char *name;
    const char *generation;
    std::vector<Segment> segments;
    Point boxMin, boxMax;
};

TEST_F(InterpretationTest, MovesAndDiameters) {
    // The third case moves to z 3, then back 5 to z -2, where F starts. The box covers -2..3, so
    // moves without drawing still count towards it.
    const MoveCase cases[] = {
        {"F takes its distance",
         "F(2.5)",
         {{{0, 0, 0}, {0, 0, 2.5f}, 0, 0.1f, 0.1f}},
         {0, 0, 0},
         {0, 0, 2.5f}},
        {"a negative distance moves backwards",
         "F(-2)",
         {{{0, 0, 0}, {0, 0, -2}, 0, 0.1f, 0.1f}},
         {0, 0, -2},
         {0, 0, 0}},
        {"f and G move without drawing and are recorded",
         "f(3)G(-5)F",
         {{{0, 0, -2}, {0, 0, -1}, 0, 0.1f, 0.1f}},
         {0, 0, -2},
         {0, 0, 3}},
        {"! sets the end diameter of the next segment",
         "!(0.5)FF",
         {{{0, 0, 0}, {0, 0, 1}, 0, 0.1f, 0.5f}, {{0, 0, 1}, {0, 0, 2}, 0, 0.5f, 0.5f}},
         {0, 0, 0},
         {0, 0, 2}},
        {"! without parameter returns to 0.1",
         "!(0.5)F!F",
         {{{0, 0, 0}, {0, 0, 1}, 0, 0.1f, 0.5f}, {{0, 0, 1}, {0, 0, 2}, 0, 0.5f, 0.1f}},
         {0, 0, 0},
         {0, 0, 2}},
        {"brackets restore both diameters",
         "F!(0.3)[!(0.7)F]F",
         {{{0, 0, 0}, {0, 0, 1}, 0, 0.1f, 0.1f},
          {{0, 0, 1}, {0, 0, 2}, 0, 0.3f, 0.7f},
          {{0, 0, 1}, {0, 0, 2}, 0, 0.1f, 0.3f}},
         {0, 0, 0},
         {0, 0, 2}},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        interpret(c.generation);
        Geometry g = geometryOf(engine);
        ASSERT_EQ(g.segments.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g.segments[i].p1, c.segments[i].p1);
            EXPECT_EQ(g.segments[i].p2, c.segments[i].p2);
            EXPECT_EQ(g.segments[i].segdiaold, c.segments[i].segdiaold);
            EXPECT_EQ(g.segments[i].segdia, c.segments[i].segdia);
        }
        // numoflines must count exactly the segments in the list.
        EXPECT_EQ(engine.numoflines.load(), static_cast<int>(c.segments.size()));
        EXPECT_EQ((Point{engine.minx, engine.miny, engine.minz}), c.boxMin);
        EXPECT_EQ((Point{engine.maxx, engine.maxy, engine.maxz}), c.boxMax);
    }
}

struct ColourCase {
    const char *name;
    const char *generation; // the colour is read from the segment of a final F
    int colour;
};

TEST_F(InterpretationTest, ColourCommands) {
    // '?' steps up from 0 and stops at 9; the other symbol, named the section sign in the cases,
    // steps down and stops at 0. A parameter p selects p - 1 after truncation towards zero. So 2.9
    // gives 1, and -0.5 and 0 both give -1, which is stored as the byte 255. 12 gives 11, and a
    // value too large for an int counts as 0.
    const ColourCase cases[] = {
        {"? steps up", "??", 2},
        {"? stops at 9", "???????????", 9},
        {"section sign stops at 0", "\xA7", 0},
        {"section sign steps down", "???\xA7", 2},
        {"? with a parameter selects entry p - 1", "?(3)", 2},
        {"section sign with a parameter selects entry p - 1", "?\xA7(10)", 9},
        {"the parameter is truncated", "?(2.9)", 1},
        {"truncation is towards zero", "?(-0.5)", 255},
        {"0 is stored as the byte 255", "?(0)", 255},
        {"above 10 is stored unchanged", "?(12)", 11},
        {"a value beyond an int counts as 0", "?(1e30)", 255},
        {"brackets restore the colour", "?(5)[?(7)]", 4},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.name);
        interpret(std::string(c.generation) + "F");
        Geometry g = geometryOf(engine);
        ASSERT_EQ(g.segments.size(), 1u);
        EXPECT_EQ(g.segments[0].col, c.colour);
    }
}

// NaN is appended directly, not parsed from text. It must end up as 255, the same as a parameter
// of 0.
TEST_F(InterpretationTest, NotANumberColourParameterIsDefined) {
    auto *s = new LString;
    s->Append('?');
    s->AppendParameter(std::numeric_limits<float>::quiet_NaN());
    s->Append('F');
    engine.SetString(s);
    testsupport::CaptureStdout quiet;
    engine.MakePolyList();
    ASSERT_NE(engine.LineSpeicher.GetFirst(), nullptr);
    EXPECT_EQ(engine.LineSpeicher.GetFirst()->col[0], 255);
}

struct NonFiniteCase {
    const char *name;
    const char *generation;
    float wgamma;
    std::size_t segments, vertices, shapes;
    int leftOut;
};

// Records whose coordinates, diameters or values are not finite are dropped and counted. The
// console must report that count, and the box, range and cypos must stay finite.
TEST_F(InterpretationTest, RecordsWithValuesThatAreNotFiniteAreLeftOut) {
    const float infinity = std::numeric_limits<float>::infinity();
    // "1e39" reads as infinity in single precision; "3e38" twice moves past the float range.
    const NonFiniteCase cases[] = {
        {"infinite distance", "FF(1e39)F", 45.0f, 1, 0, 0, 2},
        {"infinite diameter", "F!(1e39)FF", 45.0f, 1, 0, 0, 2},
        {"infinite turn", "F+(1e39)F", 45.0f, 1, 0, 0, 1},
        {"infinite gamma", "F+F", infinity, 1, 0, 0, 1},
        {"position past the float range", "F(3e38)F(3e38)", 45.0f, 1, 0, 0, 1},
        {"infinite vertex", "{fff(1e39)f}F", 45.0f, 0, 0, 0, 3},
        {"infinite shape value", "S(1e39)S(2)", 45.0f, 0, 0, 1, 1},
        {"shape at an infinite position", "F(1e39)S(2)", 45.0f, 0, 0, 0, 2},
        {"all finite", "{fff}S(2)F", 45.0f, 1, 3, 1, 0},
    };
    // One definition is enough for every case: each S places a shape B carrying S's value.
    defineShape("S(x)->B(x)");
    for (const NonFiniteCase &c : cases) {
        SCOPED_TRACE(c.name);
        engine.wgamma = c.wgamma;
        const std::string console = interpret(c.generation);
        Geometry g = geometryOf(engine);
        EXPECT_EQ(g.segments.size(), c.segments);
        EXPECT_EQ(engine.numoflines.load(), static_cast<int>(c.segments));
        std::size_t vertices = 0;
        for (const Polygon &p : g.polygons)
            vertices += p.vertices.size();
        EXPECT_EQ(vertices, c.vertices);
        EXPECT_EQ(g.shapes.size(), c.shapes);
        const std::string line =
            std::to_string(c.leftOut) + " elements left out: their values are not finite numbers\n";
        // With records left out, the line must appear with the right count; with none, the second
        // check requires that no such line is printed at all.
        EXPECT_EQ(console.find(line) != std::string::npos, c.leftOut > 0) << console;
        EXPECT_EQ(console.find("elements left out") != std::string::npos, c.leftOut > 0) << console;
        for (const float v : {engine.minx, engine.maxx, engine.miny, engine.maxy, engine.minz, engine.maxz,
                              engine.range, engine.cypos})
            EXPECT_TRUE(std::isfinite(v));
    }
    // Puts gamma back to the value the other tests assume.
    engine.wgamma = 45.0f;
}

struct PolygonCase {
    const char *name;
    const char *generation;
    std::vector<std::size_t> vertexCounts; // of the closed polygons, in order
};

TEST_F(InterpretationTest, PolygonsCloseWithAtLeastThreeVertices) {
    // Inside a polygon, f and '.' add one vertex each. '}' closes the polygon only if it has three
    // or more vertices; otherwise it stays open and takes later vertices. Opening a new polygon,
    // or reaching the end, discards an open one.
    const PolygonCase cases[] = {
        {"two vertices stay open and are discarded", "{ff}", {}},
        {"a second closing brace does nothing", "{fff}}", {3}},
        {"a new polygon discards the open one", "{ff{fff}", {3}},
        {"a short polygon stays open and takes later vertices", "{ff}f}", {3}},
        {"dot adds a vertex, F and G add none", "{fF.G.}", {3}},
        {"a polygon open at the end is discarded", "{fff}{ffff", {3}},
        {"dot outside a polygon adds nothing", ".f.{f.f}.", {3}},
        {"several polygons", "{fff}[{ffff}]", {3, 4}},
    };
    for (const PolygonCase &c : cases) {
        SCOPED_TRACE(c.name);
        interpret(c.generation);
        Geometry g = geometryOf(engine);
        ASSERT_EQ(g.polygons.size(), c.vertexCounts.size());
        for (std::size_t i = 0; i < g.polygons.size(); ++i)
            EXPECT_EQ(g.polygons[i].vertices.size(), c.vertexCounts[i]);
        EXPECT_EQ(engine.numofpolys.load(), static_cast<int>(c.vertexCounts.size()));
        // Only the case with an F draws a segment; the others draw none.
        EXPECT_TRUE(g.segments.size() <= 1u);
    }
}

TEST_F(InterpretationTest, PolygonVerticesColourAndNormal) {
    // Corners (0,0,1), (0,1,1), (1,1,1) in order: the normal (Q-P) x (R-P) points along -z.
    interpret("?(4){f+(90)f&(90)f?}");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.polygons.size(), 1u);
    const Polygon &p = g.polygons[0];
    EXPECT_EQ(p.colorindex, 3);
    ASSERT_EQ(p.vertices.size(), 3u);
    const Point expected[] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p.vertices[i].x, expected[i].x, 1e-6);
        EXPECT_NEAR(p.vertices[i].y, expected[i].y, 1e-6);
        EXPECT_NEAR(p.vertices[i].z, expected[i].z, 1e-6);
    }
    EXPECT_NEAR(p.norm[0], 0.0f, 1e-6);
    EXPECT_NEAR(p.norm[1], 0.0f, 1e-6);
    EXPECT_NEAR(p.norm[2], -1.0f, 1e-6);
    // nvek holds the vector last normalised, which here is the polygon's normal.
    EXPECT_EQ(nvek[2], p.norm[2]);
}

TEST_F(InterpretationTest, DegeneratePolygonsGetAFiniteUnitNormal) {
    struct Case {
        const char *name;
        const char *generation;
        float norm[3];
    } cases[] = {
        {"coinciding corners", "{...}", {0, 0, 1}},
        {"collinear polygon", "{ffff}", {0, 0, 1}},
        // The first three corners are collinear, but the polygon as a whole spans the plane x = 0.
        {"collinear start of a planar polygon", "{.ff+(90)f}", {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interpret(c.generation);
        Geometry g = geometryOf(engine);
        ASSERT_EQ(g.polygons.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(g.polygons[0].norm[i]));
            EXPECT_NEAR(g.polygons[0].norm[i], c.norm[i], 1e-6);
        }
    }
}

// normalize scales (0,3,-4) by 1/5 and copies the result into nvek; a zero vector stays zero and
// nvek becomes zero too.
TEST(FaceNormal, NormalizeKeepsAZeroVectorAndSetsNvek) {
    float v[3] = {0.0f, 3.0f, -4.0f};
    normalize(v);
    EXPECT_FLOAT_EQ(v[1], 0.6f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);
    EXPECT_EQ(nvek[1], v[1]);
    float zero[3] = {0.0f, 0.0f, 0.0f};
    normalize(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
    EXPECT_EQ(nvek[1], 0.0f);

    const float p[3] = {1, 1, 1}, q[3] = {3, 1, 1}, r[3] = {1, 1, 4};
    float n[3];
    triagnormal(p, q, r, n); // (2,0,0) x (0,0,3) = (0,-6,0)
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], -1.0f);
    EXPECT_EQ(n[2], 0.0f);
}

// Both F rules match each F, so F(2) places Leaf and Bud at the origin before it moves, F(3)
// places two more at (0,0,2), and A places Blossom. Each name is the successor with its parameters
// written in %f form.
TEST_F(InterpretationTest, ShapesArePlacedBeforeTheCommandActs) {
    defineShape("F(l)->Leaf(l,l*2)");
    defineShape("F(l)->Bud(l)");
    defineShape("A->Blossom");
    const std::string console = interpret("F(2)+(90)F(3)A");
    // One empty line per placed shape.
    EXPECT_EQ(console, "MakePolyListe\n\n\n\n\n\n");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.shapes.size(), 5u);
    EXPECT_EQ(g.shapes[0].name, "Leaf(2.000000,4.000000,");
    EXPECT_EQ(g.shapes[0].position, (Point{0, 0, 0}));
    EXPECT_EQ(g.shapes[1].name, "Bud(2.000000,");
    EXPECT_EQ(g.shapes[1].position, (Point{0, 0, 0}));
    EXPECT_EQ(g.shapes[2].name, "Leaf(3.000000,6.000000,");
    EXPECT_EQ(g.shapes[2].position, (Point{0, 0, 2}));
    EXPECT_EQ(g.shapes[4].name, "Blossom");
    EXPECT_EQ(g.segments.size(), 2u);

    // The shape's rotation must be exactly what a turtle reports after the same turn, about 90
    // degrees about x.
    TurtleClass reference;
    reference.turnX(static_cast<float>(-90.0 * 3.141592654 / 180.0));
    EXPECT_EQ(g.shapes[2].rx, reference.getxrot());
    EXPECT_NEAR(g.shapes[2].rx, 90.0f, 1e-4);
    EXPECT_EQ(g.shapes[2].ry, 0.0f);
    EXPECT_EQ(g.shapes[2].rz, 0.0f);
    EXPECT_FLOAT_EQ(g.shapes[4].position.y, 3.0f);
}

// A lone shape at the origin counts as visible and gives a zero-size box, so range is 1.2 × 0.
TEST_F(InterpretationTest, ShapeAloneRecordsItsPosition) {
    defineShape("A->B");
    interpret("A");
    EXPECT_TRUE(engine.sichtbareelemente);
    EXPECT_EQ(engine.maxy, 0.0f);
    EXPECT_EQ(engine.miny, 0.0f);
    EXPECT_EQ(engine.range, 0.0f);
}

TEST_F(InterpretationTest, ShapeParametersBeyondSixtyAndMissingValues) {
    // 70 names: the last one must see the symbol's 70th value, read from no place outside the values.
    std::string names;
    std::string values;
    // Names run aa, ab, ... az, ba, ...; the 70th (i = 69) is "cr", which takes the 70th value.
    for (int i = 0; i < 70; ++i) {
        names += (i > 0 ? "," : "") +
                 std::string{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        values += (i > 0 ? "," : "") + std::to_string(i + 1);
    }
    defineShape("A(" + names + ")->X(cr,aa)");
    defineShape("B(a,b,c)->Y(a,c)");
    // B(5) gives no values for b and c, which read as 0; A(1) gives none for cr, so it reads as 0
    // while aa is 1.
    interpret("A(" + values + ")B(5)A(1)");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.shapes.size(), 3u);
    EXPECT_EQ(g.shapes[0].name, "X(70.000000,1.000000,");
    EXPECT_EQ(g.shapes[1].name, "Y(5.000000,0.000000,");
    EXPECT_EQ(g.shapes[2].name, "X(0.000000,1.000000,");
}

TEST_F(InterpretationTest, LongShapeNamesAreCut) {
    std::string successor;
    for (int i = 0; i < 100; ++i)
        successor += "B(a)";
    defineShape("A(a)->" + successor);
    interpret("A(1)");
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.shapes.size(), 1u);
    std::string full;
    for (int i = 0; i < 100; ++i)
        full += "B(1.000000,";
    // The name is cut to nameSize - 1 characters of the expanded successor.
    EXPECT_EQ(g.shapes[0].name, full.substr(0, shapestruct::nameSize - 1));
}

// The expression error is printed, yet the shape is still placed after the F, at (0,0,1), with an
// empty name.
TEST_F(InterpretationTest, ShapeWithAnExpressionErrorIsPlacedWithAnEmptyName) {
    defineShape("A(a)->B(a+)");
    const std::string console = interpret("FA(1)");
    EXPECT_NE(console.find("FEHLER! "), std::string::npos);
    Geometry g = geometryOf(engine);
    ASSERT_EQ(g.shapes.size(), 1u);
    EXPECT_EQ(g.shapes[0].name, "");
    EXPECT_EQ(g.shapes[0].position, (Point{0, 0, 1}));
}

// The stray ']' is reported with the stack depth and skipped; the F after it is still drawn.
TEST_F(InterpretationTest, UnmatchedClosingBracketIsReportedAndSkipped) {
    const std::string console = interpret("]F");
    EXPECT_EQ(console, "MakePolyListe\nERROR::STACKUNDERFLOW 0\n");
    EXPECT_EQ(engine.numoflines.load(), 1);
}

TEST_F(InterpretationTest, BranchesStillOpenAtTheEndAreGivenBack) {
    // Five '[' and one ']' leave four branches open at the end; their saved states must all be
    // given back. The turtle is not restored to an outer state, so the third F leaves it at z 3.
    EXPECT_EQ(interpret("[[F[]F[[F"), "MakePolyListe\n");
    testsupport::expectStackGivenBack(engine.t, 4);
    EXPECT_EQ(engine.numofbranches.load(), 5);
    // The turtle stays where the last symbol left it.
    EXPECT_EQ(engine.t.getz(), 3.0);
    EXPECT_EQ(engine.numoflines.load(), 3);
}

// With wrand 0.25, 1000 draws around 2.0 must stay within 1.5..2.5 and come within 0.1 of both
// ends.
TEST_F(InterpretationTest, RandomisedAnglesStayWithinTheVariation) {
    engine.wrand = 0.25f;
    std::srand(7);
    float lowest = 2.0f;
    float highest = 2.0f;
    for (int i = 0; i < 1000; ++i) {
        const float a = engine.wrnd(2.0f);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    EXPECT_GE(lowest, 1.5f);
    EXPECT_LT(lowest, 1.6f);
    EXPECT_LE(highest, 2.5f);
    EXPECT_GT(highest, 2.4f);
    engine.wrand = 0.0f;
    EXPECT_EQ(engine.wrnd(-0.7853982f), -0.7853982f);
}

TEST_F(InterpretationTest, CancelBeforeTheFirstSymbol) {
    interpret("F");
    const float range = engine.range;
    // A cancel requested before interpretation stops the run before its first symbol. The lists
    // are left empty and the flags are cleared, while range keeps the value from the previous run.
    engine.habestring.store(true);
    engine.Abbrechen();
    EXPECT_EQ(interpret("F(5){fff}"), "MakePolyListe\nabbruch parser\n");
    EXPECT_FALSE(engine.habestring.load());
    EXPECT_FALSE(engine.abbruchjetzt.load());
    EXPECT_FALSE(engine.polyrunning.load());
    EXPECT_EQ(engine.numoflines.load(), 0);
    EXPECT_EQ(engine.LineSpeicher.GetFirst(), nullptr);
    EXPECT_EQ(engine.range, range);
}

TEST_F(InterpretationTest, CancelDuringTheRunKeepsThePartialLists) {
    // A long generation inside 300 open branches, with a polygon open the whole time: the cancel drops
    // the polygon (the leak checker of the sanitizer build sees if it does not) and the saved states of
    // the branches, and keeps the segments drawn so far.
    std::string generation = std::string(300, '[') + "{";
    // Four million symbols inside 300 open branches and one open polygon give the cancel time to
    // land mid-run.
    for (int i = 0; i < 2000000; ++i)
        generation += "fF";
    engine.SetString(makeString(generation));
    engine.habestring.store(true);
    std::atomic<bool> sawRunning{false};
    std::thread canceller([&] {
        // Waits until at least 1000 segments are drawn, so the cancel arrives while interpretation
        // is running.
        while (engine.numoflines.load() < 1000)
            std::this_thread::yield();
        sawRunning = engine.polyrunning.load();
        engine.Abbrechen();
    });
    testsupport::CaptureStdout capture;
    engine.MakePolyList();
    canceller.join();
    EXPECT_EQ(capture.text(), "MakePolyListe\nabbruch parser\n");
    EXPECT_TRUE(sawRunning.load());
    EXPECT_FALSE(engine.polyrunning.load());
    EXPECT_FALSE(engine.habestring.load());
    EXPECT_FALSE(engine.abbruchjetzt.load());
    Geometry g = geometryOf(engine);
    EXPECT_GE(g.segments.size(), 1000u);
    EXPECT_LT(g.segments.size(), 2000000u);
    // The kept segments must match the counter exactly, even though the run stopped partway.
    EXPECT_EQ(static_cast<int>(g.segments.size()), engine.numoflines.load());
    EXPECT_TRUE(g.polygons.empty());
    testsupport::expectStackGivenBack(engine.t, 300);
}

// A second interpretation replaces all three lists and the counters, and the box comes only from
// the new F.
TEST_F(InterpretationTest, RepeatedInterpretationReplacesTheGeometry) {
    defineShape("A->B");
    interpret("FFA{fff}[F]");
    interpret("F");
    Geometry g = geometryOf(engine);
    EXPECT_EQ(g.segments.size(), 1u);
    EXPECT_TRUE(g.polygons.empty());
    EXPECT_TRUE(g.shapes.empty());
    EXPECT_EQ(engine.numofbranches.load(), 0);
    EXPECT_EQ(engine.numofpolys.load(), 0);
    EXPECT_EQ(engine.maxz, 1.0f);
}

} // namespace
