#include "OpenGLExample.h"

#include "LParserClass.h"

#include <QMouseEvent>
#include <QPalette>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

float colorindex[10][3] = {};
int asx = 0;
int asy = 0;
int bewegx = 0;
int bewegy = 0;

namespace {

// The engine's (x, y, z) is drawn as (y, z, -x): the turtle starts heading up the screen, the same
// map the scene file uses, so both show the model the same way up.
void vertex(float x, float y, float z) {
    glVertex3f(y, z, -x);
}

// One edge strip of the inset frame, cleared in its colour; scissoring keeps the clear to the strip.
void strip(int x, int y, int width, int height, const QColor &colour) {
    glScissor(x, y, width, height);
    glClearColor(colour.redF(), colour.greenF(), colour.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

OpenGLExample::OpenGLExample() {
    // Immediate mode and GLU need the compatibility profile.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    setFormat(format);
}

OpenGLExample::~OpenGLExample() = default;

int OpenGLExample::tableEntry(int index) {
    return index < 0 ? 0 : index > 9 ? 9 : index;
}

void OpenGLExample::LeftDown(QPoint p) {
    bewegx = 1;
    point.setX(p.x());
    oldpoint.setX(p.x());
}

void OpenGLExample::LeftUp(QPoint) {
    bewegx = 0;
}

void OpenGLExample::RightDown(QPoint p) {
    bewegy = 1;
    point.setY(p.y());
    oldpoint.setY(p.y());
}

void OpenGLExample::RightUp(QPoint) {
    bewegy = 0;
}

void OpenGLExample::MouseMove(QPoint p) {
    if (bewegx) {
        point.setX(p.x());
        asx = asx + oldpoint.x() - point.x();
        oldpoint.setX(point.x());
        Refresh();
    }
    if (bewegy) {
        point.setY(p.y());
        asy = asy + oldpoint.y() - point.y();
        oldpoint.setY(point.y());
        Refresh();
    }
}

void OpenGLExample::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        LeftDown(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        RightDown(event->position().toPoint());
}

void OpenGLExample::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        LeftUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        RightUp(event->position().toPoint());
}

void OpenGLExample::mouseMoveEvent(QMouseEvent *event) {
    MouseMove(event->position().toPoint());
}

void OpenGLExample::paintGL() {
    const qreal ratio = devicePixelRatioF();
    const int width = static_cast<int>(this->width() * ratio);
    const int height = static_cast<int>(this->height() * ratio);
    const int frame = static_cast<int>(frameWidth * ratio);
    paintFrame(width, height);

    // The picture fills the inside of the frame; its clear must not reach the frame.
    const int innerWidth = width - 2 * frame;
    const int innerHeight = height - 2 * frame;
    if (innerWidth <= 0 || innerHeight <= 0)
        return; // no room for a picture: the projection's aspect ratio would be undefined
    glEnable(GL_SCISSOR_TEST);
    glScissor(frame, frame, innerWidth, innerHeight);
    GLPaint(frame, frame, innerWidth, innerHeight);
    glDisable(GL_SCISSOR_TEST);

    // The clear leaves an alpha of 0.5, which means nothing to an opaque window; made opaque, the
    // picture looks the same wherever Qt composes it, also in a grab of the whole window.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void OpenGLExample::paintFrame(int width, int height) {
    // A sunken two-pixel frame: dark above and left, light below and right, as the window's other
    // inset frames. GL's y axis points up, so the top edge is the strip at height - 1.
    const QPalette &pal = palette();
    const int pixel = static_cast<int>(devicePixelRatioF());
    glEnable(GL_SCISSOR_TEST);
    for (int ring = 0; ring < 2; ++ring) {
        const int o = ring * pixel;
        const QColor topLeft = ring == 0 ? pal.color(QPalette::Dark) : pal.color(QPalette::Shadow);
        const QColor bottomRight = ring == 0 ? pal.color(QPalette::Light) : pal.color(QPalette::Midlight);
        strip(o, o, width - 2 * o, pixel, bottomRight);                  // bottom
        strip(width - o - pixel, o, pixel, height - 2 * o, bottomRight); // right
        strip(o, height - o - pixel, width - 2 * o, pixel, topLeft);     // top
        strip(o, o, pixel, height - 2 * o - pixel, topLeft);             // left
    }
    glDisable(GL_SCISSOR_TEST);
}

void OpenGLExample::GLPaint(int x, int y, int width, int height) {
    const GLfloat LightDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat LightPosition1[4] = {2.0f, 1.0f, -3.0f, 1.0f};
    const GLfloat LightPosition2[4] = {-12.0f, 13.0f, -10.0f, 1.0f};

    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    // Every fragment passes: what is drawn later covers what was drawn earlier, whatever its depth.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glViewport(x, y, width, height);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<GLdouble>(width) / static_cast<GLdouble>(height), 0.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The lights are set up, but lighting stays off: every element shows exactly its own colour.
    glLightfv(GL_LIGHT1, GL_DIFFUSE, LightDiffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, LightPosition1);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, LightDiffuse);
    glLightfv(GL_LIGHT2, GL_POSITION, LightPosition2);
    glEnable(GL_LIGHT1);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glPushMatrix();

    // Multiplied in double, so that no drag, however long, overflows the product.
    tim = 13.0 * asx;
    tom = 13.0 * asy;
    glTranslatef(0.0f, 0.0f, -2.0f);
    glRotated(tim / 15.0, 0.0, 1.0, 0.0);
    glRotated(tom / 15.0, 0.0, 0.0, 1.0);

    // The axes keep their length 1: they are drawn before the model's scale. They are one pixel wide
    // in every paint, not as wide as the last segment of the paint before.
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 1.0f);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glEnd();

