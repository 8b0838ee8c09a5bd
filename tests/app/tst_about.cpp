/*
 * Tests the About dialog: its title, size and text, how it copes with a missing or broken
 * back.png, how the picture sits on its fixed surface, the title the window system reads, and how
 * a modal run ends and frees the dialog. Every test makes its own WorkingDir first, because the
 * dialog reads back.png from the current directory; copyPicture puts the source tree's picture
 * there when a test needs a real one. MessageCatcher and the two CaptureFd objects together show
 * that a broken picture prints nothing. The font is fixed at 12 pixels before any dialog exists,
 * since the layout's size follows it.
 */
#include "AboutClass.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// An empty working directory for the test's lifetime; the dialog reads "back.png" from there.
class WorkingDir {
public:
    // Only the directory is changed here; previous holds the old one so that the destructor can go
    // back to it.
    WorkingDir() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    // The body runs before the members are destroyed, so the process has left the temporary
    // directory before dir removes it.
    ~WorkingDir() { QDir::setCurrent(previous); }
    WorkingDir(const WorkingDir &) = delete;
    WorkingDir &operator=(const WorkingDir &) = delete;

    void copyPicture() const {
        // QFile::copy does not overwrite, so a second call finds back.png there and does nothing;
        // the result is not checked.
        QFile::copy(QStringLiteral(TIRVANE_SOURCE_DIR "/back.png"), dir.filePath(QStringLiteral("back.png")));
    }

private:
    QTemporaryDir dir;
    QString previous;
};

// Collects the messages Qt would print while it lives.
class MessageCatcher {
public:
    // The handler is static, so every catcher fills the same list; the previous handler comes back
    // in the destructor.
    MessageCatcher() { previous = qInstallMessageHandler(&MessageCatcher::catchMessage); }
    ~MessageCatcher() { qInstallMessageHandler(previous); }
    MessageCatcher(const MessageCatcher &) = delete;
    MessageCatcher &operator=(const MessageCatcher &) = delete;

    // Not emptied by the constructor, which is why missingOrBrokenPicture clears it after making
    // its catcher.
    static inline QStringList messages;

private:
    static void catchMessage(QtMsgType, const QMessageLogContext &, const QString &text) { messages << text; }
    QtMessageHandler previous;
};

// True only for an image of exactly the surface's size whose every pixel is 0; a null image
// already fails the size check.
bool isEmptySurface(const QImage &image) {
    if (image.size() != QSize(AboutClass::pictureWidth, AboutClass::pictureHeight))
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0)
                return false;
    return true;
}

// A resource the document does not hold comes back as an invalid QVariant, whose value is a null
// QImage.
QImage documentPicture(AboutClass &dialog) {
    return dialog.AboutText.document()
        ->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(AboutClass::pictureName)))
        .value<QImage>();
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { windowtest::setFontPixels(12); }

    void dialogAndText();
    void missingOrBrokenPicture_data();
    void missingOrBrokenPicture();
    void pictureDrawnAtItsOwnSize();
    void titleBarShowsNothing();
    void runEndsByOkAndByCloseBox_data();
    void runEndsByOkAndByCloseBox();
    void screenshot();
};

void TestAbout::dialogAndText() {
    WorkingDir dir;
    dir.copyPicture();
    AboutClass dialog;
    // A single space, which titleBarShowsNothing also checks as the window system sees it.
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" "));
    QCOMPARE(dialog.size(), QSize(676, 328));
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutLayout"));

    QTextDocument *document = dialog.AboutText.document();
    const QString text = document->toPlainText();
    QVERIFY(
        text.contains(QStringLiteral("Interpreter for Stochastic, Context-Sensitive and Parametric L-Systems "
                                     "with OpenGL and Povray support.")));
    QVERIFY(text.contains(QStringLiteral("the free Raytracer Povray for visualization.")));
    QVERIFY(text.contains(QStringLiteral("A Tutorial and further Help can be found at the Tirvane Website")));
    // Neither the author nor any address is named.
    for (const char *absent : {"written by", "@", "mailto", "http", "www"})
        QVERIFY2(!text.contains(QString::fromLatin1(absent)), absent);

    // The product name stands bold and centred at the top of the right cell.
    const QTextBlock title = document->find(QStringLiteral("Tirvane")).block();
    QVERIFY(title.isValid());
    QCOMPARE(title.text().trimmed(), QStringLiteral("Tirvane"));
    QVERIFY(title.blockFormat().alignment() & Qt::AlignHCenter);
    QVERIFY(title.begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    QVERIFY(QTextCursor(title).currentTable());

    // With no addresses there is no link; the raytracer's name stands where the link's label was.
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isAnchor());
}

void TestAbout::missingOrBrokenPicture_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("not a picture") << QByteArray("just some text\n") << true;
    // The explicit length of 19 keeps the embedded zero bytes that would end a plain C string.
    QTest::newRow("cut png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1", 19) << true;
}

