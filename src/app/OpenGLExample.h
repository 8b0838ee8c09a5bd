#pragma once

#include <QOpenGLWidget>
#include <QPoint>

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
/// polygons as triangle fans, with three short axes, in OpenGL 1.1 immediate mode; mouse drags turn it.
///
/// The paint walks the engine's lists, which a geometry stage rebuilds and centres on its worker thread:
/// while the engine's `polyrunning` is set, or the window has said that a geometry stage owns the lists,
/// the view draws the axes only.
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

    /// Told by the window from the start of a geometry worker until the stage's results are taken; the
    /// engine's own flag falls before the centring has ended.
    void setGeometryBusy(bool busy) { geometryBusy = busy; }

    QPoint point;
    QPoint oldpoint;
    double tim = 0.0;
    double tom = 0.0;
    LParserClass *LParser = nullptr;
    bool geometryBusy = false;

protected:
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void paintFrame(int width, int height);
};
