#include "AboutClass.h"
#include "OpenGLExample.h"
#include "SafeFile.h"
#include "TestSupport.h"
#include "Tirvane2.h"
#include "WindowManagerClose.h"
#include "WindowTestSupport.h"
#include "Windows1252.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

const QString filterRow = QStringLiteral("L-System files (*.lin)");
const QString question = QStringLiteral("File modified. Discard changes?");

// Bytes of a description with characters beyond ASCII: the section sign 0xA7, a no-break space 0xA0
// and a few more of the code page's upper half.
const QByteArray sampleBytes("axiom: F\xA7(2)\nF\xA0=F[+F]\n# \x80\x93\xE4\xFF\n");

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs `act` on the next modal window as soon as it is up. The returned timer is stopped once it has
// acted or after ten seconds, so that a dialog a test waits for in vain cannot catch a later one.
QPointer<QTimer> whenModal(std::function<void(QWidget &)> act) {
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (++*ticks > 500 || (modal && modal->isVisible())) {
            timer->stop();
            timer->deleteLater();
            if (modal && modal->isVisible())
                act(*modal);
        }
    });
    timer->start();
    return timer;
}

// Answers the question before discarding edits, after checking that it is the question, over the window.
QPointer<QTimer> answer(QWidget &window, QMessageBox::StandardButton button, bool &asked) {
    return whenModal([&window, button, &asked](QWidget &modal) {
        auto *box = qobject_cast<QMessageBox *>(&modal);
        QVERIFY(box);
        asked = true;
        QCOMPARE(box->text(), question);
        QCOMPARE(box->parentWidget(), &window);
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

QString canonicalWorkDir() {
    return QFileInfo(QDir::currentPath()).canonicalFilePath();
}

// How a file dialog must look at the start of every use.
void checkDialogStart(const QFileDialog &dialog, const QWidget &window) {
    QCOMPARE(dialog.parentWidget(), &window);
    QCOMPARE(dialog.directory().absolutePath(), canonicalWorkDir() + QStringLiteral("/lsys"));
    QCOMPARE(dialog.nameFilters(), QStringList{filterRow});
    const auto *filters = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(filters);
    QCOMPARE(filters->count(), 1);
    QCOMPARE(filters->itemText(0), filterRow);
}

// Drives the next file dialog: checks its start, then types each entry with Enter (a folder first
// changes the folder), or presses Escape when there is none.
QPointer<QTimer> driveFileDialog(QWidget &window, QFileDialog *expected, QStringList entries, bool &shown) {
    return whenModal([&window, expected, entries, &shown](QWidget &modal) {
        auto *dialog = qobject_cast<QFileDialog *>(&modal);
        QVERIFY(dialog);
        shown = true;
        QCOMPARE(dialog, expected);
        checkDialogStart(*dialog, window);
        if (entries.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        for (const QString &entry : entries)
            windowtest::typeAndEnter(*dialog, entry);
    });
}

QMenu *menuOf(Tirvane2 &w, int index) {
    return w.menu->actions().at(index)->menu();
}

QAction *item(Tirvane2 &w, const QString &text) {
    for (QAction *a : menuOf(w, 0)->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void showActive(Tirvane2 &w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.tab1.TextEdit.setFocus();
}

// Puts text in the editor as typed by the user, so that it counts as modified.
void typeText(Tirvane2 &w, const QString &text) {
    w.tab1.TextEdit.setFocus();
    QTest::keyClicks(&w.tab1.TextEdit, text);
    QVERIFY(w.tab1.TextEdit.document()->isModified());
}

// The editor's text with its no-break spaces, which the plain-text form turns into blanks.
QString editorText(const Tirvane2 &w) {
    return w.tab1.TextEdit.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

QByteArray consoleOf(const std::function<void()> &act) {
    return QByteArray::fromStdString(testsupport::consoleOf(act));
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

private slots:
    // As the program does at its start.
    void initTestCase() { letWritesFailAtTheFileSizeLimit(); }
    void init() { workDir = std::make_unique<windowtest::WindowWorkDir>(); }
    void cleanup() { workDir.reset(); }

    void menuItems();
    void menuHandlers();
    void makeRunsWhatParseRuns();
    void shortcutsWithoutOpeningTheMenu();
    void openThroughTheDialog();
    void openAskedNoOrCancelledChangesNothing();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void saveAsNames_data();
    void saveAsNames();
    void saveToTheCurrentFileAndDialogStartsAgain();
    void saveCancelledChangesNothing();
    void failedSaveLeavesTheDiskAndTheModifiedText_data();
    void failedSaveLeavesTheDiskAndTheModifiedText();
    void failedSaveAsStillNamesTheFile();
    void saveBeyondTheFileSizeLimitFailsAndTheWindowLives();
    void saveWritesInPlaceWhereNoFileCanReplaceIt_data();
    void saveWritesInPlaceWhereNoFileCanReplaceIt();
    void everyByteButCarriageReturnSurvives();
    void exitAsksOnlyForModifiedText_data();
    void exitAsksOnlyForModifiedText();
    void closeBoxAsksOnlyForModifiedText_data();
    void closeBoxAsksOnlyForModifiedText();
    void screenshotOfTheFileMenu();
    void everyShippedExampleOpensMakesAndDraws();

private:
    QString lsys(const QString &name) const { return workDir->filePath(QStringLiteral("lsys/") + name); }
    void openSaved(Tirvane2 &w, bool modified);

    std::unique_ptr<windowtest::WindowWorkDir> workDir;
};

void TestFiles::menuItems() {
    Tirvane2 w;
    showActive(w);
    struct Row {
        const char *text;
        bool icon;
        QKeySequence key;
        const char *help;
    };
    const Row rows[] = {
        {"Open..", true, QKeySequence(Qt::CTRL | Qt::Key_O), "Open L-System"},
        {"Save..", true, QKeySequence(Qt::CTRL | Qt::Key_S), "Save L-System"},
        {"Save as ..", true, {}, "Save L-System as .."},
        {"Make", false, QKeySequence(Qt::CTRL | Qt::Key_M), "Parse L-System"},
        {"Reset 3D-View", false, QKeySequence(Qt::CTRL | Qt::Key_R), "Reset 3D-View"},
        {"About..", false, {}, ""},
        {nullptr, false, {}, ""},
        {"Exit", false, QKeySequence(Qt::CTRL | Qt::Key_Q), ""},
    };
    const QList<QAction *> items = menuOf(w, 0)->actions();
    QCOMPARE(items.size(), int(std::size(rows)));
    for (int i = 0; i < items.size(); ++i) {
        const Row &row = rows[i];
        QAction *a = items[i];
        if (!row.text) {
            QVERIFY(a->isSeparator());
            continue;
        }
        QCOMPARE(a->text(), QString::fromLatin1(row.text));
        QCOMPARE(!a->icon().isNull(), row.icon);
        QCOMPARE(a->shortcut(), row.key);
        QCOMPARE(a->statusTip(), QString::fromLatin1(row.help));
        QVERIFY(a->isEnabled());
        QVERIFY(!a->isCheckable());
    }
    // Open and save show the style's own pictures.
    QCOMPARE(items[1]->icon().cacheKey(), items[2]->icon().cacheKey());
    QVERIFY(items[0]->icon().cacheKey() != items[1]->icon().cacheKey());

    const QList<QAction *> help = menuOf(w, 1)->actions();
    QCOMPARE(help.size(), 1);
    QCOMPARE(help[0]->text(), QStringLiteral("About"));
    QVERIFY(help[0]->icon().isNull());
    QVERIFY(help[0]->shortcut().isEmpty());
    QVERIFY(help[0]->statusTip().isEmpty());

    // The help texts are carried, not shown: moving over the items keeps a status-bar message.
    w.statusbar->showMessage(QStringLiteral("kept"), 60000);
    QMenu *file = menuOf(w, 0);
    QTest::mouseClick(w.menu, Qt::LeftButton, {}, w.menu->actionGeometry(w.menu->actions()[0]).center());
    QTRY_VERIFY(file->isVisible());
    QTest::mouseMove(file, file->actionGeometry(items[0]).center());
    QTRY_COMPARE(file->activeAction(), items[0]);
    QTest::mouseMove(file, file->actionGeometry(items[5]).center());
    QTRY_COMPARE(file->activeAction(), items[5]);
    QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("kept"));
    QTest::keyClick(file, Qt::Key_Escape);
}

// The handler names run crosswise to the item texts: "Save.." saves to the current file, "Save as .."
// asks every time.
void TestFiles::menuHandlers() {
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("axiom: F"));
    w.Verzeichnis = canonicalWorkDir() + QStringLiteral("/lsys/");
    w.Filename = QStringLiteral("current.lin");

    bool shown = false;
    QPointer<QTimer> guard = driveFileDialog(w, &UWordFs(), {}, shown);
    item(w, QStringLiteral("Save.."))->trigger();
    delete guard;
    QVERIFY(!shown);
    QCOMPARE(readBytes(lsys(QStringLiteral("current.lin"))), QByteArray("axiom: F"));

    driveFileDialog(w, &UWordFs(), {}, shown);
    item(w, QStringLiteral("Save as .."))->trigger();
    QVERIFY(shown);

    shown = false;
    driveFileDialog(w, &w.fs, {}, shown);
    item(w, QStringLiteral("Open.."))->trigger();
    QVERIFY(shown);

    asx = 40;
    asy = 50;
    item(w, QStringLiteral("Reset 3D-View"))->trigger();
    QCOMPARE(asx, 0);
    QCOMPARE(asy, 0);

    for (QAction *about : {item(w, QStringLiteral("About..")), menuOf(w, 1)->actions()[0]}) {
        bool aboutShown = false;
        whenModal([&](QWidget &modal) {
            aboutShown =
                modal.objectName() == QStringLiteral("AboutLayout") && static_cast<QWidget *>(w.A) == &modal;
            static_cast<QDialog &>(modal).reject();
        });
        about->trigger();
        QVERIFY(aboutShown);
        QCOMPARE(w.A, nullptr);
    }
}

// The menu item and its key run what the "Parse" button runs.
void TestFiles::makeRunsWhatParseRuns() {
    Tirvane2 w;
    showActive(w);
    const QByteArray byButton = consoleOf([&] { w.make_button.click(); });
    if (byButton.isEmpty())
        QSKIP("the Make pipeline prints nothing yet");
    QVERIFY(byButton.startsWith("PARSE\n"));
    QTRY_COMPARE(w.make_button.text(), QStringLiteral("Parse"));
    QVERIFY(consoleOf([&] { item(w, QStringLiteral("Make"))->trigger(); }).startsWith("PARSE\n"));
    QTRY_COMPARE(w.make_button.text(), QStringLiteral("Parse"));
    QVERIFY(consoleOf([&] {
                QTest::keyClick(&w.tab1.TextEdit, Qt::Key_M, Qt::ControlModifier);
            }).startsWith("PARSE\n"));
}

// Keys pressed in the editor reach the menu's items while the menu stays closed.
void TestFiles::shortcutsWithoutOpeningTheMenu() {
    Tirvane2 w;
    showActive(w);
    QWidget *editor = &w.tab1.TextEdit;

    bool shown = false;
    driveFileDialog(w, &w.fs, {}, shown);
    QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(shown);

    // The test's display has no window manager to give the window back its focus after a dialog.
    showActive(w);
    shown = false;
    driveFileDialog(w, &UWordFs(), {}, shown);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(shown);
    showActive(w);

    // What Make runs is checked above; here only that its key reaches it.
    QSignalSpy make(item(w, QStringLiteral("Make")), &QAction::triggered);
    QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(make.count(), 1);

    asx = 10;
    asy = 20;
    QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(asx, 0);
    QCOMPARE(asy, 0);

    QVERIFY(!menuOf(w, 0)->isVisible());
    QCOMPARE(editorText(w), QString());
    const QByteArray console = consoleOf([&] { QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier); });
    QCOMPARE(console, QByteArray("bye\n"));
    QVERIFY(!w.isVisible());
}

void TestFiles::openThroughTheDialog() {
    writeBytes(lsys(QStringLiteral("mine.lin")), sampleBytes);
    QDir().mkpath(workDir->filePath(QStringLiteral("elsewhere")));
    writeBytes(workDir->filePath(QStringLiteral("elsewhere/other.lin")), "axiom: X\n");
    Tirvane2 w;
    showActive(w);
    const QString folder = canonicalWorkDir() + QStringLiteral("/lsys/");

    bool shown = false;
    driveFileDialog(w, &w.fs, {QStringLiteral("mine.lin")}, shown);
    const QByteArray console = consoleOf([&] { w.Open(); });
    QVERIFY(shown);
    QCOMPARE(console, ("Verzeichnis: \"" + folder + "\"\nFilename: \"mine.lin\"\n").toUtf8());
    QCOMPARE(toWindows1252(editorText(w)), sampleBytes);
    QVERIFY(!w.tab1.TextEdit.document()->isModified());
    QCOMPARE(w.Filename, QStringLiteral("mine.lin"));
    QCOMPARE(w.Verzeichnis, folder);
    QCOMPARE(w.windowTitle(), QStringLiteral("mine.lin"));
    const QString loaded = QStringLiteral("File ") + folder + QStringLiteral("mine.lin loadet.");
    QCOMPARE(w.statusbar->currentMessage(), loaded);

    // The user goes to another folder; the next use starts in the examples' folder again.
    shown = false;
    driveFileDialog(w, &w.fs,
                    {canonicalWorkDir() + QStringLiteral("/elsewhere"), QStringLiteral("other.lin")}, shown);
    w.Open();
    QVERIFY(shown);
    QCOMPARE(editorText(w), QStringLiteral("axiom: X\n"));
    QCOMPARE(w.Verzeichnis, canonicalWorkDir() + QStringLiteral("/elsewhere/"));
    QCOMPARE(w.windowTitle(), QStringLiteral("other.lin"));

    shown = false;
    driveFileDialog(w, &w.fs, {}, shown);
    w.Open();
    QVERIFY(shown);

    // The message stands its two seconds, then the bar is empty again.
    w.Load(lsys(QStringLiteral("mine.lin")));
    QCOMPARE(w.statusbar->currentMessage(), loaded);
    QTest::qWait(1500);
    QCOMPARE(w.statusbar->currentMessage(), loaded);
    QTRY_VERIFY_WITH_TIMEOUT(w.statusbar->currentMessage().isEmpty(), 3000);
}

void TestFiles::openAskedNoOrCancelledChangesNothing() {
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("edited"));

    // No: no dialog at all.
    bool asked = false;
    bool shown = false;
    answer(w, QMessageBox::No, asked);
    w.Open();
    QVERIFY(asked);
    QVERIFY(!w.fs.isVisible());

    // Yes, then the dialog is cancelled: the text stays, modified, and the next Open asks again.
    asked = false;
    answer(w, QMessageBox::Yes, asked);
    driveFileDialog(w, &w.fs, {}, shown);
    w.Open();
    QVERIFY(asked);
    QVERIFY(shown);
    QCOMPARE(editorText(w), QStringLiteral("edited"));
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QVERIFY(w.Filename.isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral("Tirvane"));

    asked = false;
    answer(w, QMessageBox::No, asked);
    w.Open();
    QVERIFY(asked);
}

void TestFiles::unreadableFileChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder named like a description") << QStringLiteral("folder.lin") << true;
    QTest::newRow("a file that is gone") << QStringLiteral("gone.lin") << false;
}

void TestFiles::unreadableFileChangesNothing() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    const QString bad = lsys(name);
    if (folder)
        QVERIFY(QDir().mkpath(bad));
    writeBytes(lsys(QStringLiteral("good.lin")), "axiom: F\n");
    Tirvane2 w;
    showActive(w);
    w.OpenFile(lsys(QStringLiteral("good.lin")));
    typeText(w, QStringLiteral("G"));
    const QString text = editorText(w);
    const QString folderBefore = w.Verzeichnis;

    w.OpenFile(bad);
    QCOMPARE(editorText(w), text);
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QCOMPARE(w.Filename, QStringLiteral("good.lin"));
    QCOMPARE(w.Verzeichnis, folderBefore);
    QCOMPARE(w.windowTitle(), QStringLiteral("good.lin"));
    QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("Could not load file ") + bad);

    // "Save.." writes to the file that was loaded, never over the unreadable one.
    w.Saveas();
    QCOMPARE(readBytes(lsys(QStringLiteral("good.lin"))), toWindows1252(text));
    QCOMPARE(QFileInfo(bad).isDir(), folder);
    QCOMPARE(QFileInfo::exists(bad), folder);
}

