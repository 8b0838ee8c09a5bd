#include "LParserClass.h"
#include "OpenGLExample.h"
#include "Tirvane2.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <GL/gl.h>

#include <cmath>
#include <memory>

namespace {

// Colours as 0xRRGGBB: the pictures are compared without their alpha.
constexpr QRgb black = 0x000000;
constexpr QRgb red = 0xff0000;
constexpr QRgb green = 0x00ff00;
constexpr QRgb blue = 0x0000ff;
constexpr QRgb white = 0xffffff;
constexpr QRgb yellow = 0xffff00;
constexpr QRgb cyan = 0x00ffff;
constexpr QRgb magenta = 0xff00ff;

void addSegment(LParserClass &engine, punktstruct from, punktstruct to, int colour, float diameter) {
    auto *l = new linestruct;
    l->p1 = from;
    l->p2 = to;
    l->col[0] = l->col[1] = l->col[2] = colour;
    l->segdia = diameter;
    l->segdiaold = diameter;
    engine.LineSpeicher.Append(l);
}

void addPolygon(LParserClass &engine, std::initializer_list<ppunktstruct> corners) {
    auto *p = new PunktListClass;
    for (const ppunktstruct &c : corners)
        p->Append(new ppunktstruct(c));
    p->norm[0] = 1.0f;
    engine.PolySpeicher.Append(p);
}

void addShape(LParserClass &engine, float x, float y, float z) {
    auto *s = new shapestruct;
    s->x = x;
    s->y = y;
    s->z = z;
    engine.ShapeSpeicher.Append(s);
}

void setColour(int index, QRgb rgb) {
    colorindex[index][0] = static_cast<float>(qRed(rgb));
    colorindex[index][1] = static_cast<float>(qGreen(rgb));
    colorindex[index][2] = static_cast<float>(qBlue(rgb));
}

// The view's picture in window coordinates; the frame of the view is outside this rectangle.
struct Picture {
    QImage image;
    QRect inner; // the picture inside the view's frame

    // fx, fy: -1 to 1 from the centre to the right and upwards, as OpenGL's device coordinates.
    QPoint pixel(double fx, double fy) const {
        const double x = inner.left() + (fx + 1.0) / 2.0 * inner.width();
        const double y = inner.top() + (1.0 - fy) / 2.0 * inner.height();
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    QRgb at(double fx, double fy) const { return image.pixel(pixel(fx, fy)) & 0xffffffu; }

    // Whether the colour is at the point or next to it: a thin line lies on one of two pixel rows.
    bool has(double fx, double fy, QRgb colour) const {
        const QPoint c = pixel(fx, fy);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((image.pixel(c + QPoint(dx, dy)) & 0xffffffu) == colour)
                    return true;
        return false;
    }

    double aspect() const { return double(inner.width()) / inner.height(); }

    // The colour dx pixels right of and dy pixels above the point.
    QRgb near(double fx, double fy, int dx, int dy) const {
        return image.pixel(pixel(fx, fy) + QPoint(dx, -dy)) & 0xffffffu;
    }

    // The number of pixels of the colour in the row through the point, in one run at or next to it.
    int runAcross(double fx, double fy, QRgb colour) const {
        QPoint c = pixel(fx, fy);
        if ((image.pixel(c) & 0xffffffu) != colour)
            c.rx() += (image.pixel(c + QPoint(1, 0)) & 0xffffffu) == colour ? 1 : -1;
        if ((image.pixel(c) & 0xffffffu) != colour)
            return 0;
        int left = c.x();
        while (left > inner.left() && (image.pixel(left - 1, c.y()) & 0xffffffu) == colour)
            --left;
        int right = c.x();
        while (right < inner.right() && (image.pixel(right + 1, c.y()) & 0xffffffu) == colour)
            ++right;
        return right - left + 1;
    }
};

// The main window, shown, with the view at a known size and a clean rotation.
class ShownWindow {
public:
    ShownWindow() {
        asx = asy = bewegx = bewegy = 0;
        window.resize(864, 520);
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
    }

    OpenGLExample &view() { return *window.gl; }
    LParserClass &engine() { return *window.LParser; }

