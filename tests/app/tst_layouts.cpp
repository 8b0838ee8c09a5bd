/*
 * Qt Test checks for the main, about, edit and colour-picture layouts and for the Switch control.
 * A fixed table gives each main-layout control's expected rectangle at the design size and after a
 * resize. checkControls uses that table to look up every direct child by object name and compare
 * its class, geometry (scaled by a zoom factor), visibility and child order. init and cleanup set
 * a 12-pixel font, so each test starts at zoom 1; zoomScalesEveryNumber shows 18 pixels gives 1.5
 * and 24 gives 2. Tests that resize or click first wait for the window to be exposed and read
 * later geometry with QTRY, because it settles asynchronously.
 */
#include "Tirvane2Layout.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace {

// One expected control, as its object name, run-time class name and two rectangles. Controls
// anchored to the bottom move down by 156 after the resize, TextOutput grows by 136 x 156, and
// MainTab grows in height only.
struct ControlRow {
    const char *member;
    const char *className;
    QRect design;  // at 864 x 444
    QRect resized; // at 1000 x 600
};

// The main layout's controls in layout order, where the forms put them at the design size and after
// the window has grown by 136 x 156.
const ControlRow mainRows[] = {
    {"PovOutput_Switch", "Switch", {92, 384, 68, 48}, {92, 540, 68, 48}},
    {"Output_Switch", "Switch", {12, 384, 68, 48}, {12, 540, 68, 48}},
    {"Listbox", "QGroupBox", {4, 352, 248, 88}, {4, 508, 248, 88}},
    {"writepovrayfile_button", "QPushButton", {92, 360, 68, 19}, {92, 516, 68, 19}},
    {"make_button", "QPushButton", {12, 360, 68, 19}, {12, 516, 68, 19}},
    {"TextOutput", "DocEdit", {448, 4, 412, 436}, {448, 4, 548, 592}},
    {"ParserInfo_Text", "DocEdit", {256, 352, 188, 88}, {256, 508, 188, 88}},
    {"ElementList", "QComboBox", {164, 412, 80, 19}, {164, 568, 80, 19}},
    {"SceneList", "QComboBox", {164, 384, 80, 19}, {164, 540, 80, 19}},
    {"MainTab", "QTabWidget", {4, 4, 440, 344}, {4, 4, 440, 500}},
};

// Collects every direct QObject child in children() order, so comparing the list checks both which
// children exist and their creation order; non-widget children would appear too.
QStringList childNames(const QWidget &parent) {
    QStringList names;
    for (const QObject *child : parent.children())
        names << child->objectName();
    return names;
}

// Searches direct children only, so a control that has been reparented elsewhere yields null and
// the caller's QVERIFY2 reports the member name.
QWidget *control(QWidget &parent, const char *member) {
    return parent.findChild<QWidget *>(QString::fromLatin1(member), Qt::FindDirectChildrenOnly);
}

// Multiplies every edge by the zoom factor, e.g. {92, 384, 68, 48} at factor 2 becomes {184, 768,
// 136, 96}.
QRect times(QRect r, int factor) {
    return {r.x() * factor, r.y() * factor, r.width() * factor, r.height() * factor};
}

// Every control of a layout object where the layout puts it, in layout order.
void checkControls(QWidget &host, int factor, bool resized) {
    QStringList expectedOrder;
    for (const ControlRow &row : mainRows) {
        expectedOrder << QString::fromLatin1(row.member);
        QWidget *ctrl = control(host, row.member);
        QVERIFY2(ctrl, row.member);
        QCOMPARE(ctrl->metaObject()->className(), row.className);
        // The table holds zoom-1 rectangles; factor scales them to the zoom under test.
        QCOMPARE(ctrl->geometry(), times(resized ? row.resized : row.design, factor));
        // isVisibleTo holds before the host is shown, as long as the control was not hidden
        // explicitly.
        QVERIFY2(ctrl->isVisibleTo(&host), row.member);
    }
    // Equality demands exactly these ten children in table order, so any extra child also fails.
    QCOMPARE(childNames(host), expectedOrder);
}

} // namespace