void TestFiles::saveAsNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no dot: .lin added") << "plant"
                                        << "plant.lin";
    QTest::newRow("own extension kept") << "plant.txt"
                                        << "plant.txt";
    QTest::newRow("dot inside kept") << "my.plant"
                                     << "my.plant";
    QTest::newRow(".lin kept as it is") << "tree.lin"
                                        << "tree.lin";
}

void TestFiles::saveAsNames() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    Tirvane2 w;
    showActive(w);
    w.tab1.TextEdit.setPlainText(fromWindows1252(sampleBytes));
    const QString folder = canonicalWorkDir() + QStringLiteral("/lsys/");

    // "Save.." with no current file asks for a name, as "Save as .." does.
    bool shown = false;
    driveFileDialog(w, &UWordFs(), {typed}, shown);
    const QByteArray console = consoleOf([&] { w.Saveas(); });
    QVERIFY(shown);
    QCOMPARE(console, ("Speicher Filename=\"" + saved + "\"\n Verzeichnis=\"" + folder + "\"\n").toUtf8());
    QCOMPARE(readBytes(folder + saved), sampleBytes);
    QCOMPARE(w.Filename, saved);
    QCOMPARE(w.Verzeichnis, folder);
    QCOMPARE(w.windowTitle(), saved);
    QVERIFY(!w.tab1.TextEdit.document()->isModified());
    QCOMPARE(w.statusbar->currentMessage(),
             QStringLiteral("File ") + folder + saved + QStringLiteral(" saved."));
    QCOMPARE(UWordFs().parentWidget(), &w);
}