    Picture grab(const char *fileName) {
        QImage image = view().grabFramebuffer();
        image.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/") + QLatin1String(fileName));
        const int f = OpenGLExample::frameWidth;
        return {image, QRect(f, f, image.width() - 2 * f, image.height() - 2 * f)};
    }

    int modelviewDepth() {
        view().makeCurrent();
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        view().doneCurrent();
        return depth;
    }

    windowtest::WindowWorkDir workDir;
    Tirvane2 window;
    bool ok = false;
};

// A segment from the origin along the turtle's start heading (the engine's z axis), which the view
// shows pointing up the screen, as the blue axis.
void addHeadingSegment(LParserClass &engine, int colour) {
    addSegment(engine, {0, 0, 0}, {0, 0, 1}, colour, 5.0f);
}

// Distance from the centre in device coordinates at which a model point of height y above the origin
// appears, seen from 2 units away under a 45 degree field of view.
double projected(double y) {
    return y / (2.0 * std::tan(22.5 * M_PI / 180.0));
}

} // namespace

class TestGlView : public QObject {
    Q_OBJECT

private slots:
    void init() {
        for (int i = 0; i < 10; ++i)
            setColour(i, black);
    }

    void axesAlone();
    void segmentShapeAndPolygonInPlace();
    void leftDragTurnsAndResetReturns();
    void rightDragTurnsInTheScreenPlane();
    void colourIndexOutsideTheTable_data();
    void colourIndexOutsideTheTable();
    void listsNotWalkedWhileGeometryStageRuns();
    void laterElementsCoverEarlierOnesWhateverTheirDepth();
    void lineWidthAndPointSize_data();
    void lineWidthAndPointSize();
};

void TestGlView::axesAlone() {
    ShownWindow w;
    QVERIFY(w.ok);
    const Picture p = w.grab("view-axes.png");

    // Blue up and green right from the centre; the red axis points at the viewer and shows as a dot.
    QVERIFY(p.has(0.0, 0.5, blue));
    QVERIFY(p.has(0.0, 0.95, blue));
    QVERIFY(p.has(0.5, 0.0, green));
    QVERIFY(p.has(0.95, 0.0, green));
    QCOMPARE(p.at(-0.5, 0.0), black);
    QCOMPARE(p.at(0.0, -0.5), black);
    QCOMPARE(p.at(0.5, 0.5), black);
    QCOMPARE(w.view().tim, 0.0);
    QCOMPARE(w.view().tom, 0.0);
}

void TestGlView::segmentShapeAndPolygonInPlace() {
    ShownWindow w;
    QVERIFY(w.ok);
    LParserClass &engine = w.engine();
    engine.minscale = 0.5f;
    setColour(0, white);
    addHeadingSegment(engine, 0);
    // A square below the centre, facing the viewer (engine x is the depth axis, -x towards the viewer).
    addPolygon(engine, {{0, -0.4f, -0.8f}, {0, 0.4f, -0.8f}, {0, 0.4f, -0.2f}, {0, -0.4f, -0.2f}});
    // A shape left of the centre, drawn as a point 50 pixels wide.
    addShape(engine, 0, -0.8f, 0);
    const Picture p = w.grab("view-geometry.png");

    const double top = projected(0.5); // the segment's end, scaled by minscale
    QCOMPARE(p.at(0.0, top * 0.5), white);
    QVERIFY(p.has(0.0, top + 0.1, blue)); // the axis goes on above the segment's end
    QVERIFY(!p.has(0.0, top + 0.1, white));
    QVERIFY(p.has(0.5, 0.0, green));
    QCOMPARE(p.at(0.0, -projected(0.25)), green); // the polygon's centroid
    QCOMPARE(p.at(0.15, -projected(0.15)), green);
    QCOMPARE(p.at(0.0, -projected(0.5)), black); // below the square
    QCOMPARE(p.at(-projected(0.4) / p.aspect(), 0.0), red);
    QCOMPARE(p.at(-projected(0.4) / p.aspect(), 0.5), black);
}

void TestGlView::leftDragTurnsAndResetReturns() {
    ShownWindow w;
    QVERIFY(w.ok);
    w.engine().minscale = 0.5f;
    setColour(0, white);
    addHeadingSegment(w.engine(), 0);
    const Picture before = w.grab("view-before-drag.png");
    QCOMPARE(before.at(-0.3, 0.0), black);

    // 15 pixels to the right with the left button held.
    OpenGLExample &view = w.view();
    const QPoint start(100, 100);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    QCOMPARE(bewegx, 1);
    for (int dx = 5; dx <= 15; dx += 5)
        QTest::mouseMove(&view, start + QPoint(dx, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, start + QPoint(15, 0));
    QCOMPARE(bewegx, 0);
    QCOMPARE(asx, -15);
    QCOMPARE(asy, 0);

    // Turned by -13 degrees about the vertical: the red axis now points to the left of the centre,
    // while the vertical segment stays where it was.
    const Picture turned = w.grab("view-after-drag.png");
    QCOMPARE(view.tim, -195.0);
    QVERIFY(turned.image != before.image);
    const double redEnd = std::sin(13 * M_PI / 180) / (2 - std::cos(13 * M_PI / 180)) /
                          std::tan(22.5 * M_PI / 180) / turned.aspect();
    QVERIFY(turned.has(-redEnd * 0.5, 0.0, red));
    QVERIFY(!turned.has(-redEnd - 0.05, 0.0, red));
    QCOMPARE(turned.at(0.0, projected(0.5) * 0.5), white);

    // A move without a button pressed turns nothing.
    QTest::mouseMove(&view, start + QPoint(40, 0));
    QCOMPARE(asx, -15);

    w.window.AnsichtReset();
    QCOMPARE(asx, 0);
    const Picture reset = w.grab("view-after-reset.png");
    QCOMPARE(view.tim, 0.0);
    QVERIFY(reset.image == before.image);
    // Each paint pops what it pushed.
    QCOMPARE(w.modelviewDepth(), 1);
}

void TestGlView::rightDragTurnsInTheScreenPlane() {
    ShownWindow w;
    QVERIFY(w.ok);
    OpenGLExample &view = w.view();
    const QPoint start(100, 100);
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, start);
    QCOMPARE(bewegy, 1);
    QTest::mouseMove(&view, start + QPoint(0, 45)); // down by 45: asy -45, tom -585, -39 degrees
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, start + QPoint(0, 45));
    QCOMPARE(bewegy, 0);
    QCOMPARE(asy, -45);
    QCOMPARE(asx, 0);

