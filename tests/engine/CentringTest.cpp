/*
 * Tests two LParserClass steps: setminmax, which grows a bounding box from turtle positions, and
 * ScaleAndNormalize, which derives per-axis scales from that box, prints them and moves every
 * stored line, polygon point and shape by the box centre. setBox and expectBox write and compare
 * the six public bounds directly, so each case prepares the engine without a parse. Bounds are
 * floats while turtle positions are doubles, which the precision test relies on.
 */
#include "LParserClass.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Field order is min then max for each axis, matching the brace lists in the cases.
struct Box {
    float minx, maxx, miny, maxy, minz, maxz;
};

void setBox(LParserClass &engine, const Box &b) {
    engine.minx = b.minx;
    engine.maxx = b.maxx;
    engine.miny = b.miny;
    engine.maxy = b.maxy;
    engine.minz = b.minz;
    engine.maxz = b.maxz;
}

void expectBox(const LParserClass &engine, const Box &b) {
    EXPECT_EQ(engine.minx, b.minx);
    EXPECT_EQ(engine.maxx, b.maxx);
    EXPECT_EQ(engine.miny, b.miny);
    EXPECT_EQ(engine.maxy, b.maxy);
    EXPECT_EQ(engine.minz, b.minz);
    EXPECT_EQ(engine.maxz, b.maxz);
}

void placeTurtle(TurtleClass &t, double x, double y, double z) {
    t.x = x;
    t.y = y;
    t.z = z;
}

// While sichtbareelemente is false the first call sets the box to the single point and turns the
// flag on; later calls only widen it, so x of 1 then -1 gives [-1, 1].
TEST(SetMinMaxTest, FirstPositionReplacesTheOldBoxAndLaterOnesExtendIt) {
    LParserClass engine;
    TurtleClass t;
    setBox(engine, {-9, 9, -9, 9, -9, 9});
    engine.sichtbareelemente = false;

    placeTurtle(t, 1, 2, 3);
    engine.setminmax(&t);
    EXPECT_TRUE(engine.sichtbareelemente);
    expectBox(engine, {1, 1, 2, 2, 3, 3});

    placeTurtle(t, -1, 5, 3);
    engine.setminmax(&t);
    expectBox(engine, {-1, 1, 2, 5, 3, 3});

    placeTurtle(t, 0, 3, -0.25);
    engine.setminmax(&t);
    expectBox(engine, {-1, 1, 2, 5, -0.25f, 3});
}

TEST(SetMinMaxTest, BoundsAreStoredInSinglePrecision) {
    LParserClass engine;
    TurtleClass t;
    engine.sichtbareelemente = false;
    // The double 0.1 is stored as the nearest float.
    placeTurtle(t, 0.1, 0, 0);
    engine.setminmax(&t);
    EXPECT_EQ(engine.maxx, 0.1f);
    // Above the float bound in double precision, so the bound is rewritten with the same float.
    placeTurtle(t, 0.1000000001, 0, 0);
    engine.setminmax(&t);
    EXPECT_EQ(engine.maxx, static_cast<float>(0.1000000001));
}

// console is the exact printed text; its verschiebung line equals the box centre in every row.
struct CentringCase {
    const char *name;
    Box box;
    bool flatx, flaty, flatz;
    float scalex, scaley, scalez, minscale;
    const char *console;
};

// Each scale is norm divided by the axis extent and minscale is the smallest of them: extents 2, 4
// and 8 give 0.5, 0.25 and 0.125. A zero extent marks the axis flat with scale 1, and that 1 takes
// part in the minimum, so the last row keeps minscale 1 although its other scales are 2 and 4.
TEST(ScaleAndNormalizeTest, ScalesAndCentres) {
    const CentringCase cases[] = {
        {"no recorded position",
         {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f},
         false,
         false,
         false,
         1,
         1,
         1,
         1,
         "x: -0.500000,0.500000 y: -0.500000,0.500000 z: -0.500000,0.500000\n"
         "minscale 1.000000 scalex 1.000000, scaley 1.000000, scalez 1.000000\n"
         "verschiebung:0.000000/0.000000/0.000000\n"},
        {"one unit segment along z",
         {0, 0, 0, 0, 0, 1},
         true,
         true,
         false,
         1,
         1,
         1,
         1,
         "x: 0.000000,0.000000 y: 0.000000,0.000000 z: 0.000000,1.000000\n"
         "minscale 1.000000 scalex 1.000000, scaley 1.000000, scalez 1.000000\n"
         "verschiebung:0.000000/0.000000/0.500000\n"},
        {"a segment of length 4 along z",
         {0, 0, 0, 0, 0, 4},
         true,
         true,
         false,
         1,
         1,
         0.25f,
         0.25f,
         "x: 0.000000,0.000000 y: 0.000000,0.000000 z: 0.000000,4.000000\n"
         "minscale 0.250000 scalex 1.000000, scaley 1.000000, scalez 0.250000\n"
         "verschiebung:0.000000/0.000000/2.000000\n"},
        {"extents 2, 4 and 8",
         {-1, 1, 0, 4, -8, 0},
         false,
         false,
         false,
         0.5f,
         0.25f,
         0.125f,
         0.125f,
         "x: -1.000000,1.000000 y: 0.000000,4.000000 z: -8.000000,0.000000\n"
         "minscale 0.125000 scalex 0.500000, scaley 0.250000, scalez 0.125000\n"
         "verschiebung:0.000000/2.000000/-4.000000\n"},
        {"a flat axis never lets the geometry grow",
         {0, 0, 0, 0.5f, -0.25f, 0},
         true,
         false,
         false,
         1,
         2,
         4,
         1,
         "x: 0.000000,0.000000 y: 0.000000,0.500000 z: -0.250000,0.000000\n"
         "minscale 1.000000 scalex 1.000000, scaley 2.000000, scalez 4.000000\n"
         "verschiebung:0.000000/0.250000/-0.125000\n"},
    };
    for (const CentringCase &c : cases) {
        SCOPED_TRACE(c.name);
        LParserClass engine;
        setBox(engine, c.box);
        testsupport::CaptureStdout capture;
        engine.ScaleAndNormalize(1.0f);
        EXPECT_EQ(capture.text(), c.console);
        EXPECT_EQ(engine.flatx, c.flatx);
        EXPECT_EQ(engine.flaty, c.flaty);
        EXPECT_EQ(engine.flatz, c.flatz);
        EXPECT_EQ(engine.scalex, c.scalex);
        EXPECT_EQ(engine.scaley, c.scaley);
        EXPECT_EQ(engine.scalez, c.scalez);
        EXPECT_EQ(engine.minscale, c.minscale);
        // ScaleAndNormalize leaves the box itself unchanged.
        expectBox(engine, c.box);
    }
}