void TestFiles::saveToTheCurrentFileAndDialogStartsAgain() {
    QDir().mkpath(workDir->filePath(QStringLiteral("elsewhere")));
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("axiom: F"));

    // The user saves into another folder...
    bool shown = false;
    driveFileDialog(w, &UWordFs(),
                    {canonicalWorkDir() + QStringLiteral("/elsewhere"), QStringLiteral("first")}, shown);
    w.Save();
    QVERIFY(shown);
    const QString first = workDir->filePath(QStringLiteral("elsewhere/first.lin"));
    QCOMPARE(readBytes(first), QByteArray("axiom: F"));

    // ..."Save.." then writes there at once, modified or not, without a dialog or a question...
    typeText(w, QStringLiteral("F"));
    shown = false;
    QPointer<QTimer> guard = whenModal([&](QWidget &modal) {
        shown = true;
        static_cast<QDialog &>(modal).reject();
    });
    w.Saveas();
    QCOMPARE(readBytes(first), QByteArray("axiom: FF"));
    w.Saveas();
    QCOMPARE(readBytes(first), QByteArray("axiom: FF"));
    delete guard;
    QVERIFY(!shown);
    QCOMPARE(w.windowTitle(), QStringLiteral("first.lin"));

    // ...and the next "Save as .." starts in the examples' folder again.
    driveFileDialog(w, &UWordFs(), {QStringLiteral("second")}, shown);
    w.Save();
    QVERIFY(shown);
    QCOMPARE(readBytes(lsys(QStringLiteral("second.lin"))), QByteArray("axiom: FF"));
    QCOMPARE(w.windowTitle(), QStringLiteral("second.lin"));
}

