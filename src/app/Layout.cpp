/*
 * Places controls by per-axis forms that setPlacement stores on each control as a dynamic
 * property. setPlacement and addPlaced install one shared event filter on the parent. That filter
 * resolves every placed child again on each resize, and places a child as soon as it is added.
 * Zoomed forms are multiplied by layoutZoom, which is read afresh each time.
 */
#include "Layout.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFontInfo>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

struct Placement {
    HPlacement h;
    VPlacement v;
};

constexpr const char *placementProperty = "tirvanePlacement";

// Rounds to the nearest pixel: 7 units at zoom 1.5 are 10.5, which become 11.
int scaled(int units, double zoom) {
    return static_cast<int>(std::lround(units * zoom));
}

// False for a control that never got forms, so such a child of a watched parent is left where it
// is.
bool placementOf(const QObject &ctrl, Placement &out) {
    const QVariant value = ctrl.property(placementProperty);
    if (!value.canConvert<Placement>())
        return false;
    out = value.value<Placement>();
    return true;
}

void applyPlacement(QWidget &ctrl, QSize parentSize, double zoom) {
    Placement p;
    if (!placementOf(ctrl, p))
        return;
    const auto [x, width] = p.h.span.resolve(parentSize.width(), zoom);
    const auto [y, height] = p.v.span.resolve(parentSize.height(), zoom);
    // A parent smaller than the forms allow leaves the control empty rather than inside out.
    ctrl.setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

void applyAll(QWidget &host) {
    const QSize size = host.size();
    const double zoom = layoutZoom();
    for (QObject *child : host.children())
        if (child->isWidgetType())
            applyPlacement(*static_cast<QWidget *>(child), size, zoom);
}

// One filter serves every parent of placed controls, so that no parent gets a helper object among its
// children.
class PlacementFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Always returns false: the filter only reacts, and the parent still gets every event.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!watched->isWidgetType())
            return false;
        auto &host = *static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Resize) {
            applyAll(host);
        } else if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                applyPlacement(*static_cast<QWidget *>(child), host.size(), layoutZoom());
        }
        return false;
    }
};

void watch(QWidget &host) {
    // Parented to the application so it outlives any window; the QPointer lets a new one be made
    // if it is deleted.
    static QPointer<PlacementFilter> filter;
    if (!filter)
        filter = new PlacementFilter(QCoreApplication::instance());
    host.installEventFilter(filter); // installing it again only moves it to the front
}

} // namespace

// Without a QApplication no font is read and the zoom stays 1; a 15 px font gives 15 / 12 = 1.25.
double layoutZoom() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 1.0;
    return QFontInfo(QApplication::font()).pixelSize() / referenceFontPixels;
}

QSize layoutSize(int cx, int cy) {
    const double zoom = layoutZoom();
    return {scaled(cx, zoom), scaled(cy, zoom)};
}

// With extent 400 and zoom 1: Size 10, 20 gives offset 10 and length 370; End 10, 30 gives 360,
// 30; Center 100, 5 gives (400 - 100) / 2 + 5 = 155, 100. A small parent can give negative
// lengths.
std::pair<int, int> PlacementSpan::resolve(int extent, double zoom) const {
    const double z = zoomed ? zoom : 1.0;
    const int first = scaled(a, z);
    const int second = scaled(b, z);
    switch (kind) {
    case Kind::Begin:
        return {first, second};
    case Kind::End:
        return {extent - first - second, second};
    case Kind::Size:
        return {first, extent - first - second};
    case Kind::Center:
        return {(extent - first) / 2 + second, first};
    }
    return {0, 0};
}

using K = PlacementSpan::Kind;
// Forms without Z keep zoomed false, so their numbers stay pixels at any font.
HPlacement LeftPos(int left, int width) {
    return {{K::Begin, left, width, false}};
}
HPlacement HSizePos(int left, int right) {
    return {{K::Size, left, right, false}};
}
HPlacement LeftPosZ(int left, int width) {
    return {{K::Begin, left, width, true}};
}
HPlacement HSizePosZ(int left, int right) {
    return {{K::Size, left, right, true}};
}
HPlacement HCenterPosZ(int width, int offset) {
    return {{K::Center, width, offset, true}};
}
VPlacement TopPos(int top, int height) {
    return {{K::Begin, top, height, false}};
}
VPlacement VSizePos(int top, int bottom) {
    return {{K::Size, top, bottom, false}};
}
VPlacement TopPosZ(int top, int height) {
    return {{K::Begin, top, height, true}};
}
VPlacement BottomPosZ(int bottom, int height) {
    return {{K::End, bottom, height, true}};
}
VPlacement VSizePosZ(int top, int bottom) {
    return {{K::Size, top, bottom, true}};
}
VPlacement VCenterPosZ(int height, int offset) {
    return {{K::Center, height, offset, true}};
}

void setPlacement(QWidget &ctrl, HPlacement h, VPlacement v) {
    // The forms are stored before they are applied, so later resizes of the parent find them.
    ctrl.setProperty(placementProperty, QVariant::fromValue(Placement{h, v}));
    if (QWidget *parent = ctrl.parentWidget()) {
        watch(*parent);
        applyPlacement(ctrl, parent->size(), layoutZoom());
    }
}

QWidget &layoutHost(QWidget &window) {
    auto *mainWindow = qobject_cast<QMainWindow *>(&window);
    if (!mainWindow)
        return window;
    if (!mainWindow->centralWidget())
        mainWindow->setCentralWidget(new QWidget); // owned by the main window
    return *mainWindow->centralWidget();
}

void addPlaced(QWidget &parent, QWidget &ctrl) {
    QWidget &host = layoutHost(parent);
    watch(host);
    // setParent makes the control the host's last child; a control already there is raised to the
    // same end of the stacking order.
    if (ctrl.parentWidget() != &host)
        ctrl.setParent(&host);
    else
        ctrl.raise();
    applyPlacement(ctrl, host.size(), layoutZoom());
    // A widget given a new parent is hidden until shown again.
    ctrl.show();
}

void setLayoutSize(QWidget &window, QSize size) {
    QWidget &host = layoutHost(window);
    if (&host == &window) {
        window.setMinimumSize(size);
        window.resize(size);
    } else {
        auto &mainWindow = static_cast<QMainWindow &>(window);
        int bars = 0;
        // The bars' size-hint heights are added so that the layout area keeps the layout's size:
        // 400 by 300 under a 25 px menu gives a window of 400 by 325.
        if (QWidget *menu = mainWindow.menuWidget())
            bars += menu->sizeHint().height();
        // Direct children only, so a status bar inside a placed control is not counted.
        if (auto *status = mainWindow.findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
            bars += status->sizeHint().height();
        host.setMinimumSize(size);
        host.resize(size);
        window.resize(size.width(), size.height() + bars);
    }
    // A hidden window gets its resize event only when shown; place the controls for the new size now.
    applyAll(host);
}
