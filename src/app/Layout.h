#pragma once

#include <QGroupBox>
#include <QSize>
#include <QString>
#include <QWidget>

#include <type_traits>
#include <utility>

// The window's small layout mechanism. A control is placed by one horizontal and one vertical form; the
// forms ending in Z are in layout units, which scale with the application font (layoutZoom), the others
// are pixels. A placed control keeps its forms, and they are applied again whenever its parent is
// resized or the control is added to a parent again.

/// The pixel size of the application font at which one layout unit is one pixel: Qt's default
/// "Sans Serif" 9 pt on a 96 dpi screen, which is 12 px.
inline constexpr double referenceFontPixels = 12.0;

/// Pixels per layout unit: the application font's pixel size over referenceFontPixels, so exactly 1 with
/// the default font and larger with a larger one. Read afresh from the application font on each call.
double layoutZoom();

/// A layout's size (layout units) in pixels at the current zoom.
QSize layoutSize(int cx, int cy);

/// One axis of a placement: where the control's edges lie in its parent.
struct PlacementSpan {
    enum class Kind : unsigned char {
        Begin,  ///< a from the leading edge, length b
        End,    ///< trailing edge a before the parent's trailing edge, length b
        Size,   ///< a from the leading edge, b from the trailing edge (grows with the parent)
        Center, ///< length a, centred and moved b towards the trailing edge
    };
    Kind kind = Kind::Begin;
    int a = 0;
    int b = 0;
    bool zoomed = false;

    /// The control's offset and length along an axis of the parent of `extent` pixels.
    std::pair<int, int> resolve(int extent, double zoom) const;
};

/// A horizontal placement form.
struct HPlacement {
    PlacementSpan span;
};

/// A vertical placement form.
struct VPlacement {
    PlacementSpan span;
};

HPlacement LeftPos(int left, int width);
HPlacement HSizePos(int left, int right);
HPlacement LeftPosZ(int left, int width);
HPlacement HSizePosZ(int left, int right);
HPlacement HCenterPosZ(int width, int offset);
VPlacement TopPos(int top, int height);
VPlacement VSizePos(int top, int bottom);
VPlacement TopPosZ(int top, int height);
VPlacement BottomPosZ(int bottom, int height);
VPlacement VSizePosZ(int top, int bottom);
VPlacement VCenterPosZ(int height, int offset);

/// Gives a control its placement forms and applies them in its current parent, if it has one.
void setPlacement(QWidget &ctrl, HPlacement h, VPlacement v);

/// Makes a control the last child of the parent's layout area, places it by its forms and shows it.
void addPlaced(QWidget &parent, QWidget &ctrl);

/// The widget that holds a layout's controls: the window itself, or the central widget of a main
/// window (created when there is none), so that the menu bar and the status bar stay outside the layout.
QWidget &layoutHost(QWidget &window);

/// Gives the window of an applied layout its minimum size and size: the layout's size for its layout
/// area, enlarged by the bars the window has at this moment.
void setLayoutSize(QWidget &window, QSize size);

/// Applies the properties and placement of one control of a layout, in the order the layout file
/// writes them, then names it and adds it to the layout's host.
template <class Ctrl> class LayoutItem {
public:
    explicit LayoutItem(Ctrl &control) : ctrl(control) {}

    LayoutItem &SetLabel(const QString &text) {
        ctrl.setText(text);
        return *this;
    }
    LayoutItem &WantFocus(bool want) {
        ctrl.setFocusPolicy(want ? Qt::StrongFocus : Qt::NoFocus);
        return *this;
    }
    LayoutItem &SetEditable(bool editable) {
        ctrl.setReadOnly(!editable);
        return *this;
    }

    LayoutItem &LeftPosZ(int left, int width) { return horizontal(::LeftPosZ(left, width)); }
    LayoutItem &HSizePosZ(int left, int right) { return horizontal(::HSizePosZ(left, right)); }
    LayoutItem &HCenterPosZ(int width, int offset) { return horizontal(::HCenterPosZ(width, offset)); }
    LayoutItem &TopPosZ(int top, int height) { return vertical(::TopPosZ(top, height)); }
    LayoutItem &BottomPosZ(int bottom, int height) { return vertical(::BottomPosZ(bottom, height)); }
    LayoutItem &VSizePosZ(int top, int bottom) { return vertical(::VSizePosZ(top, bottom)); }
    LayoutItem &VCenterPosZ(int height, int offset) { return vertical(::VCenterPosZ(height, offset)); }

    /// Gives the control its member name as object name and adds it to the host as its last child.
    void add(QWidget &host, const char *memberName) {
        // A frame without a title only draws a box around other controls, which lie below it in the
        // stacking order; clicks must reach them.
        if constexpr (std::is_base_of_v<QGroupBox, Ctrl>)
            ctrl.setAttribute(Qt::WA_TransparentForMouseEvents);
        ctrl.setObjectName(QString::fromLatin1(memberName));
        setPlacement(ctrl, h, v);
        addPlaced(host, ctrl);
    }

private:
    LayoutItem &horizontal(HPlacement form) {
        h = form;
        return *this;
    }
    LayoutItem &vertical(VPlacement form) {
        v = form;
        return *this;
    }

    Ctrl &ctrl;
    HPlacement h;
    VPlacement v;
};