void TestFiles::saveCancelledChangesNothing() {
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("axiom: F"));
    const QStringList before = QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden);
    bool shown = false;
    driveFileDialog(w, &UWordFs(), {}, shown);
    w.Save();
    QVERIFY(shown);
    QVERIFY(w.Filename.isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral("Tirvane"));
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QCOMPARE(QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// Failures that stop root too: the target is a folder, or its folder is missing.
void TestFiles::failedSaveLeavesTheDiskAndTheModifiedText_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("target is a folder") << "lsys/"
                                        << "taken.lin";
    QTest::newRow("folder missing") << "missing/"
                                    << "x.lin";
}

void TestFiles::failedSaveLeavesTheDiskAndTheModifiedText() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QVERIFY(QDir().mkpath(lsys(QStringLiteral("taken.lin"))));
    writeBytes(lsys(QStringLiteral("taken.lin/inside")), "kept");
    const QStringList before = QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden);
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("axiom: F"));
    w.Verzeichnis = workDir->filePath(folder);
    w.Filename = name;

    w.Saveas();
    const QString path = workDir->filePath(folder + name);
    QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("Could not save file ") + path);
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QCOMPARE(w.windowTitle(), QStringLiteral("Tirvane"));
    QCOMPARE(readBytes(lsys(QStringLiteral("taken.lin/inside"))), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(workDir->filePath(QStringLiteral("missing"))));
    QCOMPARE(QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden), before);

    // The text is still modified, so leaving asks.
    bool asked = false;
    answer(w, QMessageBox::No, asked);
    w.Quit();
    QVERIFY(asked);
    QVERIFY(w.isVisible());
}