class TestLayouts : public QObject {
    Q_OBJECT

private slots:
    void init() { windowtest::setFontPixels(12); }
    void cleanup() { windowtest::setFontPixels(12); }

    void mainLayoutAtDesignSizeAndAfterResize();
    void mainLayoutInMainWindowKeepsClearOfBars();
    void mainLayoutLabelsAndProperties();
    void removedControlComesBackToItsPlace();
    void aboutLayout();
    void editLayoutGrowsInHeightOnly();
    void colorPicLayoutHasNoChildren();
    void parserInfoNeverTakesFocus();
    void zoomScalesEveryNumber();
    void switchValuesAndAction();
    void frameDoesNotSwallowClicks();
};

void TestLayouts::mainLayoutAtDesignSizeAndAfterResize() {
    WithTirvane2Layout<QWidget> window;
    // Built with an empty title; the layout sets the object name and the design size as both size
    // and minimum size.
    CtrlLayout(window, QString());
    QCOMPARE(window.objectName(), QStringLiteral("Tirvane2Layout"));
    QCOMPARE(window.size(), QSize(864, 444));
    QCOMPARE(window.minimumSize(), QSize(864, 444));
    QCOMPARE(WithTirvane2Layout<QWidget>::GetLayoutSize(), QSize(864, 444));
    checkControls(window, 1, false);

    window.show();
    // The resize must reach a mapped window; QTRY waits until the window system reports the new
    // size.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(1000, 600);
    QTRY_COMPARE(window.size(), QSize(1000, 600));
    checkControls(window, 1, true);
}

void TestLayouts::mainLayoutInMainWindowKeepsClearOfBars() {
    WithTirvane2Layout<QMainWindow> window;
    CtrlLayout(window, QString());
    window.setStatusBar(new QStatusBar);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The controls live in the area between the bars, which has the layout's size.
    QWidget *host = window.centralWidget();
    QVERIFY(host);
    // The central widget gets exactly the layout size, so the main window grows by the bars around
    // it.
    QTRY_COMPARE(host->size(), QSize(864, 444));
    checkControls(*host, 1, false);
    const QRect info = window.ParserInfo_Text.geometry().translated(host->pos());
    // ParserInfo_Text ends at 352 + 88 = 440 exclusive (bottom() is 439, hence + 1). Adding the
    // 4-pixel margin gives 444, the status bar's top.
    QCOMPARE(info.bottom() + 1 + 4, window.statusBar()->geometry().top());
    QVERIFY(window.MainTab.geometry().translated(host->pos()).top() >= window.menuBar()->geometry().bottom());
}

void TestLayouts::mainLayoutLabelsAndProperties() {
    WithTirvane2Layout<QWidget> window;
    CtrlLayout(window);
    QCOMPARE(window.make_button.text(), QStringLiteral("Parse"));
    QCOMPARE(window.writepovrayfile_button.text(), QStringLiteral("Povray"));
    QCOMPARE(window.Listbox.title(), QString());
    QVERIFY(window.ParserInfo_Text.isReadOnly());
    QCOMPARE(window.ParserInfo_Text.focusPolicy(), Qt::NoFocus);
    QVERIFY(!window.TextOutput.isReadOnly());
    QVERIFY(window.TextOutput.focusPolicy() != Qt::NoFocus);
    QCOMPARE(window.MainTab.count(), 0);
    QCOMPARE(window.Output_Switch.value(), Switch::NoValue);
}

