#pragma once

#include "QtfConverter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

namespace windowtest {

/// What a modal dialog looked like when it came up.
struct SeenDialog {
    QString className;
    QString title;
    QString text;                                 // a message box's rich text
    QMessageBox::Icon icon = QMessageBox::NoIcon; // a message box's icon
    QWidget *parent = nullptr;                    // the widget that holds the dialog
    Qt::WindowModality modality = Qt::NonModal;
    bool anyMainWindowVisible = false; // whether a main window was on screen already
};

/// Watches, while it lives, for dialogs that become the active modal widget, as they do inside a
/// window's construction. Each one is recorded and handed to `handle`, which must close it; the default
/// presses Enter, as a user who accepts it does.
class ModalWatcher : public QObject {
public:
    using Handler = std::function<void(QWidget *)>;

    explicit ModalWatcher(Handler handler = pressEnter) : handle(std::move(handler)) {
        poll.callOnTimeout(this, [this] { look(); });
        poll.start(20);
    }

    static void pressEnter(QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Return); }

    std::vector<SeenDialog> seen;

private:
    void look() {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == handled || !dialog->isVisible())
            return;
        handled = dialog;
        SeenDialog s;
        s.className = QString::fromLatin1(dialog->metaObject()->className());
        s.title = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            s.text = box->text();
            s.icon = box->icon();
        }
        s.parent = dialog->parentWidget();
        s.modality = dialog->windowModality();
        for (QWidget *top : QApplication::topLevelWidgets())
            s.anyMainWindowVisible =
                s.anyMainWindowVisible || (top->inherits("QMainWindow") && top->isVisible());
        seen.push_back(s);
        handle(dialog);
    }

    Handler handle;
    QTimer poll;
    QPointer<QWidget> handled;
};

/// Takes the desktop's opening of web addresses while it lives, recording each address.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~BrowserStandIn() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    std::vector<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};

/// Clicks the first link of a message box's text the way a user does: where the mouse pointer over
/// the text turns into a pointing hand. Returns whether a link was found.
inline bool clickLink(QMessageBox &box) {
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr)
        return false;
    for (int y = 2; y < label->height(); y += 3) {
        for (int x = 2; x < label->width(); x += 3) {
            QTest::mouseMove(label, QPoint(x, y));
            if (label->cursor().shape() == Qt::PointingHandCursor) {
                QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                return true;
            }
        }
    }
    return false;
}

/// What clicking a prompt's link did.
struct LinkClick {
    bool clicked = false;      // a link was found and clicked
    bool promptStayed = false; // the prompt was still open afterwards
};

/// A ModalWatcher handler for a prompt: saves its picture as `screenshot`, clicks its link, notes in
/// `result` what that did and closes the prompt with Enter.
inline ModalWatcher::Handler clickLinkAndClose(const QString &screenshot, LinkClick &result) {
    return [screenshot, &result](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            box->grab().save(screenshot);
            result.clicked = clickLink(*box);
            result.promptStayed = box->isVisible();
        }
        ModalWatcher::pressEnter(dialog);
    };
}

/// Checks a prompt that came up inside a window's construction and whose link was clicked: a message box
/// with the icon and the rich text of `qtf`, held by `parent`, application-modal, up before any main
/// window, and its link opened at `target` in the desktop's browser while the prompt stayed open.
inline void checkLinkPrompt(const SeenDialog &prompt, QMessageBox::Icon icon, const QString &qtf,
                            const QWidget *parent, const LinkClick &link, const BrowserStandIn &browser,
                            const QUrl &target) {
    QCOMPARE(prompt.className, QStringLiteral("QMessageBox"));
    QCOMPARE(prompt.icon, icon);
    QCOMPARE(prompt.text, QtfConverter::toHtml(qtf));
    QCOMPARE(static_cast<const QWidget *>(prompt.parent), parent);
    QCOMPARE(prompt.modality, Qt::ApplicationModal);
    QVERIFY(!prompt.anyMainWindowVisible);
    QVERIFY(link.clicked);
    QVERIFY(link.promptStayed);
    QCOMPARE(browser.opened, std::vector<QUrl>({target}));
}

} // namespace windowtest