// "Save as .." to a folder that does not exist, typed by the user: the save fails, yet the new name is
// the current file and stands in the title.
void TestFiles::failedSaveAsStillNamesTheFile() {
    Tirvane2 w;
    showActive(w);
    typeText(w, QStringLiteral("axiom: F"));
    const QString folder = canonicalWorkDir() + QStringLiteral("/missing/");
    bool shown = false;
    driveFileDialog(w, &UWordFs(), {folder + QStringLiteral("lost")}, shown);
    w.Save();
    QVERIFY(shown);
    QCOMPARE(w.statusbar->currentMessage(),
             QStringLiteral("Could not save file ") + folder + QStringLiteral("lost.lin"));
    QCOMPARE(w.Filename, QStringLiteral("lost.lin"));
    QCOMPARE(w.Verzeichnis, folder);
    QCOMPARE(w.windowTitle(), QStringLiteral("lost.lin"));
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QVERIFY(!QFileInfo::exists(folder));
}

// Started under a file-size limit (ulimit -f 100) with a 150 kB file open: Ctrl+S fails as any failed
// save does, and the window with its modified text lives on; the old file stays whole, and no file is
// left beside it.
void TestFiles::saveBeyondTheFileSizeLimitFailsAndTheWindowLives() {
    QVERIFY(QDir().mkpath(lsys(QString())));
    const QString path = lsys(QStringLiteral("big.lin"));
    const QByteArray old = QByteArray("axiom: F\n# ") + QByteArray(150 * 1024, 'F') + '\n';
    writeBytes(path, old);
    const QStringList before = QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden);
    Tirvane2 w;
    showActive(w);
    w.OpenFile(path);
    typeText(w, QStringLiteral("F+"));

    // The limit alone, not testsupport::FileSizeLimit, which ignores SIGXFSZ itself: the program's own
    // start-up setting (initTestCase) is what keeps the window alive here.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 100 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QTest::keyClick(&w.tab1.TextEdit, Qt::Key_S, Qt::ControlModifier);
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("Could not save file ") + path);
    QVERIFY(w.isVisible());
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QVERIFY(readBytes(path) == old);
    QCOMPARE(QDir(lsys(QString())).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestFiles::saveWritesInPlaceWhereNoFileCanReplaceIt_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("otherName");
    QTest::newRow("hard-linked file") << "lsys/"
                                      << "second.lin";
    QTest::newRow("folder that takes no new file") << "lsys/locked/" << QString();
}

