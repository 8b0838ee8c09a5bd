#include "ColorPusher.h"
#include "LParserClass.h"
#include "OpenGLExample.h"
#include "Tirvane2.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QStringList optionLabels(const Switch &s) {
    QStringList labels;
    for (const QRadioButton *b : s.findChildren<QRadioButton *>())
        labels << b->text();
    return labels;
}

QRadioButton *option(Switch &s, const QString &label) {
    for (QRadioButton *b : s.findChildren<QRadioButton *>())
        if (b->text() == label)
            return b;
    return nullptr;
}

QList<QWidget *> childWidgets(const QWidget &parent) {
    QList<QWidget *> widgets;
    for (QObject *child : parent.children())
        if (child->isWidgetType())
            widgets << static_cast<QWidget *>(child);
    return widgets;
}

// The view's place on the right: 452 pixels from the left, 4 from the other edges of the layout area.
QRect viewPlace(const Tirvane2 &w) {
    const QSize area = w.centralWidget()->size();
    return {452, 4, area.width() - 456, area.height() - 8};
}

// The colour rows in pixels, whatever the layout zoom: label, then its picker on top of it.
void checkColourRows(Tirvane2 &w) {
    const QList<QWidget *> rows = childWidgets(w.tab2);
    QCOMPARE(rows.size(), 20);
    for (int i = 0; i < 10; ++i) {
        auto *label = qobject_cast<QLabel *>(rows[2 * i]);
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Color"));
        QCOMPARE(label->geometry(), QRect(10, 25 * i + 10, 40, 20));
        QCOMPARE(rows[2 * i + 1], w.h[i]);
        QCOMPARE(w.h[i]->geometry(), QRect(40, 25 * i + 10, 30, 20));
        QCOMPARE(w.h[i]->value(), QColor(255, 255, 255));
    }
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init() {
        windowtest::setFontPixels(12);
        asx = asy = 0;
        workDir = std::make_unique<windowtest::WindowWorkDir>();
    }
    void cleanup() {
        workDir.reset();
        windowtest::setFontPixels(12);
    }

    void startState();
    void pixelPlacesKeepTheirSizeWithLargerFont();
    void outputSwitch_data();
    void outputSwitch();
    void viewComesBackWithItsRotation();
    void colourPickerChoosesByDialog();
    void destructionReleasesEverythingOnce();
    void commonDesktopFonts_data();
    void commonDesktopFonts();

private:
    std::unique_ptr<windowtest::WindowWorkDir> workDir;
};

void TestMainWindow::startState() {
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("Tirvane"));
    QCOMPARE(optionLabels(w.Output_Switch), QStringList({"Text", "OpenGL", "None"}));
    QCOMPARE(optionLabels(w.PovOutput_Switch), QStringList({"Render", "Pov-Edit", "Pov-File"}));
    QCOMPARE(w.Output_Switch.value(), 1);
    QCOMPARE(w.PovOutput_Switch.value(), 0);

    QCOMPARE(w.MainTab.count(), 2);
    QCOMPARE(w.MainTab.tabText(0), QStringLiteral("L-System"));
    QCOMPARE(w.MainTab.tabText(1), QStringLiteral("Colors"));
    QCOMPARE(w.MainTab.currentWidget(), &w.tab1);
    QVERIFY(w.tab1.TextEdit.isVisible());
    // The page fills the tab control's page area, below the tab bar.
    QVERIFY(w.tab1.height() < w.MainTab.height());
    QVERIFY(w.tab1.height() > w.MainTab.height() - 60);
    checkColourRows(w);

    // The right part shows the 3D view, the window's last child; the text output is out of the window.
    QCOMPARE(w.TextOutput.parentWidget(), nullptr);
    QVERIFY(!w.TextOutput.isVisible());
    QVERIFY(w.gl);
    QCOMPARE(w.gl->parentWidget(), w.centralWidget());
    QCOMPARE(childWidgets(*w.centralWidget()).last(), w.gl);
    QVERIFY(w.gl->isVisible());
    QCOMPARE(w.gl->geometry(), viewPlace(w));
    QCOMPARE(w.gl->LParser, w.LParser);
    QVERIFY(w.LParser);

    QCOMPARE(w.menuBar(), w.menu);
    QCOMPARE(w.statusBar(), w.statusbar);
    QStringList menus;
    for (QAction *a : w.menu->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({"File", "Help"}));

    QCOMPARE(w.A, nullptr);
    QCOMPARE(w.parserrunning, false);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(w.PovrayPfad)), QByteArray("/usr")); // POVRAY_HOME
    QVERIFY(w.Filename.isEmpty());
    QCOMPARE(w.make_button.text(), QStringLiteral("Parse"));
    // The view's background is black in a picture of the whole window too.
    const QImage shot = w.grab().toImage();
    QVERIFY(shot.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/mainwindow-start.png")));
    const QPoint inView = w.gl->mapTo(&w, QPoint(20, w.gl->height() - 20));
    QCOMPARE(shot.pixel(inView * shot.devicePixelRatio()) & 0xffffffu, 0u);

    // The view follows the window's size.
    w.resize(1100, 700);
    QTRY_COMPARE(w.gl->geometry(), viewPlace(w));
}

