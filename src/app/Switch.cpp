/*
 * A column of radio buttons in one exclusive QButtonGroup, each standing for an int value. A
 * button's id is its index in buttons and values, which stay parallel, and a click passes that id
 * to action. arrange shares the widget's height among the buttons.
 */
#include "Switch.h"

#include <QRadioButton>
#include <QResizeEvent>

Switch::Switch(QWidget *parent) : QWidget(parent) {
    connect(&group, &QButtonGroup::idClicked, this, &Switch::action);
}

Switch &Switch::Add(int value, const QString &label) {
    auto *button = new QRadioButton(label, this);
    // The id is the index before the push, so ids match vector positions.
    group.addButton(button, static_cast<int>(buttons.size()));
    buttons.push_back(button);
    values.push_back(value);
    arrange();
    button->show();
    return *this;
}

int Switch::value() const {
    const int index = group.checkedId();
    // checkedId is -1 when nothing is checked, which gives NoValue.
    return index < 0 ? NoValue : values[static_cast<std::size_t>(index)];
}

void Switch::setValue(int value) {
    // With duplicate values, the first matching button is checked.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            buttons[i]->setChecked(true);
            return;
        }
    }
    // An exclusive group keeps one button checked; let go of it briefly to clear the choice.
    if (QAbstractButton *checked = group.checkedButton()) {
        group.setExclusive(false);
        checked->setChecked(false);
        group.setExclusive(true);
    }
}

void Switch::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

void Switch::arrange() {
    const int count = static_cast<int>(buttons.size());
    for (int i = 0; i < count; ++i) {
        // Integer bounds: height 100 with three buttons gives rows 0-33, 33-66 and 66-100, which
        // cover the height exactly.
        const int top = height() * i / count;
        const int bottom = height() * (i + 1) / count;
        buttons[static_cast<std::size_t>(i)]->setGeometry(0, top, width(), bottom - top);
    }
}