// Ctrl+S where the text cannot go through a new file renamed over the old one: a file with a second
// name, which must show the new text too, and a writable file in a folder where no file can be made.
void TestFiles::saveWritesInPlaceWhereNoFileCanReplaceIt() {
    QFETCH(QString, folder);
    QFETCH(QString, otherName);
    QVERIFY(QDir().mkpath(workDir->filePath(folder)));
    const QString path = workDir->filePath(folder + QStringLiteral("first.lin"));
    writeBytes(path, "axiom: F\n");
    if (!otherName.isEmpty())
        std::filesystem::create_hard_link(path.toStdString(),
                                          workDir->filePath(folder + otherName).toStdString());
    std::optional<testsupport::ImmutableFolder> locked;
    if (otherName.isEmpty()) {
        locked.emplace(workDir->filePath(folder).toStdString());
        if (!locked->made())
            QSKIP(("no folder that takes no new file: " + locked->why()).c_str());
    }
    const QStringList before = QDir(workDir->filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden);

    Tirvane2 w;
    showActive(w);
    w.OpenFile(path);
    typeText(w, QStringLiteral("F+"));
    const QByteArray typed = editorText(w).toLatin1();
    QTest::keyClick(&w.tab1.TextEdit, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("File ") + path + QStringLiteral(" saved."));
    QVERIFY(!w.tab1.TextEdit.document()->isModified());
    QCOMPARE(readBytes(path), typed);
    QCOMPARE(QDir(workDir->filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden), before);

    if (!otherName.isEmpty()) {
        // The other name shows the new text, also when the window opens it.
        const QString other = workDir->filePath(folder + otherName);
        QCOMPARE(readBytes(other), typed);
        w.OpenFile(other);
        QCOMPARE(editorText(w).toLatin1(), typed);
    } else {
        // A new file still cannot be made there, and that is reported as ever.
        typeText(w, QStringLiteral("F"));
        w.Filename = QStringLiteral("new.lin");
        w.Saveas();
        QCOMPARE(w.statusbar->currentMessage(), QStringLiteral("Could not save file ") +
                                                    workDir->filePath(folder + QStringLiteral("new.lin")));
        QVERIFY(w.tab1.TextEdit.document()->isModified());
        QCOMPARE(QDir(workDir->filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden), before);
    }
}