void TestMainWindow::pixelPlacesKeepTheirSizeWithLargerFont() {
    windowtest::setFontPixels(24);
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The layout's controls grow with the zoom of 2, the view and the colour rows keep their pixels.
    QCOMPARE(w.MainTab.geometry().left(), 8);
    QCOMPARE(w.MainTab.geometry().width(), 880);
    QCOMPARE(w.gl->geometry(), viewPlace(w));
    checkColourRows(w);
}

void TestMainWindow::outputSwitch_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("textShown");
    QTest::addColumn<bool>("viewShown");
    QTest::newRow("Text") << "Text" << true << false;
    QTest::newRow("OpenGL") << "OpenGL" << false << true;
    QTest::newRow("None") << "None" << false << false;
}

void TestMainWindow::outputSwitch() {
    QFETCH(QString, choice);
    QFETCH(bool, textShown);
    QFETCH(bool, viewShown);
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // From each other choice, so that every change of the output is seen.
    for (const QString &from : {QStringLiteral("Text"), QStringLiteral("OpenGL"), QStringLiteral("None")}) {
        if (from == choice)
            continue;
        QTest::mouseClick(option(w.Output_Switch, from), Qt::LeftButton);
        QTest::mouseClick(option(w.Output_Switch, choice), Qt::LeftButton);
        QCOMPARE(w.TextOutput.isVisible(), textShown);
        QCOMPARE(w.TextOutput.parentWidget() != nullptr, textShown);
        if (textShown) {
            QCOMPARE(w.TextOutput.parentWidget(), w.centralWidget());
            QCOMPARE(childWidgets(*w.centralWidget()).last(), &w.TextOutput);
            const QSize area = w.centralWidget()->size();
            QCOMPARE(w.TextOutput.geometry(), QRect(448, 4, area.width() - 452, area.height() - 8));
        }
        // The view stays a child of the window, parked in one pixel while it is not shown.
        QCOMPARE(w.gl->parentWidget(), w.centralWidget());
        QCOMPARE(w.gl->isVisible(), viewShown);
        QCOMPARE(w.gl->geometry(), viewShown ? viewPlace(w) : QRect(1, 1, 1, 1));
    }
}

void TestMainWindow::viewComesBackWithItsRotation() {
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.gl->grabFramebuffer();
    asx = -15;
    w.gl->grabFramebuffer();
    QCOMPARE(w.gl->tim, -195.0);

    // "Reset 3D-View" while the view is not shown: the view keeps the angles of its last paint.
    QTest::mouseClick(option(w.Output_Switch, QStringLiteral("None")), Qt::LeftButton);
    w.AnsichtReset();
    QCOMPARE(asx, 0);
    QTest::qWait(50);
    QCOMPARE(w.gl->tim, -195.0);

    asx = -30;
    QTest::mouseClick(option(w.Output_Switch, QStringLiteral("OpenGL")), Qt::LeftButton);
    QVERIFY(w.gl->isVisible());
    QCOMPARE(w.gl->geometry(), viewPlace(w));
    QTRY_COMPARE(w.gl->tim, -390.0);
}

