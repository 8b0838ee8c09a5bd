#pragma once

// The layout classes made from Tirvane2Layout.lay. For each layout Name it makes:
//   Name__layid        an empty tag class that selects the layout's InitLayout;
//   WithName<Base>     derives from Base and the tag and holds the controls as public members in layout
//                      order, with the static GetLayoutSize (the layout's size at the current zoom);
//   InitLayout(...)    names the parent after the layout and sets up and adds each control in order.
// CtrlLayout applies a layout to an object of a WithName class.
//
// The controls are members, destroyed before the Base widget; a destroyed child leaves its parent's
// child list, so the Base never deletes them a second time.

#include "DocEdit.h"
#include "Layout.h"
#include "Switch.h"
#include "Translate.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#define LAYOUT(name, cx, cy)                                                                                 \
    class name##__layid {                                                                                    \
    public:                                                                                                  \
        name##__layid() {}                                                                                   \
    };
#define ITEM(ctrlClass, member, setup)
#define END_LAYOUT
#include "Tirvane2Layout.lay"
#undef LAYOUT
#undef ITEM
#undef END_LAYOUT

#define LAYOUT(name, cx, cy)                                                                                 \
    template <class Base> class With##name : public Base, public name##__layid {                             \
    public:                                                                                                  \
        static QSize GetLayoutSize() { return layoutSize(cx, cy); }
#define ITEM(ctrlClass, member, setup) ctrlClass member;
#define END_LAYOUT                                                                                           \
    }                                                                                                        \
    ;
#include "Tirvane2Layout.lay"
#undef LAYOUT
#undef ITEM
#undef END_LAYOUT

#define LAYOUT(name, cx, cy)                                                                                 \
    template <class L, class D> void InitLayout(QWidget &parent, L &layout, D &, name##__layid &) {          \
        parent.setObjectName(QStringLiteral(#name));                                                         \
        [[maybe_unused]] QWidget &host = layoutHost(parent);                                                 \
        [[maybe_unused]] auto &controls = layout;
#define ITEM(ctrlClass, member, setup) LayoutItem<ctrlClass>(controls.member).setup.add(host, #member);
#define END_LAYOUT }
#include "Tirvane2Layout.lay"
#undef LAYOUT
#undef ITEM
#undef END_LAYOUT

/// Applies a layout to an object of its class: sets up and adds the controls, then gives the object
/// the layout's size as its minimum size and size.
template <class L> void CtrlLayout(L &object) {
    InitLayout(object, object, object, object);
    setLayoutSize(object, L::GetLayoutSize());
}

/// As CtrlLayout(object), then sets the window title.
template <class L> void CtrlLayout(L &object, const QString &title) {
    CtrlLayout(object);
    object.setWindowTitle(title);
}
