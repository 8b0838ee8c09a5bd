#pragma once

#include <QButtonGroup>
#include <QString>
#include <QWidget>

#include <climits>
#include <vector>

class QRadioButton;
class QResizeEvent;

/// A group of radio buttons, one per option, each option carrying an integer value. The options lie
/// one below the other and share the control's height.
class Switch : public QWidget {
    Q_OBJECT

public:
    /// What value() gives while no option is chosen.
    static constexpr int NoValue = INT_MIN;

    explicit Switch(QWidget *parent = nullptr);

    /// Adds an option below the existing ones.
    Switch &Add(int value, const QString &label);

    /// The value of the chosen option, NoValue when none is chosen.
    int value() const;

    /// Chooses the first option with this value, or none when no option has it. Does not emit action():
    /// only the user's choice runs the switch's action.
    void setValue(int value);

signals:
    /// The user chose an option (by mouse or keyboard).
    void action();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QButtonGroup group;
    std::vector<QRadioButton *> buttons; // children of the switch, which deletes them
    std::vector<int> values;
};