void TestMainWindow::colourPickerChoosesByDialog() {
    Tirvane2 w;
    w.MainTab.setCurrentIndex(1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/mainwindow-colors.png")));
    ColorPusher &picker = *w.h[3];

    // Cancelled, the dialog changes nothing; accepted, its colour becomes the picker's.
    for (const bool accept : {false, true}) {
        bool seen = false;
        QTimer::singleShot(100, [&] {
            auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = dialog->currentColor() == QColor(255, 255, 255);
            dialog->setCurrentColor(QColor(10, 20, 30));
            accept ? dialog->accept() : dialog->reject();
        });
        QTest::mouseClick(&picker, Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(picker.value(), accept ? QColor(10, 20, 30) : QColor(255, 255, 255));
    }
    QCOMPARE(w.h[2]->value(), QColor(255, 255, 255));
}

void TestMainWindow::destructionReleasesEverythingOnce() {
    auto w = std::make_unique<Tirvane2>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QPointer<OpenGLExample> view = w->gl;
    QList<QPointer<QWidget>> rows;
    for (QWidget *row : childWidgets(w->tab2))
        rows << row;
    QCOMPARE(rows.size(), 20);

    // Shown with the text output inside and then out again, so that both states are torn down.
    QTest::mouseClick(option(w->Output_Switch, QStringLiteral("Text")), Qt::LeftButton);
    w.reset();
    QVERIFY(view.isNull());
    for (const QPointer<QWidget> &row : rows)
        QVERIFY(row.isNull());

    auto out = std::make_unique<Tirvane2>();
    out->show();
    QVERIFY(QTest::qWaitForWindowExposed(out.get()));
    out.reset(); // the text output is out of the window here
}

void TestMainWindow::commonDesktopFonts_data() {
    QTest::addColumn<int>("points");
    QTest::newRow("9 pt") << 9;
    QTest::newRow("10 pt") << 10;
    QTest::newRow("11 pt") << 11;
}

// Desktop fonts of 9 to 11 points: every control of the layout lies whole inside the window and every
// label fits its control; the view, placed in pixels, must leave the layout's left column uncovered.
void TestMainWindow::commonDesktopFonts() {
    QFETCH(int, points);
    windowtest::setFontPoints(points);
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/mainwindow-%1pt.png").arg(points)));

    const QRect area = w.centralWidget()->rect();
    int rightmost = 0;
    for (QWidget *c : childWidgets(*w.centralWidget())) {
        if (c == w.gl)
            continue;
        QVERIFY2(area.contains(c->geometry()), qPrintable(c->objectName()));
        rightmost = std::max(rightmost, c->geometry().right());
    }
    QList<QAbstractButton *> labelled;
    for (QAbstractButton *b : w.centralWidget()->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty())
            labelled << b;
    QCOMPARE(labelled.size(), 8); // "Parse", "Povray" and the six switch options
    for (QAbstractButton *b : labelled) {
        // A radio button's label follows its indicator and the spacing after it.
        const int lead = qobject_cast<QRadioButton *>(b)
                             ? b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
                                   b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b)
                             : 4;
        QVERIFY2(b->width() >= lead + b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        QVERIFY2(b->height() >= b->fontMetrics().ascent() + b->fontMetrics().descent(),
                 qPrintable(b->text()));
    }

    // The layout's widths follow the font, the view's left edge does not: from 10 points on the view
    // covers the right border of the tab control and of the parser information.
    if (points > 9)
        QEXPECT_FAIL("", "the view's place is in pixels while the layout's column grows with the font",
                     Continue);
    QVERIFY(rightmost < w.gl->geometry().left());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
