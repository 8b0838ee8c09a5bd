/*
 * Tests TurtleClass: a turtle holding a position, a frame of H, L and U vectors, per-axis angle
 * sums, segment diameters, a colour index and a linked stack of saved states for brackets. Turns
 * rotate two frame vectors and add their angle to hx, hy or hz, and the get*rot calls turn those
 * sums into rotations. rotatetovertical rebuilds L and U from H and clears the sums; push and pop
 * save and restore the whole state, and clean resets it. Exact comparisons are used where the code
 * computes exactly and tolerances where trigonometry rounds. Further checks cover the stack links,
 * depth counters, heap accounting, a cross-thread read of maxbracketdepth and Vector_normalize.
 */
#include "TurtleClass.h"
#include "VectorMath.h"

#include "EngineTestSupport.h"
#include "ListOps.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The angle the interpretation hands the turtle for 90 degrees.
constexpr double quarterTurn = 1.570796327;

void expectVecNear(const vstruct &actual, const vstruct &expected, double tolerance, const char *what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ".x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ".y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << ".z";
}

bool isFinite(const vstruct &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

double length(const vstruct &v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Exact comparison, for places where the code must leave a vector untouched or set it to exact
// constants.
bool sameVec(const vstruct &a, const vstruct &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Everything push saves and pop restores, compared exactly.
struct Saved {
    double x, y, z, hx, hy, hz, s, so;
    vstruct U, H, L;
    unsigned char col;

    // The aggregate initialiser follows member order, so the vectors are taken as U, H, L,
    // matching the declaration.
    static Saved of(const TurtleClass &t) {
        return {t.x, t.y, t.z, t.hx, t.hy, t.hz, t.s, t.so, t.U, t.H, t.L, t.currentcolorindex};
    }
    bool operator==(const Saved &o) const {
        return x == o.x && y == o.y && z == o.z && hx == o.hx && hy == o.hy && hz == o.hz && s == o.s &&
               so == o.so && sameVec(U, o.U) && sameVec(H, o.H) && sameVec(L, o.L) && col == o.col;
    }
};

// so and rx, ry, rz are not checked, because clean leaves them as they were; this lets the helper
// serve both a new turtle and one after clean.
void expectInitialState(const TurtleClass &t) {
    EXPECT_EQ(t.x, 0.0);
    EXPECT_EQ(t.y, 0.0);
    EXPECT_EQ(t.z, 0.0);
    EXPECT_TRUE(sameVec(t.H, {0, 0, 1}));
    EXPECT_TRUE(sameVec(t.L, {0, 1, 0}));
    EXPECT_TRUE(sameVec(t.U, {1, 0, 0}));
    EXPECT_EQ(t.s, 1.0);
    EXPECT_EQ(t.currentcolorindex, 0);
    EXPECT_EQ(t.bracketdepth, 0);
    EXPECT_EQ(t.maxbracketdepth.load(), 0);
    EXPECT_EQ(t.TNodeFirst, nullptr);
    EXPECT_EQ(t.TNodeLast, nullptr);
    EXPECT_EQ(t.hx, 0.0);
    EXPECT_EQ(t.hy, 0.0);
    EXPECT_EQ(t.hz, 0.0);
}

// Walks the bracket stack both ways and checks that its links agree with bracketdepth.
void expectStackConsistent(const TurtleClass &t) {
    // The forward walk checks each tPrev against the node before it and must end on TNodeLast,
    // while the backward walk counts the same nodes from the other end. maxbracketdepth may exceed
    // the current depth but never fall below it.
    int up = 0;
    const TNode *last = nullptr;
    for (const TNode *n = t.TNodeFirst; n != nullptr; n = n->tNext) {
        EXPECT_EQ(n->tPrev, last);
        last = n;
        ++up;
    }
    EXPECT_EQ(last, t.TNodeLast);
    int down = 0;
    for (const TNode *n = t.TNodeLast; n != nullptr; n = n->tPrev) {
        ++down;
    }
    EXPECT_EQ(up, t.bracketdepth);
    EXPECT_EQ(down, t.bracketdepth);
    EXPECT_GE(t.maxbracketdepth.load(), t.bracketdepth);
}

TEST(TurtleClassTest, NewTurtleIsInInitialStateWithUnsetValuesAtZero) {
    TurtleClass t;
    expectInitialState(t);
    EXPECT_EQ(t.so, 0.0);
    EXPECT_EQ(t.rx, 0.0);
    EXPECT_EQ(t.ry, 0.0);
    EXPECT_EQ(t.rz, 0.0);
}

TEST(TurtleClassTest, CleanRestoresInitialStateAndDropsStackButKeepsSoAndRotations) {
    TurtleClass t;
    // The state is disturbed first: three turns, a move, diameters of 0.7, a colour and three open
    // brackets. The get*rot calls store rx, ry and rz so the test can show that clean keeps them.
    t.push();
    t.turnX(0.3);
    t.turnY(0.4);
    t.turnZ(0.5);
    t.move(2.0);
    t.setsegdia(0.7);
    t.setsegdiaold();
    t.currentcolorindex = 4;
    t.push();
    t.push();
    t.getxrot();
    t.getyrot();
    t.getzrot();
    const double rx = t.rx;
    const double ry = t.ry;
    const double rz = t.rz;

    t.clean();

    expectInitialState(t);
    // After clean, so is still 0.7 while s is back to 1. maxbracketdepth restarts from zero, so
    // one push gives 1 rather than the earlier 3.
    EXPECT_EQ(t.so, 0.7);
    EXPECT_EQ(t.rx, rx);
    EXPECT_EQ(t.ry, ry);
    EXPECT_EQ(t.rz, rz);
    // The stack is usable again from the bottom.
    t.push();
    expectStackConsistent(t);
    EXPECT_EQ(t.maxbracketdepth.load(), 1);
}

TEST(TurtleClassTest, MoveGoesAlongHeadingAndChangesNothingElse) {
    TurtleClass t;
    // From the initial heading (0, 0, 1), a move of 2.5 only raises z; the angle sums stay zero
    // because moving is not turning.
    t.move(2.5);
    EXPECT_EQ(t.x, 0.0);
    EXPECT_EQ(t.y, 0.0);
    EXPECT_EQ(t.z, 2.5);
    EXPECT_TRUE(sameVec(t.H, {0, 0, 1}));
    EXPECT_TRUE(sameVec(t.L, {0, 1, 0}));
    EXPECT_TRUE(sameVec(t.U, {1, 0, 0}));
    EXPECT_EQ(t.s, 1.0);
    EXPECT_EQ(t.hx + t.hy + t.hz, 0.0);

    // After a turn the move follows the new heading; a negative distance goes backwards.
    t.turnZ(quarterTurn);
    // After a quarter turn by turnZ, H is about (1, 0, 0), so a distance of -2 lowers x to -2
    // while z keeps its 2.5.
    t.move(-2.0);
    EXPECT_NEAR(t.x, -2.0, 1e-9);
    EXPECT_NEAR(t.y, 0.0, 1e-9);
    EXPECT_NEAR(t.z, 2.5, 1e-9);
}

struct TurnCase {
    const char *name;
    // A member pointer, so the same checks run over turnX, turnY and turnZ; H, L and U give the
    // expected frame as functions of the angle.
    void (TurtleClass::*turn)(double);
    // The expected frame after turning the initial frame by a.
    vstruct (*H)(double a);
    vstruct (*L)(double a);
    vstruct (*U)(double a);
    int axis; // 0: hx and getxrot, 1: hy and getyrot, 2: hz and getzrot
};

// turnX keeps U and rotates H and L in the y-z plane. turnY keeps H and rotates L and U in the x-y
// plane. turnZ keeps L and rotates H and U in the x-z plane, so a quarter turn sends H to (1, 0,
// 0) and U to (0, 0, -1).
const TurnCase turnCases[] = {
    {"turnX about U", &TurtleClass::turnX,
     [](double a) {
         return vstruct{0, -std::sin(a), std::cos(a)};
     },
     [](double a) {
         return vstruct{0, std::cos(a), std::sin(a)};
     },
     [](double) {
         return vstruct{1, 0, 0};
     },
     0},
    {"turnY about H", &TurtleClass::turnY,
     [](double) {
         return vstruct{0, 0, 1};
     },
     [](double a) {
         return vstruct{-std::sin(a), std::cos(a), 0};
     },
     [](double a) {
         return vstruct{std::cos(a), std::sin(a), 0};
     },
     1},
    {"turnZ about L", &TurtleClass::turnZ,
     [](double a) {
         return vstruct{std::sin(a), 0, std::cos(a)};
     },
     [](double) {
         return vstruct{0, 1, 0};
     },
     [](double a) {
         return vstruct{std::cos(a), 0, -std::sin(a)};
     },
     2},
};

TEST(TurtleClassTest, EachTurnRotatesItsTwoVectorsAndSumsItsAngle) {
    for (const TurnCase &c : turnCases) {
        // Three angles, one of them negative, show that each turn adds exactly a to its own sum
        // (compared with EXPECT_EQ) and leaves the other two sums and the position at zero.
        for (double a : {quarterTurn, 0.3, -1.1}) {
            SCOPED_TRACE(std::string(c.name) + " by " + std::to_string(a));
            TurtleClass t;
            (t.*c.turn)(a);
            expectVecNear(t.H, c.H(a), 1e-9, "H");
            expectVecNear(t.L, c.L(a), 1e-9, "L");
            expectVecNear(t.U, c.U(a), 1e-9, "U");
            const double sums[3] = {t.hx, t.hy, t.hz};
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(sums[axis], axis == c.axis ? a : 0.0) << "angle sum " << axis;
            }
            EXPECT_EQ(t.x + t.y + t.z, 0.0);
        }
    }
}

TEST(TurtleClassTest, RotationsAreNegatedDegreesOfTheAngleSumsAsFloat) {
    for (const TurnCase &c : turnCases) {
        SCOPED_TRACE(c.name);
        TurtleClass t;
        (t.*c.turn)(quarterTurn);
        (t.*c.turn)(quarterTurn / 2);
        const float rot[3] = {t.getxrot(), t.getyrot(), t.getzrot()};
        const double stored[3] = {t.rx, t.ry, t.rz};
        for (int axis = 0; axis < 3; ++axis) {
            const double expected = axis == c.axis ? 1.5 * quarterTurn * -57.29577950560105 : 0.0;
            EXPECT_EQ(stored[axis],
                      axis == c.axis ? (quarterTurn + quarterTurn / 2) * -57.29577950560105 : 0.0);
            EXPECT_EQ(rot[axis], static_cast<float>(stored[axis]));
            EXPECT_NEAR(rot[axis], expected, 1e-4);
        }
    }
    TurtleClass t;
    // A single quarter turn of 1.570796327 radians narrows to exactly -90.0f.
    t.turnX(quarterTurn);
    EXPECT_EQ(t.getxrot(), -90.0f);
}

TEST(TurtleClassTest, ReverseIsAHalfTurnAboutUWithoutAngleSum) {
    TurtleClass t;
    // A reverse turns H and L by a half turn about U and leaves every angle sum as it was; a
    // second reverse brings them back within 1e-9.
    t.reverse();
    expectVecNear(t.H, {0, 0, -1}, 1e-9, "H");
    expectVecNear(t.L, {0, -1, 0}, 1e-9, "L");
    EXPECT_TRUE(sameVec(t.U, {1, 0, 0}));
    EXPECT_EQ(t.hx, 0.0);

    t.reverse();
    expectVecNear(t.H, {0, 0, 1}, 1e-9, "H");
    expectVecNear(t.L, {0, 1, 0}, 1e-9, "L");
    // The half turn uses 3.141592654, not the exact pi: the heading keeps a trace of the difference.
    EXPECT_NE(t.H.y, 0.0);
}

TEST(TurtleClassTest, RotateToVerticalLeavesShortenedHorizontalLAndUpwardU) {
    TurtleClass t;
    // 0.6435011088 radians has sine 0.6 and cosine 0.8, so H tilts to (0.6, 0, 0.8). Nonzero hx
    // and hy are planted to show that the sums get cleared. Traced: L = (-H.y, H.x, 0) = (0, 0.6,
    // 0) and U = H × L = (-0.48, 0, 0.36), both of length 0.6, with H unchanged.
    t.turnZ(0.6435011088);
    expectVecNear(t.H, {0.6, 0, 0.8}, 1e-9, "H before");
    const vstruct heading = t.H;
    t.hx = 0.25;
    t.hy = -0.5;

    t.rotatetovertical();

    expectVecNear(t.L, {0, 0.6, 0}, 1e-9, "L");
    expectVecNear(t.U, {-0.48, 0, 0.36}, 1e-9, "U");
    EXPECT_TRUE(sameVec(t.H, heading));
    EXPECT_EQ(t.hx, 0.0);
    EXPECT_EQ(t.hy, 0.0);
    EXPECT_EQ(t.hz, 0.0);
}

TEST(TurtleClassTest, RotateToVerticalForAnyTiltedHeading) {
    const vstruct headings[] = {
        {0.6, 0, 0.8}, {0, -0.6, -0.8}, {0.3, 0.4, 0.5}, {-0.7, 0.2, 0.0}, {1e-5, 0, 1}};
    // For headings of any tilt, including one pointing down, one horizontal and one not of unit
    // length, L and U follow the same closed forms to 1e-12. L has the length of H's horizontal
    // part and is not normalised, and U = H × L points upward. A horizontal part of 1e-5 still
    // counts as tilted.
    for (const vstruct &h : headings) {
        SCOPED_TRACE(std::to_string(h.x) + "," + std::to_string(h.y) + "," + std::to_string(h.z));
        TurtleClass t;
        t.H = h;
        t.rotatetovertical();
        const double horizontal = std::sqrt(h.x * h.x + h.y * h.y);
        expectVecNear(t.L, {-h.y, h.x, 0}, 1e-12, "L");
        expectVecNear(t.U, {-h.x * h.z, -h.y * h.z, h.x * h.x + h.y * h.y}, 1e-12, "U");
        EXPECT_GT(t.U.z, 0.0);
        EXPECT_NEAR(length(t.L), horizontal, 1e-12);
        vstruct cross;
        VectorProduct(t.H, t.L, &cross);
        expectVecNear(cross, t.U, 1e-12, "H x L");
    }
}

TEST(TurtleClassTest, TurnAboutShortenedAxisTurnsByTheSmallerAngle) {
    // After rotatetovertical U has length 0.6; the axis is not normalised, so a turn by a about it turns
    // H by atan2(0.6 sin a, cos a).
    TurtleClass t;
    t.turnZ(0.6435011088);
    t.rotatetovertical();
    const vstruct before = t.H;
    const double a = 0.7853981634;
    t.turnX(a);
    // The turned angle is recovered as the acos of the dot product of the old and new heading. The
    // turn leaves U at length 0.6 but yields unit-length H and L.
    EXPECT_NEAR(std::acos(Scalar_product(before, t.H)), std::atan2(0.6 * std::sin(a), std::cos(a)), 1e-9);
    EXPECT_NEAR(length(t.H), 1.0, 1e-12);
    EXPECT_NEAR(length(t.L), 1.0, 1e-12);
    EXPECT_NEAR(length(t.U), 0.6, 1e-9);
}

struct VerticalCase {
    const char *name;
    void (*setup)(TurtleClass &t);
};

// Each setup leaves H vertical, or so close that rotatetovertical treats it as vertical. The cases
// are straight up, rolled about itself, straight down, within float rounding after turns that sum
// to zero or to a full circle, and a horizontal part of 1e-200.
const VerticalCase verticalCases[] = {
    {"initial frame", [](TurtleClass &) {}},
    {"rolled about the vertical heading", [](TurtleClass &t) { t.turnY(0.7); }},
    {"heading straight down",
     [](TurtleClass &t) {
         t.H = {0, 0, -1};
         t.L = {0, -1, 0};
     }},
    // The angles the interpretation hands the turtle for 45, 90 and 120 degrees, in single precision:
    // the turns bring the heading back up to a horizontal part of 6e-17 and 1.7e-7.
    {"vertical up to rounding after 45, 45, -90 degrees",
     [](TurtleClass &t) {
         t.turnZ(0.7853982f);
         t.turnZ(0.7853982f);
         t.turnZ(-1.5707964f);
     }},
    {"vertical up to rounding after three turns of 120 degrees",
     [](TurtleClass &t) {
         for (int i = 0; i < 3; ++i)
             t.turnZ(2.0943952f);
     }},
    {"horizontal part far below the smallest normal number",
     [](TurtleClass &t) {
         t.H = {1e-200, 0, 1};
     }},
};

TEST(TurtleClassTest, RotateToVerticalWithVerticalHeadingKeepsTheFrame) {
    for (const VerticalCase &c : verticalCases) {
        SCOPED_TRACE(c.name);
        TurtleClass t;
        c.setup(t);
        const vstruct H = t.H;
        const vstruct L = t.L;
        const vstruct U = t.U;
        // hy is set so the test shows that the angle sums are cleared even when the frame is kept
        // bit for bit.
        t.hy = 0.7;

        t.rotatetovertical();

        EXPECT_TRUE(sameVec(t.H, H));
        EXPECT_TRUE(sameVec(t.L, L));
        EXPECT_TRUE(sameVec(t.U, U));
        EXPECT_EQ(t.hx + t.hy + t.hz, 0.0);

        // The frame stays usable: a turn turns by its whole angle, and later turns keep the frame
        // orthonormal.
        const vstruct heading = t.H;
        // The follow-up turns check that the kept frame still turns by the whole angle and stays
        // orthonormal to 1e-12.
        t.turnX(0.4);
        EXPECT_NEAR(std::acos(Scalar_product(heading, t.H)), 0.4, 1e-9);
        t.turnZ(-0.9);
        t.turnY(1.3);
        for (const vstruct *v : {&t.H, &t.L, &t.U}) {
            ASSERT_TRUE(isFinite(*v));
            EXPECT_NEAR(length(*v), 1.0, 1e-12);
        }
        EXPECT_NEAR(Scalar_product(t.H, t.L), 0.0, 1e-12);
        EXPECT_NEAR(Scalar_product(t.H, t.U), 0.0, 1e-12);
    }
}

TEST(TurtleClassTest, NearlyVerticalHeadingNeverProducesNonNumbers) {
    TurtleClass t;
    t.H = {1e-200, 0, 1};
    // Repeated turns, reverses, moves and rotatetovertical calls starting from a horizontal part
    // of 1e-200 must leave the frame and the position finite.
    for (int i = 0; i < 3; ++i) {
        t.turnX(0.5);
        t.turnY(0.5);
        t.turnZ(0.5);
        t.reverse();
        t.move(1.0);
        t.rotatetovertical();
    }
    for (const vstruct *v : {&t.H, &t.L, &t.U}) {
        EXPECT_TRUE(isFinite(*v));
    }
    EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
}

TEST(VectorMathTest, NormalizeScalesToUnitLengthAndLeavesDegenerateVectorsUnchanged) {
    // A vector whose squared length comes out as zero is left unchanged instead of being divided.
    // For {1e-170, -1e-170, 0} the squares, 1e-340, underflow to zero, and the subnormal 5e-324
    // squares to zero too; the 3-4-5 case divides by its length 5.
    const struct {
        const char *name;
        vstruct in;
        vstruct out;
    } cases[] = {
        {"3-4-5", {3, 4, 0}, {0.6, 0.8, 0}},
        {"negative", {0, 0, -2}, {0, 0, -1}},
        {"zero", {0, 0, 0}, {0, 0, 0}},
        {"squared length underflows", {1e-170, -1e-170, 0}, {1e-170, -1e-170, 0}},
        {"subnormal", {5e-324, 0, 0}, {5e-324, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vstruct v = c.in;
        Vector_normalize(&v);
        EXPECT_TRUE(isFinite(v));
        EXPECT_DOUBLE_EQ(v.x, c.out.x);
        EXPECT_DOUBLE_EQ(v.y, c.out.y);
        EXPECT_DOUBLE_EQ(v.z, c.out.z);
    }
}

TEST(TurtleClassTest, PopRestoresEverythingPushSaved) {
    // Two nested pushes save states that differ in every field, including s and so set through
    // setsegdia and setsegdiaold. After the second push the frame is turned, reversed and rebuilt.
    // Each pop must bring back its own snapshot exactly, ending at depth 0 with a maximum of 2.
    TurtleClass t;
    t.turnX(0.3);
    t.move(1.5);
    t.setsegdia(0.4);
    t.setsegdiaold();
    t.setsegdia(0.2);
    t.currentcolorindex = 3;
    const Saved outer = Saved::of(t);
    t.push();

    t.turnZ(0.9);
    t.move(2.0);
    t.setsegdiaold();
    t.setsegdia(0.05);
    t.currentcolorindex = 8;
    const Saved inner = Saved::of(t);
    t.push();

    t.turnY(-1.2);
    t.reverse();
    t.rotatetovertical();
    t.move(-3.0);
    t.setsegdiaold();
    t.setsegdia(0.9);
    t.currentcolorindex = 1;

    t.pop();
    EXPECT_TRUE(Saved::of(t) == inner);
    t.pop();
    EXPECT_TRUE(Saved::of(t) == outer);
    EXPECT_EQ(t.bracketdepth, 0);
    EXPECT_EQ(t.maxbracketdepth.load(), 2);
    expectStackConsistent(t);
}

TEST(TurtleClassTest, PopOnEmptyStackReportsAndChangesNothing) {
    // After one balanced push and pop, each of two pops on the empty stack prints the underflow
    // line and changes no saved field, the depth or the maximum of 1.
    TurtleClass t;
    t.turnX(0.5);
    t.move(1.0);
    t.push();
    t.turnY(0.2);
    t.pop();
    const Saved before = Saved::of(t);

    testsupport::CaptureStdout out;
    t.pop();
    t.pop();
    EXPECT_EQ(out.text(), "ERROR::STACKUNDERFLOW 0\nERROR::STACKUNDERFLOW 0\n");
    EXPECT_TRUE(Saved::of(t) == before);
    EXPECT_EQ(t.bracketdepth, 0);
    EXPECT_EQ(t.maxbracketdepth.load(), 1);
    expectStackConsistent(t);
}

TEST(TurtleClassTest, BracketDepthCounting) {
    const struct {
        const char *brackets; // '[' push, ']' pop, 'c' clean
        int depth;
        int maxdepth;
        int underflows;
    } cases[] = {
        {"[[]][", 1, 2, 0}, {"[[[]]]", 0, 3, 0}, {"[][][]", 0, 1, 0},
        {"][]]", 0, 1, 2},  {"[[[c[", 1, 1, 0},  {"[[[[[[[[[[", 10, 10, 0},
    };
    // In "][]]" the first and last pops underflow and print, and the push between them sets the
    // maximum to 1. In "[[[c[" clean drops three levels and resets the maximum, so the final push
    // leaves depth 1 and maximum 1. The links are checked after every step.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.brackets);
        TurtleClass t;
        testsupport::CaptureStdout out;
        for (const char *p = c.brackets; *p != '\0'; ++p) {
            if (*p == '[') {
                t.push();
            } else if (*p == ']') {
                t.pop();
            } else {
                t.clean();
            }
            expectStackConsistent(t);
        }
        EXPECT_EQ(t.bracketdepth, c.depth);
        EXPECT_EQ(t.maxbracketdepth.load(), c.maxdepth);
        std::string expected;
        for (int i = 0; i < c.underflows; ++i) {
            expected += "ERROR::STACKUNDERFLOW 0\n";
        }
        EXPECT_EQ(out.text(), expected);
    }
}

// Deep nesting, then down and up again across the places where the stack's memory grows and shrinks:
// every pop restores the state of its own push.
TEST(TurtleClassTest, DeepNestingRestoresEveryStateInOrder) {
    TurtleClass t;
    std::vector<Saved> saved;
    // Each level differs from the one below: the turn cycles through seven sizes, the position
    // advances one step and the new diameter grows with the level. The colour is the level
    // narrowed to unsigned char, which repeats after 256 levels while the other fields still
    // differ.
    auto pushDistinct = [&] {
        const double n = static_cast<double>(saved.size());
        t.turnX(0.01 * (saved.size() % 7 + 1));
        t.move(1.0);
        t.setsegdiaold();
        t.setsegdia(0.001 * n);
        t.currentcolorindex = static_cast<unsigned char>(saved.size());
        saved.push_back(Saved::of(t));
        t.push();
    };
    // The state is changed before every pop, so a pop that restored nothing or restored the wrong
    // level fails the comparison.
    auto changeAndPop = [&] {
        t.turnY(0.2);
        t.move(3.0);
        t.pop();
        EXPECT_TRUE(Saved::of(t) == saved.back()) << "at depth " << saved.size();
        saved.pop_back();
    };
    // The depths climb to 1000, then move down and up around 256 and 512 and return to 0 twice;
    // the maximum stays at the first peak of 1000.
    for (const std::size_t depth : {1000, 250, 260, 255, 257, 511, 513, 0, 300, 0}) {
        while (saved.size() < depth)
            pushDistinct();
        while (saved.size() > depth)
            changeAndPop();
        EXPECT_EQ(t.bracketdepth, static_cast<int>(depth));
        expectStackConsistent(t);
    }
    EXPECT_EQ(t.maxbracketdepth.load(), 1000);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set under AddressSanitizer or ThreadSanitizer; the heap comparisons below are then skipped.
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

// The bytes the program holds from the heap (the sanitizers keep their own account).
std::size_t heapInUse() {
    // In glibc, uordblks counts bytes in use from the main heap and hblkhd counts bytes in
    // separately mapped blocks, so their sum follows small and large allocations alike.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The interpretation's memory budget counts the bracket stack by what it holds from the heap, so the
// count follows the heap: up with the pushes, down with the pops, nothing once the stack is dropped.
TEST(TurtleClassTest, StackMemoryIsCountedAsItIsHeldAndGivenBack) {
    // After 100000 pushes, stackBytes must lie between the plain size of the nodes and 1 percent
    // above it; outside sanitizers, the heap growth must match it within a thousandth.
    constexpr std::size_t deep = 100000;
    TurtleClass t;
    EXPECT_EQ(t.stackBytes(), 0u);
    const std::size_t heapBefore = heapInUse();
    for (std::size_t i = 0; i < deep; ++i)
        t.push();
    const std::size_t full = t.stackBytes();
    EXPECT_GE(full, deep * sizeof(TNode));
    EXPECT_LE(full, deep * sizeof(TNode) * 101 / 100);
    if (!underSanitizer) {
        EXPECT_NEAR(static_cast<double>(heapInUse() - heapBefore), static_cast<double>(full), full / 1000.0);
    }

    // Popping half the levels must give memory back: the count drops to at most half plus 1
    // percent, and the heap follows it.
    for (std::size_t i = 0; i < deep / 2; ++i)
        t.pop();
    EXPECT_LE(t.stackBytes(), full / 2 + full / 100);
    if (!underSanitizer) {
        EXPECT_NEAR(static_cast<double>(heapInUse() - heapBefore), static_cast<double>(t.stackBytes()),
                    full / 1000.0);
    }

    t.dropStack();
    testsupport::expectStackGivenBack(t, static_cast<int>(deep));
    if (!underSanitizer) {
        // Of the 16 MB nothing is kept, beyond the little that the test's own checks take.
        EXPECT_LT(static_cast<double>(heapInUse()) - static_cast<double>(heapBefore), 4096.0);
    }

    // A push after the drop starts again from an empty stack, and clean gives that memory back
    // through the same check.
    t.push();
    EXPECT_GT(t.stackBytes(), 0u);
    t.clean();
    testsupport::expectStackGivenBack(t, 0);
}

#ifdef TIRVANE_ADDRESS_SANITIZER
// The saved states share their memory, yet one read after its pop is reported as a read of freed memory
// would be.
TEST(TurtleClassTest, APoppedStateIsMarkedFreed) {
    TurtleClass t;
    // Two pushes, then a pop: the popped node's address is poisoned, and the next push reuses the
    // same address and unpoisons it.
    t.push();
    t.push();
    const TNode *top = t.TNodeLast;
    t.pop();
    EXPECT_TRUE(__asan_address_is_poisoned(top));
    t.push();
    EXPECT_EQ(t.TNodeLast, top);
    EXPECT_FALSE(__asan_address_is_poisoned(top));
    t.dropStack();
}
#endif

TEST(TurtleClassThreadTest, MaxBracketDepthIsReadableWhileTheTurtleWritesIt) {
    TurtleClass t;
    // The reader thread loads maxbracketdepth relaxed while the main thread pushes and pops.
    // Rounds of 1 to 200 nested pushes raise the maximum to 200, and it must never be seen to
    // fall. decreased and lastSeen are written only by the reader and read after join, which
    // orders those accesses.
    std::atomic<bool> done{false};
    int lastSeen = 0;
    bool decreased = false;
    std::thread reader([&] {
        while (!done.load()) {
            const int seen = t.maxbracketdepth.load(std::memory_order_relaxed);
            decreased = decreased || seen < lastSeen;
            lastSeen = seen;
        }
    });
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i <= round; ++i) {
            t.push();
        }
        for (int i = 0; i <= round; ++i) {
            t.pop();
        }
    }
    done.store(true);
    reader.join();
    EXPECT_FALSE(decreased);
    EXPECT_LE(lastSeen, 200);
    EXPECT_EQ(t.maxbracketdepth.load(), 200);
}

} // namespace