// With norm 2 the scales double: extent 2 gives 1 and the largest extent, 8, gives minscale 0.25.
TEST(ScaleAndNormalizeTest, NormIsTheEdgeOfTheTargetCube) {
    LParserClass engine;
    setBox(engine, {-1, 1, 0, 4, -8, 0});
    testsupport::CaptureStdout quiet;
    engine.ScaleAndNormalize(2.0f);
    EXPECT_EQ(engine.scalex, 1.0f);
    EXPECT_EQ(engine.minscale, 0.25f);
}

// Each position has the centre subtracted and is not multiplied by minscale: p2 (2, -4, 3) becomes
// (1, -2, 1) even though minscale here is 0.25. Diameters, colour, the polygon normal, shape
// rotations and the shape name stay as they were.
TEST(ScaleAndNormalizeTest, MovesEveryPositionButNothingElse) {
    LParserClass engine;
    setBox(engine, {0, 2, -4, 0, 1, 3}); // centre (1, -2, 2)

    auto *line = new linestruct;
    line->p1 = {0, 0, 1};
    line->p2 = {2, -4, 3};
    line->segdiaold = 0.1f;
    line->segdia = 0.5f;
    line->col[0] = line->col[1] = line->col[2] = 7;
    engine.LineSpeicher.Append(line);

    auto *polygon = new PunktListClass;
    polygon->Append(new ppunktstruct{1, -2, 2});
    polygon->Append(new ppunktstruct{2, 0, 1});
    polygon->norm[2] = 1.0f;
    engine.PolySpeicher.Append(polygon);

    auto *shape = new shapestruct;
    shape->x = 1.5f;
    shape->y = -1;
    shape->z = 3;
    shape->rx = 30;
    shape->ry = 40;
    shape->rz = 50;
    // snprintf stays within nameSize and always ends the name with a zero.
    std::snprintf(shape->name, shapestruct::nameSize, "%s", "Leaf(1.000000,");
    engine.ShapeSpeicher.Append(shape);

    {
        testsupport::CaptureStdout quiet;
        engine.ScaleAndNormalize(1.0f);
    }
    EXPECT_EQ(line->p1.x, -1.0f);
    EXPECT_EQ(line->p1.y, 2.0f);
    EXPECT_EQ(line->p1.z, -1.0f);
    EXPECT_EQ(line->p2.x, 1.0f);
    EXPECT_EQ(line->p2.y, -2.0f);
    EXPECT_EQ(line->p2.z, 1.0f);
    EXPECT_EQ(line->segdiaold, 0.1f);
    EXPECT_EQ(line->segdia, 0.5f);
    EXPECT_EQ(line->col[0], 7);

    const ppunktstruct *v = polygon->GetFirst();
    EXPECT_EQ(v->x, 0.0f);
    EXPECT_EQ(v->y, 0.0f);
    EXPECT_EQ(v->z, 0.0f);
    v = polygon->GetNext();
    EXPECT_EQ(v->x, 1.0f);
    EXPECT_EQ(v->y, 2.0f);
    EXPECT_EQ(v->z, -1.0f);
    EXPECT_EQ(polygon->norm[2], 1.0f);

    EXPECT_EQ(shape->x, 0.5f);
    EXPECT_EQ(shape->y, 1.0f);
    EXPECT_EQ(shape->z, 1.0f);
    EXPECT_EQ(shape->rx, 30.0f);
    EXPECT_EQ(shape->rz, 50.0f);
    EXPECT_STREQ(shape->name, "Leaf(1.000000,");

    // The box keeps the uncentred extent, so a second call moves everything by the same centre again.
    expectBox(engine, {0, 2, -4, 0, 1, 3});
    {
        testsupport::CaptureStdout quiet;
        engine.ScaleAndNormalize(1.0f);
    }
    // p1.x goes from -1 to -2 and shape z from 1 to -1, one more subtraction of the centre.
    EXPECT_EQ(line->p1.x, -2.0f);
    EXPECT_EQ(shape->z, -1.0f);
}

TEST(ScaleAndNormalizeTest, InterpretedSegmentIsCentredOnTheOrigin) {
    LParserClass engine;
    auto *generation = new LString;
    generation->Append('F');
    engine.SetString(generation);
    testsupport::CaptureStdout quiet;
    engine.MakePolyList();
    engine.ScaleAndNormalize(1.0f);
    const linestruct *line = engine.LineSpeicher.GetFirst();
    // ASSERT stops the test before a null line would be dereferenced.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->p1.z, -0.5f);
    EXPECT_EQ(line->p2.z, 0.5f);
    EXPECT_EQ(line->p1.x, 0.0f);
    EXPECT_EQ(line->p1.y, 0.0f);
    EXPECT_EQ(engine.minscale, 1.0f);
}

} // namespace