void TestAbout::missingOrBrokenPicture() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    WorkingDir dir;
    // The "missing" row writes nothing, so no back.png exists in the fresh directory.
    if (exists) {
        QFile file(QStringLiteral("back.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    MessageCatcher catcher;
    MessageCatcher::messages.clear();
    testsupport::CaptureFd out(STDOUT_FILENO);
    testsupport::CaptureFd err(STDERR_FILENO);
    AboutClass dialog;
    // Both descriptors are read once the dialog is built, so anything it printed while loading
    // shows up here.
    const std::string printed = out.text() + err.text();
    QCOMPARE(QByteArray::fromStdString(printed), QByteArray());
    // Both the static picture and the copy in the text document must be blank, while the text is
    // still there.
    QVERIFY(isEmptySurface(AboutClass::picture()));
    QVERIFY(isEmptySurface(documentPicture(dialog)));
    QVERIFY(dialog.AboutText.document()->toPlainText().contains(QStringLiteral("Interpreter")));
    QCOMPARE(MessageCatcher::messages, QStringList());
}

void TestAbout::pictureDrawnAtItsOwnSize() {
    WorkingDir dir;
    // Smaller than the surface: drawn at (0, 0) unscaled, the rest stays empty.
    QImage small(10, 5, QImage::Format_RGB32);
    small.fill(Qt::red);
    QVERIFY(small.save(QStringLiteral("back.png")));
    QImage surface = AboutClass::picture();
    QCOMPARE(surface.size(), QSize(377, 314));
    QCOMPARE(surface.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(surface.pixelColor(9, 4), QColor(Qt::red));
    QCOMPARE(surface.pixel(10, 0), 0u);
    // One past the small picture's width and one past its height, both still empty.
    QCOMPARE(surface.pixel(0, 5), 0u);

    // Larger than the surface: cut at its edges, not shrunk.
    QImage large(400, 400, QImage::Format_RGB32);
    large.fill(Qt::blue);
    // (376, 313) is the surface's last pixel; scaling 400 pixels down to 377 would move or blend
    // it, so green there shows a cut.
    large.setPixelColor(376, 313, Qt::green);
    QVERIFY(large.save(QStringLiteral("back.png")));
    surface = AboutClass::picture();
    QCOMPARE(surface.size(), QSize(377, 314));
    QCOMPARE(surface.pixelColor(376, 313), QColor(Qt::green));
    QCOMPARE(surface.pixelColor(0, 0), QColor(Qt::blue));
}

// The title the window system shows, read from outside the program as a window manager reads it: a
// blank, not the program's name that Qt puts in an empty title's place.
void TestAbout::titleBarShowsNothing() {
    WorkingDir dir;
    AboutClass dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowname"), QString::number(dialog.winId())});
    QVERIFY2(xdotool.waitForFinished(10000), "xdotool (package xdotool) did not run");
    QCOMPARE(xdotool.exitCode(), 0);
    // xdotool ends its output with a newline after the single space.
    QCOMPARE(xdotool.readAllStandardOutput(), QByteArray(" \n"));
}

void TestAbout::runEndsByOkAndByCloseBox_data() {
    QTest::addColumn<bool>("byOk");
    QTest::newRow("OK") << true;
    QTest::newRow("close box") << false;
}

void TestAbout::runEndsByOkAndByCloseBox() {
    QFETCH(bool, byOk);
    WorkingDir dir;
    // Each run makes a new dialog, holds it while it runs and releases it at the end.
    for (int round = 0; round < 2; ++round) {
        // run is given holder by reference; it points at the running dialog only while the run
        // lasts.
        AboutClass *holder = nullptr;
        QPointer<AboutClass> seen;
        bool modal = false;
        // A zero timer queued before run fires inside run's modal loop; if holder were still null
        // there, modal stays false and the check below fails.
        QTimer::singleShot(0, this, [&] {
            seen = holder;
            if (!holder)
                return;
            modal = holder->isVisible() && holder->windowModality() == Qt::ApplicationModal &&
                    QApplication::activeModalWidget() == holder;
            if (byOk)
                QTest::mouseClick(&holder->OK_Button, Qt::LeftButton);
            else
                holder->close();
        });
        AboutClass::run(holder);
        // run sets holder back to null when it ends, and the second round shows that a new run
        // works after that.
        QCOMPARE(holder, nullptr);
        QVERIFY(modal);
        QVERIFY(seen.isNull()); // released, not merely hidden
    }
}

void TestAbout::screenshot() {
    WorkingDir dir;
    dir.copyPicture();
    AboutClass dialog;
    // A null image here would mean the copied back.png was never loaded.
    QVERIFY(!documentPicture(dialog).isNull());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    QVERIFY(shot.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/about.png")));

    // The picture shows in the left half: its middle is not plain background.
    const QRgb background = shot.pixel(5, 5);
    int differing = 0;
    // The grid has 28 rows and 30 columns, 840 samples, of which more than 100 must differ from
    // the background.
    for (int y = 20; y < 300; y += 10)
        for (int x = 20; x < 320; x += 10)
            differing += shot.pixel(x, y) != background ? 1 : 0;
    QVERIFY2(differing > 100, qPrintable(QString::number(differing)));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