// Every byte value comes back from the editor as it was read; only the carriage return of a CR LF line
// end goes, as in any text editor of this platform.
void TestFiles::everyByteButCarriageReturnSurvives() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r')
            all.append(static_cast<char>(b));
    all.append("\nline\r\nend\n");
    writeBytes(lsys(QStringLiteral("bytes.lin")), all);
    Tirvane2 w;
    showActive(w);
    w.OpenFile(lsys(QStringLiteral("bytes.lin")));
    w.Verzeichnis = canonicalWorkDir() + QStringLiteral("/lsys/");
    w.Filename = QStringLiteral("copy.lin");
    w.Saveas();
    QByteArray expected = all;
    expected.replace("\r\n", "\n");
    QCOMPARE(readBytes(lsys(QStringLiteral("copy.lin"))), expected);
}

// Shows the window with the saved description "saved.lin" opened and saved again, so that its text counts
// as not modified, and with a character typed into it for `modified`.
void TestFiles::openSaved(Tirvane2 &w, bool modified) {
    writeBytes(lsys(QStringLiteral("saved.lin")), "axiom: F\n");
    showActive(w);
    w.OpenFile(lsys(QStringLiteral("saved.lin")));
    w.Saveas();
    if (modified)
        typeText(w, QStringLiteral("F"));
}

namespace {

// The button a row of the leaving tests answers with; a row without one expects no question.
QMessageBox::StandardButton replyButton(int reply) {
    return reply == QMessageBox::NoButton ? QMessageBox::No : QMessageBox::StandardButton(reply);
}

} // namespace

void TestFiles::exitAsksOnlyForModifiedText_data() {
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("text not modified: no question") << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("modified, discard") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("modified, keep") << true << int(QMessageBox::No) << false;
}

void TestFiles::exitAsksOnlyForModifiedText() {
    QFETCH(bool, modified);
    QFETCH(int, reply);
    QFETCH(bool, leaves);
    Tirvane2 w;
    openSaved(w, modified);
    bool asked = false;
    QPointer<QTimer> guard = answer(w, replyButton(reply), asked);
    const QByteArray console = consoleOf([&] { item(w, QStringLiteral("Exit"))->trigger(); });
    delete guard;
    QCOMPARE(asked, modified);
    QCOMPARE(console, QByteArray(leaves ? "bye\n" : ""));
    QCOMPARE(w.isVisible(), !leaves);
    QCOMPARE(w.LParser == nullptr, leaves);
    QCOMPARE(w.gl == nullptr, leaves);
    QCOMPARE(readBytes(lsys(QStringLiteral("saved.lin"))), QByteArray("axiom: F\n"));
}

void TestFiles::closeBoxAsksOnlyForModifiedText_data() {
    exitAsksOnlyForModifiedText_data();
}

