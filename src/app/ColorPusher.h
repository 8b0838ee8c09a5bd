#pragma once

#include <QAbstractButton>
#include <QColor>

/// A button that shows its colour inside a sunken frame; pressing it opens a colour dialog, and the
/// colour chosen there becomes the button's colour.
class ColorPusher : public QAbstractButton {
public:
    explicit ColorPusher(QWidget *parent = nullptr);

    QColor value() const { return colour; }
    void setValue(const QColor &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose();

    QColor colour{Qt::black};
};
