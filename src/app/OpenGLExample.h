#pragma once

#include <QOpenGLWidget>
#include <QPoint>

#include <utility>
#include <vector>

class LParserClass;
class QMouseEvent;

/// The ten drawing colours: red, green and blue of colour index i as numbers from 0 to 255. The window
/// fills them from its colour pickers when a geometry stage ends; the view reads them when it paints.
extern float colorindex[10][3];

/// Accumulated horizontal drag in pixels (left button): turns the view about its vertical axis.
extern int asx;
/// Accumulated vertical drag in pixels (right button): turns the model about the view's z axis.
extern int asy;
/// 1 while a left-button drag over the view is in progress.
extern int bewegx;
/// 1 while a right-button drag over the view is in progress.
extern int bewegy;

/// The 3D view: draws the engine's shapes as points, its segments as lines of their diameter and its
/// polygons as triangle fans, with three short axes, in OpenGL 1.1; mouse drags turn it.
///
/// Each paint copies the geometry from the engine's lists into vertex arrays and draws those: the same
/// primitives in the same order as one begin-end pair per element, at a fraction of the calls. While a
/// geometry stage works on the lists the view does not walk them and draws the arrays of its last paint.
class OpenGLExample : public QOpenGLWidget {
public:
    /// Width in pixels of the inset frame around the picture.
    static constexpr int frameWidth = 2;

    OpenGLExample();
    ~OpenGLExample() override;

    /// The colour-table entry used for a segment's colour index: indexes outside the table take the
    /// nearest entry, the same bounds at which the turtle's own colour steps stop.
    static int tableEntry(int index);

    void LeftDown(QPoint p);
    void LeftUp(QPoint p);
    void RightDown(QPoint p);
    void RightUp(QPoint p);
    void MouseMove(QPoint p);

    /// Draws the picture into the current context, on a viewport of the given pixel size at (x, y).
    void GLPaint(int x, int y, int width, int height);

    /// Asks for a repaint.
    void Refresh() { update(); }

    QPoint point;
    QPoint oldpoint;
    double tim = 0.0;
    double tom = 0.0;
    LParserClass *LParser = nullptr;

protected:
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    /// The geometry of the latest paint that could read the engine's lists, ready to draw.
    struct Scene {
        float scale = 1.0f;
        std::vector<float> points;                 // shape positions, mapped
        std::vector<float> lineVertices;           // two mapped end points per segment
        std::vector<float> lineColours;            // the segment's colour at both ends
        std::vector<std::pair<int, float>> widths; // first segment of each run of one width, and the width
        std::vector<float> triangles;              // three mapped corners per polygon triangle
        std::vector<float> normals;                // the polygon's normal at each corner
    };

    void paintFrame(int width, int height);
    void takeScene(LParserClass &engine);
    void drawScene() const;

    Scene scene;
};