void TestLayouts::removedControlComesBackToItsPlace() {
    WithTirvane2Layout<QWidget> window;
    CtrlLayout(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Out of the window while it resizes, so TextOutput has no chance to follow the resize itself.
    window.TextOutput.setParent(nullptr);
    window.resize(1000, 600);
    QTRY_COMPARE(window.size(), QSize(1000, 600));
    QVERIFY(!childNames(window).contains(QStringLiteral("TextOutput")));

    // Given back to the window in any way, it takes the place its forms give at the new size.
    window.TextOutput.setParent(&window);
    // Expected value is the table's resized row, recomputed from the current window size on
    // reparenting.
    QCOMPARE(window.TextOutput.geometry(), QRect(448, 4, 548, 592));
    window.TextOutput.setParent(nullptr);

    // addPlaced appends the control as the last child and shows it.
    addPlaced(window, window.TextOutput);
    QCOMPARE(childNames(window).last(), QStringLiteral("TextOutput"));
    QCOMPARE(window.TextOutput.geometry(), QRect(448, 4, 548, 592));
    QVERIFY(window.TextOutput.isVisible());

    // A control given pixel forms follows the window too, without the zoom.
    QWidget view;
    // Left at 452 and right margin 4 give width 1000 - 456 = 544; top and bottom margins of 4 give
    // height 600 - 8 = 592.
    setPlacement(view, HSizePos(452, 4), VSizePos(4, 4));
    addPlaced(window, view);
    QCOMPARE(view.geometry(), QRect(452, 4, 544, 592));
}

void TestLayouts::aboutLayout() {
    WithAboutLayout<QDialog> dialog;
    CtrlLayout(dialog, QString());
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutLayout"));
    QCOMPARE(dialog.size(), QSize(676, 328));
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(childNames(dialog), (QStringList{QStringLiteral("AboutText"), QStringLiteral("OK_Button")}));
    // The text reaches below the dialog; the button, added later, lies on top of it.
    QCOMPARE(dialog.AboutText.geometry(), QRect(0, 0, 676, 340));
    QCOMPARE(dialog.OK_Button.geometry(), QRect(464, 300, 68, 24));
    QCOMPARE(dialog.OK_Button.text(), QStringLiteral("OK"));
}

void TestLayouts::editLayoutGrowsInHeightOnly() {
    WithEditLayout<QWidget> page;
    CtrlLayout(page);
    QCOMPARE(page.objectName(), QStringLiteral("EditLayout"));
    QCOMPARE(page.size(), QSize(436, 360));
    // Width stays 428 at any window size; only the height follows, as the check after the resize
    // to 700 x 500 shows.
    QCOMPARE(page.TextEdit.geometry(), QRect(0, 0, 428, 360));
    QVERIFY(!page.TextEdit.isReadOnly());

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.resize(700, 500);
    QTRY_COMPARE(page.TextEdit.geometry(), QRect(0, 0, 428, 500));
}

void TestLayouts::colorPicLayoutHasNoChildren() {
    WithColorPicLayout<QWidget> page;
    CtrlLayout(page);
    QCOMPARE(page.objectName(), QStringLiteral("ColorPicLayout"));
    // Beyond having no children, the page's size equals its minimum size.
    QVERIFY(page.children().isEmpty());
    QCOMPARE(page.size(), QSize(416, 436));
    QCOMPARE(page.minimumSize(), QSize(416, 436));
}

void TestLayouts::parserInfoNeverTakesFocus() {
    WithTirvane2Layout<QWidget> window;
    CtrlLayout(window);
    window.ParserInfo_Text.setPlainText(QStringLiteral("info"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A click into the information view leaves the focus where it was and typing changes nothing.
    window.make_button.setFocus();
    QTRY_VERIFY(window.make_button.hasFocus());
    // ParserInfo_Text is a direct child, so its geometry is already in window coordinates for the
    // click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.ParserInfo_Text.geometry().center());
    // Types into whatever holds focus after the click, which must not be the information view.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
    QVERIFY(!window.ParserInfo_Text.hasFocus());
    QCOMPARE(window.ParserInfo_Text.toPlainText(), QStringLiteral("info"));

    // The Tab key walks past it. It lies between the text output, where Tab is typed as a character,
    // and the element list in the focus chain, so it could only be reached backwards from the list.
    window.ElementList.setFocus();
    QTRY_VERIFY(window.ElementList.hasFocus());
    // Backwards from the element list, focus must skip the information view and land on
    // TextOutput.
    QTest::keyClick(&window.ElementList, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), &window.TextOutput);
    window.ElementList.setFocus();
    bool reachedOutput = false;
    // At most 20 presses, so a focus chain that never returns to TextOutput fails instead of
    // looping forever.
    for (int i = 0; i < 20 && !reachedOutput; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf also rejects inner children of the view, such as a viewport.
        QVERIFY(focus != &window.ParserInfo_Text && !window.ParserInfo_Text.isAncestorOf(focus));
        reachedOutput = focus == &window.TextOutput;
    }
    QVERIFY(reachedOutput);

    window.make_button.setFocus();
    // Unlike the information view, TextOutput accepts focus from a click and takes typed text.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.TextOutput.geometry().center());
    QTRY_VERIFY(window.TextOutput.hasFocus());
    QTest::keyClicks(&window.TextOutput, QStringLiteral("F"));
    QCOMPARE(window.TextOutput.toPlainText(), QStringLiteral("F"));
}

void TestLayouts::zoomScalesEveryNumber() {
    windowtest::setFontPixels(18);
    QCOMPARE(layoutZoom(), 1.5);
    // 864 x 444 and 436 x 360 each times 1.5.
    QCOMPARE(WithTirvane2Layout<QWidget>::GetLayoutSize(), QSize(1296, 666));
    QCOMPARE(WithEditLayout<QWidget>::GetLayoutSize(), QSize(654, 540));

    // At zoom 2 every edge of every control lies at twice its place.
    windowtest::setFontPixels(24);
    WithTirvane2Layout<QWidget> window;
    CtrlLayout(window);
    // 864 x 444 doubled.
    QCOMPARE(window.size(), QSize(1728, 888));
    checkControls(window, 2, false);

    WithAboutLayout<QDialog> dialog;
    CtrlLayout(dialog);
    // About's OK button {464, 300, 68, 24} doubled.
    QCOMPARE(dialog.OK_Button.geometry(), QRect(928, 600, 136, 48));

    // Pixel forms do not scale.
    QWidget view;
    setPlacement(view, HSizePos(452, 4), VSizePos(4, 4));
    addPlaced(window, view);
    // Margins stay 452/4/4/4 pixels: width 1728 - 456 = 1272, height 888 - 8 = 880.
    QCOMPARE(view.geometry(), QRect(452, 4, 1728 - 456, 880));
}

void TestLayouts::switchValuesAndAction() {
    Switch output;
    // Add returns the switch itself, so options chain; each adds one radio button in order.
    output.Add(0, QStringLiteral("Text")).Add(1, QStringLiteral("OpenGL")).Add(2, QStringLiteral("None"));
    output.resize(68, 48);
    output.show();
    QVERIFY(QTest::qWaitForWindowExposed(&output));
    QSignalSpy actions(&output, &Switch::action);

    output.setValue(1);
    QCOMPARE(output.value(), 1);
    // Setting the value from code emits no action; only a click below does.
    QCOMPARE(actions.count(), 0);

    const auto options = output.findChildren<QRadioButton *>();
    QCOMPARE(options.size(), 3);
    QCOMPARE(options[0]->text(), QStringLiteral("Text"));
    // 48 pixels of height split over three options gives rows 16 high, the third starting at 32.
    QCOMPARE(options[2]->geometry(), QRect(0, 32, 68, 16));
    QVERIFY(options[1]->isChecked());

    QTest::mouseClick(options[2], Qt::LeftButton);
    QCOMPARE(output.value(), 2);
    QCOMPARE(actions.count(), 1);

    // A value no option has clears the choice.
    output.setValue(7);
    QCOMPARE(output.value(), Switch::NoValue);
    for (QRadioButton *option : options)
        QVERIFY(!option->isChecked());
    QCOMPARE(actions.count(), 1);
}

void TestLayouts::frameDoesNotSwallowClicks() {
    WithTirvane2Layout<QWidget> window;
    CtrlLayout(window);
    window.Output_Switch.Add(0, QStringLiteral("Text")).Add(1, QStringLiteral("OpenGL"));
    window.Output_Switch.setValue(1);
    QSignalSpy actions(&window.Output_Switch, &Switch::action);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The frame Listbox lies above the switch; a click on the first option must still choose it.
    const QPoint firstOption = window.Output_Switch.geometry().topLeft() + QPoint(8, 12);
    QCOMPARE(window.childAt(firstOption), window.Output_Switch.findChildren<QRadioButton *>().first());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, firstOption);
    QTRY_COMPARE(window.Output_Switch.value(), 0);
    QCOMPARE(actions.count(), 1);
}

// Creates the application object the widgets need and runs every private slot in declaration
// order.
QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