    // Turned clockwise in the screen plane by 39 degrees: the blue axis leans to the right.
    const Picture p = w.grab("view-right-drag.png");
    QCOMPARE(view.tom, -585.0);
    const double a = 39 * M_PI / 180;
    QVERIFY(p.has(projected(0.5 * std::sin(a)) / p.aspect(), projected(0.5 * std::cos(a)), blue));
    QCOMPARE(p.at(0.0, 0.5), black);
}

void TestGlView::colourIndexOutsideTheTable_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QRgb>("shown");
    // Entry 0 is yellow, entry 3 cyan, entry 9 magenta; an index beyond either end takes that end.
    QTest::newRow("first entry") << 0 << yellow;
    QTest::newRow("inside") << 3 << cyan;
    QTest::newRow("last entry") << 9 << magenta;
    QTest::newRow("one past the end") << 10 << magenta;
    QTest::newRow("a byte's largest value") << 255 << magenta;
    QTest::newRow("far past the end") << 1000000 << magenta;
    QTest::newRow("below the table") << -1 << yellow;
}

void TestGlView::colourIndexOutsideTheTable() {
    QFETCH(int, index);
    QFETCH(QRgb, shown);
    ShownWindow w;
    QVERIFY(w.ok);
    setColour(0, yellow);
    setColour(3, cyan);
    setColour(9, magenta);
    w.engine().minscale = 0.5f;
    addHeadingSegment(w.engine(), index);
    const Picture p = w.grab("view-colour-index.png");
    QCOMPARE(p.at(0.0, projected(0.25)), shown);
}