    // A geometry stage rebuilds and centres the lists on its worker thread, and each list has one read
    // cursor: while it runs the view shows the axes only.
    if (LParser && !geometryBusy && !LParser->polyrunning.load()) {
        LParserClass &engine = *LParser;
        const float scale = engine.minscale;
        glScalef(scale, scale, scale);

        glColor3f(1.0f, 0.0f, 0.0f);
        glPointSize(scale * 100.0f);
        for (shapestruct *s = engine.ShapeSpeicher.GetFirst(); s; s = engine.ShapeSpeicher.GetNext()) {
            glBegin(GL_POINTS);
            vertex(s->x, s->y, s->z);
            glEnd();
        }

        for (linestruct *l = engine.LineSpeicher.GetFirst(); l; l = engine.LineSpeicher.GetNext()) {
            glLineWidth(l->segdia);
            const float *c = colorindex[tableEntry(l->col[0])];
            glBegin(GL_LINES);
            glColor3f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
            vertex(l->p1.x, l->p1.y, l->p1.z);
            vertex(l->p2.x, l->p2.y, l->p2.z);
            glEnd();
        }

        for (PunktListClass *poly = engine.PolySpeicher.GetFirst(); poly;
             poly = engine.PolySpeicher.GetNext()) {
            float mx = 0.0f, my = 0.0f, mz = 0.0f;
            int count = 0;
            for (ppunktstruct *v = poly->GetFirst(); v; v = poly->GetNext()) {
                mx += v->x;
                my += v->y;
                mz += v->z;
                ++count;
            }
            if (count == 0)
                continue;
            mx /= static_cast<float>(count);
            my /= static_cast<float>(count);
            mz /= static_cast<float>(count);
            const ppunktstruct *previous = poly->pTail->lin;
            for (ppunktstruct *v = poly->GetFirst(); v; v = poly->GetNext()) {
                glBegin(GL_TRIANGLES);
                glColor4d(0.0, 1.0, 0.0, 0.5);
                glNormal3fv(poly->norm);
                vertex(previous->x, previous->y, previous->z);
                vertex(mx, my, mz);
                vertex(v->x, v->y, v->z);
                glEnd();
                previous = v;
            }
        }
    }

    glPopMatrix();
}
