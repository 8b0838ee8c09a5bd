/*
 * Tracks the bounding box of the turtle positions an interpretation visits and then moves the
 * stored geometry so that the box's centre lies at the origin. Positions go in through setminmax,
 * with sichtbareelemente marking whether the box holds any yet. finishBox gives a box that got no
 * position a unit cube around the origin and derives range and cypos from its height.
 * ScaleAndNormalize reads the finished box, works out per-axis scale factors and shifts every
 * line, polygon vertex and shape.
 */
#include "LParserClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void LParserClass::setminmax(TurtleClass *turtle) {
    const double x = turtle->getx();
    const double y = turtle->gety();
    const double z = turtle->getz();
    // A position beyond the single-precision range is not drawn (the interpretation leaves out its
    // records), so it must not stretch the box either.
    if (!std::isfinite(static_cast<float>(x)) || !std::isfinite(static_cast<float>(y)) ||
        !std::isfinite(static_cast<float>(z)))
        return;
    // The first position of an interpretation replaces whatever box an earlier one left behind.
    if (!sichtbareelemente) {
        minx = maxx = static_cast<float>(x);
        miny = maxy = static_cast<float>(y);
        minz = maxz = static_cast<float>(z);
        sichtbareelemente = true;
        return;
    }
    if (z > maxz)
        maxz = static_cast<float>(z);
    if (z < minz)
        minz = static_cast<float>(z);
    if (x > maxx)
        maxx = static_cast<float>(x);
    if (x < minx)
        minx = static_cast<float>(x);
    if (y > maxy)
        maxy = static_cast<float>(y);
    if (y < miny)
        miny = static_cast<float>(y);
}

void LParserClass::finishBox() {
    if (!sichtbareelemente) {
        maxy = 0.5f;
        miny = -0.5f;
        maxx = 0.5f;
        minx = -0.5f;
        maxz = 0.5f;
        minz = -0.5f;
    }
    // The height plus a fifth: miny -1 and maxy 3 give range 4.8 and cypos 2.4 - 1 = 1.4.
    range = static_cast<float>(static_cast<double>(maxy - miny) * 1.2);
    cypos = range / 2.0f + miny;
}

void LParserClass::ScaleAndNormalize(float norm) {
    std::printf("x: %f,%f y: %f,%f z: %f,%f\n", static_cast<double>(minx), static_cast<double>(maxx),
                static_cast<double>(miny), static_cast<double>(maxy), static_cast<double>(minz),
                static_cast<double>(maxz));
    // The box centre on each axis, e.g. minx -1 and maxx 3 give an offset of 1.
    const float xverschiebung = (maxx + minx) / 2.0f;
    const float yverschiebung = (maxy + miny) / 2.0f;
    const float zverschiebung = (maxz + minz) / 2.0f;

    // An axis without extent is left out of the fit, so a flat geometry is never enlarged by it.
    flatx = maxx == 0.0f && minx == 0.0f;
    scalex = flatx ? 1.0f : norm / (maxx - minx);
    flaty = maxy == 0.0f && miny == 0.0f;
    scaley = flaty ? 1.0f : norm / (maxy - miny);
    flatz = maxz == 0.0f && minz == 0.0f;
    scalez = flatz ? 1.0f : norm / (maxz - minz);
    // The smallest factor is the one that fits the largest extent into norm: norm 2 with extents 4
    // and 1 gives 0.5 and 2, so minscale 0.5.
    minscale = std::min({scalex, scaley, scalez});

    std::printf("minscale %f scalex %f, scaley %f, scalez %f\nverschiebung:%f/%f/%f\n",
                static_cast<double>(minscale), static_cast<double>(scalex), static_cast<double>(scaley),
                static_cast<double>(scalez), static_cast<double>(xverschiebung),
                static_cast<double>(yverschiebung), static_cast<double>(zverschiebung));

    // Only the centring offset is applied to the stored geometry here; the scale factors stay in
    // the members.
    for (linestruct *line = LineSpeicher.GetFirst(); line != nullptr; line = LineSpeicher.GetNext()) {
        line->p1.x -= xverschiebung;
        line->p1.y -= yverschiebung;
        line->p1.z -= zverschiebung;
        line->p2.x -= xverschiebung;
        line->p2.y -= yverschiebung;
        line->p2.z -= zverschiebung;
    }
    for (PunktListClass *polygon = PolySpeicher.GetFirst(); polygon != nullptr;
         polygon = PolySpeicher.GetNext()) {
        for (ppunktstruct *v = polygon->GetFirst(); v != nullptr; v = polygon->GetNext()) {
            v->x -= xverschiebung;
            v->y -= yverschiebung;
            v->z -= zverschiebung;
        }
    }
    for (shapestruct *shape = ShapeSpeicher.GetFirst(); shape != nullptr; shape = ShapeSpeicher.GetNext()) {
        shape->x -= xverschiebung;
        shape->y -= yverschiebung;
        shape->z -= zverschiebung;
    }
}
