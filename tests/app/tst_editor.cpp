#include "OpenGLExample.h"
#include "Tirvane2.h"
#include "WindowTestSupport.h"
#include "Windows1252.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// What another program copies, with characters of the code page's upper half and a Windows line end,
// and the bytes it becomes in a description.
const QString copiedText = QStringLiteral(u"F\u00A7(2)\u00A0\u20AC\r\nF=F[+F]\n");
const QByteArray copiedBytes("F\xA7(2)\xA0\x80\nF=F[+F]\n");

// A description whose axiom is one line of megabytes, with turns of the given sign.
QByteArray longLineBytes(int megabytes = 1, char turn = '+') {
    return "axiom=" + (QByteArray("F") + turn).repeated(500000 * megabytes) + "\nsteps=1\n";
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool clipboardHasNoOwner() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr || data->formats().isEmpty();
}

// The longest time that a timer due every 20 ms waited for the event loop while the meter lived.
class GapMeter {
public:
    GapMeter() {
        clock.start();
        timer.callOnTimeout([this] { longest = std::max(longest, clock.restart()); });
        timer.start(20);
    }
    qint64 longestMsecs() const { return std::max(longest, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

void showActive(Tirvane2 &w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.tab1.TextEdit.setFocus();
}

// Ctrl+O, the name typed into the dialog and Enter, as a user does; the window shows the file.
void openThroughTheDialog(Tirvane2 &w, const QString &name) {
    bool typed = false;
    QTimer::singleShot(0, &w, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        windowtest::typeAndEnter(*dialog, name);
        typed = true;
    });
    QTest::keyClick(&w.tab1.TextEdit, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(typed);
    QCOMPARE(w.Filename, name);
    QCOMPARE(w.windowTitle(), name);
    // Without a window manager the name completer's popup outlives the dialog and takes the keys.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.tab1.TextEdit.setFocus();
}

// Ctrl+V in the editor, or Paste from its context menu when the menu offers it (a menu made earlier
// may be given).
void paste(Tirvane2 &w, bool byMenu, QMenu *menu = nullptr) {
    if (!byMenu) {
        QTest::keyClick(&w.tab1.TextEdit, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    std::unique_ptr<QMenu> own(menu ? nullptr : w.tab1.TextEdit.createStandardContextMenu());
    QMenu *shown = menu ? menu : own.get();
    QAction *item = shown->findChild<QAction *>(QStringLiteral("edit-paste"));
    QVERIFY(item);
    if (item->isEnabled())
        item->trigger();
}

} // namespace

class TestEditor : public QObject {
    Q_OBJECT

private slots:
    void init() { workDir = std::make_unique<windowtest::WindowWorkDir>(); }
    void cleanup() {
        QGuiApplication::clipboard()->clear();
        workDir.reset();
    }

    void pasteWithAndWithoutClipboardOwner_data();
    void pasteWithAndWithoutClipboardOwner();
    void longLineKeepsTheWindowAnswering_data();
    void longLineKeepsTheWindowAnswering();
    void normalLinesAreWrapped();

private:
    std::unique_ptr<windowtest::WindowWorkDir> workDir;
};

void TestEditor::pasteWithAndWithoutClipboardOwner_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ctrl+V") << false;
    QTest::newRow("context menu Paste") << true;
}

// Nobody owns the clipboard on a fresh display, nor after the program that copied has quit: a paste
// inserts nothing and the unsaved text stays. While a program owns it, the editor inserts its text as a
// plain editor does.
void TestEditor::pasteWithAndWithoutClipboardOwner() {
    QFETCH(bool, byMenu);
    Tirvane2 w;
    showActive(w);
    QTest::keyClicks(&w.tab1.TextEdit, QStringLiteral("axiom: F"));
    QTest::keyClick(&w.tab1.TextEdit, Qt::Key_Return);
    const QByteArray typed = editorBytes(w.tab1.TextEdit);

    QTRY_VERIFY(clipboardHasNoOwner());
    paste(w, byMenu);
    QCOMPARE(editorBytes(w.tab1.TextEdit), typed);

    QProcess owner;
    owner.start(QStringLiteral(TIRVANE_CLIPBOARD_OWNER_PATH), {copiedText});
    QVERIFY(owner.waitForReadyRead(10000));
    QCOMPARE(owner.readAllStandardOutput(), QByteArray("owner\n"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), copiedText);
    QPlainTextEdit plain;
    plain.paste();
    paste(w, byMenu);
    QCOMPARE(editorBytes(w.tab1.TextEdit), typed + copiedBytes);
    QCOMPARE(editorBytes(plain), copiedBytes);

    // The owner quits while the context menu is open, with Paste still offered.
    std::unique_ptr<QMenu> menu(w.tab1.TextEdit.createStandardContextMenu());
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(10000));
    QCOMPARE(owner.exitCode(), 0);
    QTRY_VERIFY(clipboardHasNoOwner());
    paste(w, byMenu, menu.get());
    QCOMPARE(editorBytes(w.tab1.TextEdit), typed + copiedBytes);
    QVERIFY(w.tab1.TextEdit.document()->isModified());
    QVERIFY(w.isVisible());
}

void TestEditor::longLineKeepsTheWindowAnswering_data() {
    // The file opened before, if any (the same name opens the same file again), and its bytes; then
    // the long line's bytes, opened or pasted.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("beforeBytes");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened");
    const QByteArray megabyte = longLineBytes();
    QTest::newRow("opened through the dialog") << QString() << QByteArray() << megabyte << true;
    QTest::newRow("pasted") << QString() << QByteArray() << megabyte << false;
    QTest::newRow("opened over another long line")
        << QStringLiteral("other.lin") << longLineBytes(1, '-') << megabyte << true;
    QTest::newRow("the same file opened again") << QStringLiteral("long.lin") << megabyte << megabyte << true;
    QTest::newRow("2 MB line opened over a 1 MB line")
        << QStringLiteral("other.lin") << longLineBytes(1, '-') << longLineBytes(2) << true;
}

// A line of megabytes is shown without keeping the window from answering, whatever the editor showed
// before, and its bytes stay as they were: Make and "Save.." take the editor's bytes.
void TestEditor::longLineKeepsTheWindowAnswering() {
    QFETCH(QString, before);
    QFETCH(QByteArray, beforeBytes);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    const QString path = workDir->filePath(QStringLiteral("lsys/long.lin"));
    if (!before.isEmpty())
        writeBytes(workDir->filePath(QStringLiteral("lsys/") + before), beforeBytes);
    if (before != QStringLiteral("long.lin"))
        writeBytes(path, bytes);
    Tirvane2 w;
    showActive(w);
    if (!before.isEmpty()) {
        openThroughTheDialog(w, before);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(editorBytes(w.tab1.TextEdit), beforeBytes);
    }
    if (!opened)
        QGuiApplication::clipboard()->setText(fromWindows1252(bytes));

    // Only a freeze misses the limit for the line's arrival; the time the work takes belongs to a
    // benchmark.
    qint64 arriving = 0;
    {
        GapMeter meter;
        if (opened) {
            openThroughTheDialog(w, QStringLiteral("long.lin"));
            if (QTest::currentTestFailed())
                return;
        } else {
            paste(w, false);
        }
        arriving = meter.longestMsecs();
    }
    // What the user sees once the line is there, kept in the build tree.
    QTest::qWait(100);
    const QRect area = w.frameGeometry();
    const QPixmap shot = w.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(shot.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/long-line-") +
                      QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                      QStringLiteral(".png")));
    qint64 typing = 0;
    {
        GapMeter meter;
        // The editor shows the line; the user goes to its end and types there. The event loop runs
        // between the user's steps, as it does between a user's key presses.
        QTest::qWait(100);
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Home, Qt::ControlModifier},
                                             {Qt::Key_End, Qt::NoModifier},
                                             {Qt::Key_Plus, Qt::NoModifier},
                                             {Qt::Key_Backspace, Qt::NoModifier}}) {
            QTest::keyClick(&w.tab1.TextEdit, key, modifiers);
            QTest::qWait(100);
        }
        typing = meter.longestMsecs();
    }
    qInfo("longest wait of the event loop: %lld ms while the line arrived, %lld ms while typing", arriving,
          typing);
    QVERIFY2(arriving < 15000,
             qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(arriving)));
    // Typing into a wrapped line of megabytes takes tens of seconds a key; a loaded machine takes a few.
    QVERIFY2(typing < 10000, qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(typing)));
    QCOMPARE(editorBytes(w.tab1.TextEdit), bytes);
    QCOMPARE(w.tab1.TextEdit.lineWrapMode(), QPlainTextEdit::NoWrap);

    // Ctrl+M parses the text shown.
    QTest::keyClick(&w.tab1.TextEdit, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(w.parserrunning);
    QTRY_VERIFY_WITH_TIMEOUT(!w.parserrunning && w.makeThreads.idle(), 60000);
    QVERIFY2(w.ParserInfo_Text.toPlainText().startsWith(QStringLiteral("Parser:")),
             qPrintable(w.ParserInfo_Text.toPlainText()));

    if (opened) {
        w.Saveas();
        QCOMPARE(readBytes(path), bytes);
        // A file of short lines opened next wraps at the editor's width again.
        openThroughTheDialog(w, QStringLiteral("bush.lin"));
        QCOMPARE(w.tab1.TextEdit.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
}

// Text of ordinary lines wraps at the editor's width, as before; a long line that goes away gives the
// wrapping back.
void TestEditor::normalLinesAreWrapped() {
    Tirvane2 w;
    showActive(w);
    DocEdit &editor = w.tab1.TextEdit;
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    const QString longest = QStringLiteral("axiom=") + QString(QChar(u'F')).repeated(DocEdit::longLine - 6);
    editor.setPlainText(QStringLiteral("F=F\n") + longest + QStringLiteral("\nF=F"));
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A line that is wider than the editor takes several rows.
    editor.repaint();
    QVERIFY(editor.document()->findBlockByNumber(1).lineCount() > 1);

    editor.moveCursor(QTextCursor::Down);
    editor.moveCursor(QTextCursor::EndOfLine);
    QTest::keyClick(&editor, Qt::Key_Plus);
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::NoWrap);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(editor.toPlainText(), QStringLiteral("F=F\n") + longest + QStringLiteral("\nF=F"));
}

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