void TestGlView::listsNotWalkedWhileGeometryStageRuns() {
    ShownWindow w;
    QVERIFY(w.ok);
    w.engine().minscale = 0.5f;
    setColour(0, white);
    addHeadingSegment(w.engine(), 0);

    // While a stage runs the view draws the axes only, and leaves the lists' cursors alone.
    w.engine().polyrunning = true;
    w.engine().LineSpeicher.GetFirst();
    const Picture during = w.grab("view-during-stage.png");
    QVERIFY(during.has(0.0, projected(0.25), blue));
    QVERIFY(!during.has(0.0, projected(0.25), white));
    QVERIFY(w.engine().LineSpeicher.pPos == w.engine().LineSpeicher.pHead);

    // The engine's flag falls before the centring ends; until the window says the stage is over, the
    // view still keeps off the lists.
    w.engine().polyrunning = false;
    w.view().setGeometryBusy(true);
    const Picture centring = w.grab("view-during-centring.png");
    QVERIFY(!centring.has(0.0, projected(0.25), white));
    QVERIFY(w.engine().LineSpeicher.pPos == w.engine().LineSpeicher.pHead);

    w.view().setGeometryBusy(false);
    const Picture after = w.grab("view-after-stage.png");
    QCOMPARE(after.at(0.0, projected(0.25)), white);
}

void TestGlView::laterElementsCoverEarlierOnesWhateverTheirDepth() {
    ShownWindow w;
    QVERIFY(w.ok);
    LParserClass &engine = w.engine();
    engine.minscale = 0.5f;
    setColour(0, white);
    // All three cross the centre of the picture; the engine's -x points at the viewer. The shape, a
    // square of 50 pixels, is nearest, the segment in the middle, the polygon, a thin horizontal band,
    // farthest away: each is drawn after the one before it and must cover it there.
    addShape(engine, -0.5f, 0, 0);
    addSegment(engine, {0, 0, -0.5f}, {0, 0, 0.5f}, 0, 5.0f);
    addPolygon(engine,
               {{0.5f, -0.6f, -0.04f}, {0.5f, 0.6f, -0.04f}, {0.5f, 0.6f, 0.04f}, {0.5f, -0.6f, 0.04f}});
    const Picture p = w.grab("view-drawing-order.png");

    QCOMPARE(p.at(0.0, 0.0), green);          // the polygon over the segment and the shape
    QCOMPARE(p.near(0.0, 0.0, 0, 15), white); // the segment over the shape, above the band
    QCOMPARE(p.near(0.0, 0.0, 15, 15), red);  // the shape alone
    QCOMPARE(p.near(0.0, 0.0, 40, 0), green); // the band beyond the shape
    QCOMPARE(p.near(0.0, 0.0, 0, 40), white); // the segment beyond the shape
    QCOMPARE(p.near(0.0, 0.0, 40, 40), black);
}

void TestGlView::lineWidthAndPointSize_data() {
    QTest::addColumn<float>("diameter");
    QTest::addColumn<float>("minscale");
    // A segment's diameter is its width in pixels, unscaled; a shape is a point of minscale x 100 pixels.
    QTest::newRow("thin segment, small point") << 1.0f << 0.1f;
    QTest::newRow("wide segment, larger point") << 3.0f << 0.3f;
    QTest::newRow("wider segment, large point") << 7.0f << 0.6f;
}

void TestGlView::lineWidthAndPointSize() {
    QFETCH(float, diameter);
    QFETCH(float, minscale);
    ShownWindow w;
    QVERIFY(w.ok);
    LParserClass &engine = w.engine();
    engine.minscale = minscale;
    setColour(0, white);
    // A vertical segment above the centre and a shape at the centre, apart from each other.
    addSegment(engine, {0, 0, 0.2f / minscale}, {0, 0, 0.6f / minscale}, 0, diameter);
    addShape(engine, 0, 0, 0);
    const Picture p = w.grab("view-widths.png");

    QCOMPARE(p.runAcross(0.0, projected(0.4), white), static_cast<int>(diameter));
    QCOMPARE(p.runAcross(0.0, 0.0, red), static_cast<int>(minscale * 100.0f + 0.5f));
}

QTEST_MAIN(TestGlView)
#include "tst_glview.moc"