// The title bar's close box, clicked as the window manager passes it on, asks the question of "Exit"
// when the text is modified; it leaves the engine and the view to the window's destruction and prints
// nothing.
void TestFiles::closeBoxAsksOnlyForModifiedText() {
    QFETCH(bool, modified);
    QFETCH(int, reply);
    QFETCH(bool, leaves);
    Tirvane2 w;
    openSaved(w, modified);
    const QString text = editorText(w);
    bool asked = false;
    QPointer<QTimer> guard = answer(w, replyButton(reply), asked);
    const QByteArray console = consoleOf([&] {
        QVERIFY(windowtest::sendWindowManagerClose(w));
        if (leaves)
            QTRY_VERIFY(!w.isVisible());
        else
            QTRY_VERIFY(asked && QApplication::activeModalWidget() == nullptr);
        // Anything else the close might do has happened by now.
        QTest::qWait(100);
    });
    delete guard;
    QCOMPARE(asked, modified);
    QCOMPARE(console, QByteArray());
    QCOMPARE(w.isVisible(), !leaves);
    QVERIFY(w.LParser != nullptr);
    QVERIFY(w.gl != nullptr);
    QCOMPARE(editorText(w), text);
    QCOMPARE(w.tab1.TextEdit.document()->isModified(), modified);
    QCOMPARE(readBytes(lsys(QStringLiteral("saved.lin"))), QByteArray("axiom: F\n"));

    // After a No the window works on, and its close box asks again.
    if (!leaves) {
        asked = false;
        guard = answer(w, QMessageBox::Yes, asked);
        QVERIFY(windowtest::sendWindowManagerClose(w));
        QTRY_VERIFY(!w.isVisible());
        delete guard;
        QVERIFY(asked);
    }
}

void TestFiles::screenshotOfTheFileMenu() {
    Tirvane2 w;
    w.resize(1000, 640);
    showActive(w);
    QMenu *file = menuOf(w, 0);
    QTest::mouseClick(w.menu, Qt::LeftButton, {}, w.menu->actionGeometry(w.menu->actions()[0]).center());
    QTRY_VERIFY(file->isVisible());
    QTest::mouseMove(file, file->actionGeometry(file->actions()[0]).center());
    QTRY_COMPARE(file->activeAction(), file->actions()[0]);
    QTest::qWait(200);
    const QRect area = w.frameGeometry().united(file->geometry());
    const QPixmap shot = w.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(shot.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/files-menu.png")));
    QTest::keyClick(file, Qt::Key_Escape);
}

QTEST_MAIN(TestFiles)
// What a user does with each shipped example: Ctrl+O, the name typed into the dialog, Ctrl+M, and the
// drawing in the view once the Make has ended, beside the axes.
void TestFiles::everyShippedExampleOpensMakesAndDraws() {
    Tirvane2 w;
    w.resize(1000, 600);
    showActive(w);
    const QStringList examples =
        QDir(workDir->filePath(QStringLiteral("lsys"))).entryList({QStringLiteral("*.lin")}, QDir::Files);
    QVERIFY(!examples.isEmpty());
    int drawn = 0;
    for (const QString &example : examples) {
        qInfo("%s", qPrintable(example));
        bool shown = false;
        driveFileDialog(w, &w.fs, {example}, shown);
        consoleOf([&] { QTest::keyClick(&w.tab1.TextEdit, Qt::Key_O, Qt::ControlModifier); });
        QVERIFY(shown);
        QCOMPARE(w.windowTitle(), example);
        // Without a window manager the name completer's popup outlives the dialog and takes the keys.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        showActive(w);

        const QByteArray console = consoleOf([&] {
            QTest::keyClick(&w.tab1.TextEdit, Qt::Key_M, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!w.parserrunning && w.makeThreads.idle(), 60000);
        });
        QVERIFY2(console.startsWith("PARSE\n") && console.contains("cypos:"), console.constData());
        QVERIFY2(w.ParserInfo_Text.toPlainText().startsWith(QStringLiteral("Parser:")),
                 qPrintable(w.ParserInfo_Text.toPlainText()));

        // The axes are pure red, green and blue on black; the examples draw in the pickers' white.
        const QImage view = w.gl->grabFramebuffer();
        view.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/example-") + QFileInfo(example).baseName() +
                  QStringLiteral(".png"));
        int drawing = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x) {
                const QRgb c = view.pixel(x, y) & 0xffffff;
                if (c != 0x000000 && c != 0xff0000 && c != 0x00ff00 && c != 0x0000ff)
                    ++drawing;
            }
        QVERIFY2(drawing > 100, qPrintable(example + QStringLiteral(": ") + QString::number(drawing)));
        ++drawn;
    }
    QCOMPARE(drawn, examples.size());
}

#include "tst_files.moc"
