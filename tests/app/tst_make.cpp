#include "ColorPusher.h"
#include "LParserClass.h"
#include "ModalWatcher.h"
#include "OpenGLExample.h"
#include "TestSupport.h"
#include "Tirvane2.h"
#include "WindowManagerClose.h"
#include "WindowTestSupport.h"
#include "Windows1252.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using testsupport::CaptureStdout;

constexpr int makeTimeout = 60000;
// Far above anything the tests derive on purpose, far below what the machine has: a test whose Stop!
// came too late still ends.
constexpr std::size_t testBudget = std::size_t(768) << 20;

// Doubles every generation, long after anyone would wait for it.
const char *const kEndless = "axiom=F\nF->FF\nsteps=40\n";

// Grows to a million symbols in 20 steps and then goes on unchanged for a billion steps: a derivation
// that runs until it is stopped, however fast the engine, and never nears the memory budget.
const char *const kSteady = "axiom=A(0)\nA(x):(x<20)->A(x+1)A(x+1)\nA(x)->A(x)\nsteps=1000000000\n";

// Two generations with a polygon, branches and a known count of everything.
const char *const kSmall = "axiom={.f.f.f}F\nF->F[+F]\nsteps=2\n";
const char *const kSmallStatistics = "Parser:\nstep: 2/2\nstringlength: 21\nTurtle:\nlines: 4  polys: 1\n"
                                     "branches: 3  depth: 2";
const char *const kSmallDerived = "{.f.f.f}F[+F][+F[+F]]\n";

// Every symbol with a value: at 22 steps 4.2 million symbols, "temp.ls" 46 MB, A(23.000000)A(11.000000)...
// to ...A(0.000000); at 19 steps half a million symbols and 5.5 MB.
QString halving(int steps) {
    return QStringLiteral("axiom=A(1)\nA(x)->A(x+1)A(x*0.5)\nsteps=%1\n").arg(steps);
}

std::string readWorkFile(const char *name) {
    return testsupport::readFile(std::filesystem::current_path() / name);
}

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

int threadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Milliseconds from the timer's start until the flag falls, waited for without running the event loop.
double msUntilFalse(const EngineFlag &flag, const QElapsedTimer &timer) {
    while (flag.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The main window in its scratch working directory, shown, with a budget that keeps a runaway test
// derivation from taking the machine.
class MakeWindow {
public:
    MakeWindow() {
        window.resize(1000, 600);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        window.LParser->memorybudget = testBudget;
    }

    void setText(const QString &text) { window.tab1.TextEdit.setPlainText(text); }
    void pressParse() { QTest::mouseClick(&window.make_button, Qt::LeftButton); }
    bool idle() const { return !window.parserrunning && window.makeThreads.idle(); }
    QString info() const { return window.ParserInfo_Text.toPlainText(); }
    QString output() const { return window.TextOutput.toPlainText(); }
    bool armed() const {
        return window.make_button.text() == QStringLiteral("Parse") &&
               window.writepovrayfile_button.isEnabled() && !window.parserrunning;
    }
    bool busy() const {
        return window.make_button.text() == QStringLiteral("Stop!") &&
               !window.writepovrayfile_button.isEnabled() && window.parserrunning;
    }
    void saveView(const char *name) {
        window.gl->grabFramebuffer().save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/") + QLatin1String(name));
    }

    windowtest::WindowWorkDir workDir;
    Tirvane2 window;
    bool exposed = false;
};

#define WAIT_UNTIL_IDLE(m) QTRY_VERIFY_WITH_TIMEOUT((m).idle(), makeTimeout)

// The same without a report of its own, for use while the console is captured (a report would be
// captured with it): the caller checks the result once the capture has ended.
bool waitUntilIdle(const MakeWindow &m) {
    return QTest::qWaitFor([&m] { return m.idle(); }, makeTimeout);
}

// One Make pressed and run to its end with the console captured.
struct CapturedMake {
    std::string trace;
    bool busyAfterPress = false;
    bool ended = false;
};

CapturedMake makeWithConsole(MakeWindow &m) {
    CapturedMake make;
    CaptureStdout console;
    m.pressParse();
    make.busyAfterPress = m.busy();
    make.ended = waitUntilIdle(m);
    make.trace = console.text();
    return make;
}

} // namespace

class TestMake : public QObject {
    Q_OBJECT

private slots:
    void init() { std::fill(&colorindex[0][0], &colorindex[0][0] + 30, 0.0f); }

    void loadErrorStartsNoThread_data();
    void loadErrorStartsNoThread();
    void finishedMakeShowsStringStatisticsAndGeometry();
    void expressionErrorInThirdStepShowsSecondGeneration();
    void stepsZeroShowsTheAxiom();
    void editorBytesReachTheWorkFile();
    void textOutputTakesAtMost9999Characters_data();
    void textOutputTakesAtMost9999Characters();
    void failedWorkFileShowsNoStringAndStillDraws_data();
    void failedWorkFileShowsNoStringAndStillDraws();
    void stopDuringDerivation();
    void stopDuringGeometry();
    void stopAfterInterpretationBeforeAfterPoly();
    void parsePressedRightAfterStopRunsOnceTheOldMakeHasEnded();
    void derivationOutgrowingTheBudgetIsAborted();
    void closeBoxDuringDerivation();
    void responsivenessDuringLongDerivation();
    void windowAnswersWhileTheDerivedStringIsWritten();
    void stopWhileTheDerivedStringIsWritten();
    void bushParseToPicture();
};

void TestMake::loadErrorStartsNoThread_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("folderNamedTempLin");
    QTest::addColumn<qulonglong>("budget");
    QTest::addColumn<QString>("message");
    QTest::newRow("no axiom") << "steps=2\nF->FF\n" << false << qulonglong(testBudget) << "axiom not found!";
    // A folder stops a write even for root, under whom the tests may run.
    QTest::newRow("temp.lin not writable")
        << kSmall << true << qulonglong(testBudget) << "can't write temp.lin!";
    // Ten thousand rules take far more than one megabyte.
    QTest::newRow("description over the budget")
        << QStringLiteral("axiom=F\n") + QStringLiteral("F->F\n").repeated(10000) << false
        << qulonglong(1u << 20) << "description would pass the memory budget of 1 MB!";
}

void TestMake::loadErrorStartsNoThread() {
    QFETCH(QString, text);
    QFETCH(bool, folderNamedTempLin);
    QFETCH(qulonglong, budget);
    QFETCH(QString, message);
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.LParser->memorybudget = static_cast<std::size_t>(budget);
    if (folderNamedTempLin)
        QVERIFY(QDir().mkdir(QStringLiteral("temp.lin")));
    m.window.TextOutput.setPlainText(QStringLiteral("before"));
    m.setText(text);

    CaptureStdout console;
    m.pressParse();
    const std::string trace = console.text();
    QCOMPARE(m.info(), message);
    QCOMPARE(m.window.parserinfostring, message);
    QVERIFY(m.armed());
    QVERIFY(m.window.makeThreads.idle());
    QCOMPARE(m.output(), QStringLiteral("before"));
    QCOMPARE(m.window.tab1.TextEdit.toPlainText(), text);
    QCOMPARE(trace.rfind("PARSE\n", 0), 0u);
    QVERIFY(trace.find("Regeln") == std::string::npos);
}

void TestMake::finishedMakeShowsStringStatisticsAndGeometry() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.h[0]->setValue(QColor(255, 200, 0));
    m.window.h[7]->setValue(QColor(1, 2, 3));
    m.setText(QString::fromLatin1(kSmall));

    const CapturedMake make = makeWithConsole(m);
    const std::string &trace = make.trace;
    QVERIFY(make.busyAfterPress);
    QVERIFY(make.ended);

    QVERIFY(m.armed());
    QCOMPARE(m.info(), QString::fromLatin1(kSmallStatistics));
    QCOMPARE(m.window.parserinfostring, m.info());
    QCOMPARE(readWorkFile("temp.ls"), std::string(kSmallDerived));
    QCOMPARE(readWorkFile("temp.lin"), std::string(kSmall));
    QCOMPARE(m.output(), QString::fromLatin1(kSmallDerived));
    QVERIFY(!m.window.TextOutput.document()->isModified());
    QVERIFY(!m.window.geometryBusy());
    QVERIFY(!m.window.gl->geometryBusy);
    // The pickers' colours are taken when the stage ends.
    QCOMPARE(colorindex[0][0], 255.0f);
    QCOMPARE(colorindex[0][1], 200.0f);
    QCOMPARE(colorindex[0][2], 0.0f);
    QCOMPARE(colorindex[7][2], 3.0f);
    QCOMPARE(colorindex[5][0], 255.0f);

    QCOMPARE(trace.rfind("PARSE\n", 0), 0u);
    QCOMPARE(countOf(trace, "------------------Regeln-------------------\n"), 1);
    QCOMPARE(countOf(trace, "step 1\nstep 2\n"), 1);
    QCOMPARE(countOf(trace, "MakePolyListe\n"), 1);
    QVERIFY(trace.find("cypos: ") != std::string::npos);
    QVERIFY(trace.find("parsing aborted") == std::string::npos);

    // Filled while it is out of the window, the text output does not show up as a window of its own.
    QCOMPARE(m.window.TextOutput.parentWidget(), nullptr);
    QVERIFY(!m.window.TextOutput.isVisible());
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(top == &m.window || !top->isVisible(), qPrintable(top->objectName()));

    // The view draws the new geometry in the picker's colour.
    m.saveView("make-finished-view.png");
    const QImage view = m.window.gl->grabFramebuffer();
    bool sawSegmentColour = false;
    for (int y = 0; y < view.height() && !sawSegmentColour; ++y)
        for (int x = 0; x < view.width() && !sawSegmentColour; ++x) {
            const QRgb p = view.pixel(x, y);
            sawSegmentColour = qRed(p) == 255 && std::abs(qGreen(p) - 200) <= 1 && qBlue(p) == 0;
        }
    QVERIFY(sawSegmentColour);
    m.window.grab().save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/make-finished-window.png"));

    // Shown as text, the output holds the derived string.
    m.window.Output_Switch.setValue(0);
    m.window.OutputMenu();
    QVERIFY(m.window.TextOutput.isVisible());
    m.window.grab().save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/make-finished-text.png"));
}

void TestMake::expressionErrorInThirdStepShowsSecondGeneration() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(QStringLiteral("axiom=F\nF->FB\nB->C(1)\nC(x)->D(x+)\nsteps=5\n"));

    const CapturedMake make = makeWithConsole(m);
    const std::string &trace = make.trace;
    QVERIFY(make.ended);

    QVERIFY(m.armed());
    QCOMPARE(m.info(), QStringLiteral("parsing aborted"));
    QCOMPARE(m.output(), QStringLiteral("FBC(1.000000)\n"));
    QCOMPARE(m.window.LParser->currentstep.load(), 3);
    QCOMPARE(m.window.LParser->numoflines.load(), 1);
    QVERIFY(trace.find("step 3\n") != std::string::npos);
    QVERIFY(trace.find("step 4\n") == std::string::npos);
    QVERIFY(trace.find("Fehler beim parsen aufgetreten ") != std::string::npos);
    QCOMPARE(countOf(trace, "MakePolyListe\n"), 1);
    m.saveView("make-expression-error-view.png");
}

void TestMake::stepsZeroShowsTheAxiom() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(QStringLiteral("axiom=F+F\nF->FF\nsteps=0\n"));
    m.pressParse();
    WAIT_UNTIL_IDLE(m);
    QCOMPARE(m.info(), QStringLiteral("Parser:\nstep: 0/0\nstringlength: 3\nTurtle:\nlines: 2  polys: 0\n"
                                      "branches: 0  depth: 0"));
    QCOMPARE(m.output(), QStringLiteral("F+F\n"));
}

void TestMake::textOutputTakesAtMost9999Characters_data() {
    QTest::addColumn<int>("extraSymbols");
    QTest::addColumn<bool>("shown");
    // 9800 symbols from the rules and the extra ones of the axiom, then the line end.
    QTest::newRow("9999 characters") << 198 << true;
    QTest::newRow("10000 characters") << 199 << false;
}

void TestMake::textOutputTakesAtMost9999Characters() {
    QFETCH(int, extraSymbols);
    QFETCH(bool, shown);
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(QStringLiteral("axiom=A%1\nA->%2\nF->%3\nsteps=2\n")
                  .arg(QString(extraSymbols, QLatin1Char('C')), QString(98, QLatin1Char('F')),
                       QString(100, QLatin1Char('F'))));
    m.pressParse();
    WAIT_UNTIL_IDLE(m);

    const std::string derived = readWorkFile("temp.ls");
    QCOMPARE(derived.size(), std::size_t(9801 + extraSymbols));
    QCOMPARE(m.output(),
             shown ? QString::fromStdString(derived) : QStringLiteral("LString to long for display"));
    // The geometry stage runs either way.
    QCOMPARE(m.window.LParser->numoflines.load(), 9800);
}

void TestMake::failedWorkFileShowsNoStringAndStillDraws_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("a file-size limit of 1 kB") << false;
    QTest::newRow("a full disk") << true;
}

// A "temp.ls" that cannot be written to its end is no string to show: the text output stays empty rather
// than showing a cut generation, and the Make draws the whole generation as usual, without a Stop!.
void TestMake::failedWorkFileShowsNoStringAndStillDraws() {
    QFETCH(bool, fullDisk);
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.TextOutput.setPlainText(QStringLiteral("before"));
    // 256 lines, each symbol with its value: about 3 kB.
    m.setText(QStringLiteral("axiom=F(1)\nF(x)->F(x+1)F(x*0.5)\nsteps=8\n"));
    if (fullDisk)
        std::filesystem::create_symlink("/dev/full", "temp.ls");

    CapturedMake make;
    {
        const testsupport::FileSizeLimit limit(fullDisk ? RLIM_INFINITY : 1024);
        QVERIFY(limit.made());
        make = makeWithConsole(m);
    }
    QVERIFY(make.ended);
    QVERIFY(m.armed());
    QCOMPARE(m.output(), QString());
    QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status("temp.ls")));
    QVERIFY2(
        m.info().startsWith(QStringLiteral("Parser:\nstep: 8/8\nstringlength: 256\nTurtle:\nlines: 256")),
        qPrintable(m.info()));
    QCOMPARE(countOf(make.trace, "MakePolyListe\n"), 1);
    QVERIFY(make.trace.find("abbruch parser") == std::string::npos);
    QVERIFY(make.trace.find("cypos: ") != std::string::npos);
}

void TestMake::stopDuringDerivation() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.TextOutput.setPlainText(QStringLiteral("before"));
    m.setText(QString::fromLatin1(kSteady));
    m.pressParse();
    QTRY_VERIFY(m.window.LParser->currentstep.load() >= 22);

    QElapsedTimer stop;
    stop.start();
    m.pressParse();
    // Idle at once, without waiting for the worker.
    QVERIFY(m.armed());
    const double ms = msUntilFalse(m.window.LParser->parserunning, stop);
    qInfo("Stop! ended a derivation in step %d after %.1f ms", m.window.LParser->currentstep.load(), ms);
    WAIT_UNTIL_IDLE(m);
    QVERIFY(m.armed());
    QCOMPARE(m.info(), QStringLiteral("parsing aborted"));
    QCOMPARE(m.output(), QStringLiteral("before"));
    QVERIFY(!QFile::exists(QStringLiteral("temp.ls")));
}

void TestMake::stopDuringGeometry() {
    MakeWindow m;
    QVERIFY(m.exposed);
    // Four million turns, each one symbol, and a few segments: the interpretation takes long enough.
    m.setText(QStringLiteral("axiom=X\nX->X+X\nsteps=21\n"));
    m.pressParse();
    QTRY_VERIFY_WITH_TIMEOUT(m.window.LParser->polyrunning.load(), makeTimeout);
    QVERIFY(m.window.geometryBusy());
    QVERIFY(m.window.gl->geometryBusy);

    QElapsedTimer stop;
    stop.start();
    m.pressParse();
    QVERIFY(m.armed());
    const double ms = msUntilFalse(m.window.LParser->polyrunning, stop);
    qInfo("Stop! ended an interpretation of %d symbols after %.1f ms", m.window.LParser->currentlength.load(),
          ms);
    WAIT_UNTIL_IDLE(m);
    QVERIFY(m.armed());
    QCOMPARE(m.info(), QStringLiteral("parsing aborted"));
    QCOMPARE(m.output(), QStringLiteral("LString to long for display"));
    QVERIFY(!m.window.geometryBusy());
    QVERIFY(!m.window.gl->geometryBusy);
}

void TestMake::stopAfterInterpretationBeforeAfterPoly() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(QString::fromLatin1(kSmall));
    m.pressParse();
    // The geometry stage has started; from here on no event runs until Stop!, so AfterPoly waits.
    QTRY_VERIFY_WITH_TIMEOUT(m.window.geometryBusy(), makeTimeout);
    m.window.waitForGeometry();
    QVERIFY(m.window.geometryBusy());
    QVERIFY(m.busy());

    m.pressParse();
    QVERIFY(m.armed());
    WAIT_UNTIL_IDLE(m);
    QVERIFY(m.armed());
    QVERIFY(!m.window.geometryBusy());
    // The interpretation had finished: its statistics stand, and the view shows its geometry.
    QCOMPARE(m.info(), QString::fromLatin1(kSmallStatistics));
    QCOMPARE(m.window.LParser->numoflines.load(), 4);

    // The cancel request of that Stop! reached no stage: the next Make runs to its end.
    m.pressParse();
    QVERIFY(m.busy());
    WAIT_UNTIL_IDLE(m);
    QCOMPARE(m.info(), QString::fromLatin1(kSmallStatistics));
    QCOMPARE(m.output(), QString::fromLatin1(kSmallDerived));
}

void TestMake::parsePressedRightAfterStopRunsOnceTheOldMakeHasEnded() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(QString::fromLatin1(kSteady));
    m.pressParse();
    QTRY_VERIFY(m.window.LParser->currentstep.load() >= 22);

    CaptureStdout console;
    m.pressParse();
    m.setText(QString::fromLatin1(kSmall));
    m.pressParse();
    // The cancelled derivation still ends: the new Make waits for it instead of starting beside it.
    const bool deferred = m.window.makeThreads.makeDeferred();
    const bool armedMeanwhile = m.armed();
    const bool started = QTest::qWaitFor([&m] { return !m.window.makeThreads.makeDeferred(); }, makeTimeout);
    const bool ended = waitUntilIdle(m);
    const std::string trace = console.text();
    QVERIFY(deferred);
    QVERIFY(armedMeanwhile);
    QVERIFY(started);
    QVERIFY(ended);

    QCOMPARE(countOf(trace, "PARSE\n"), 1);
    QCOMPARE(countOf(trace, "PARSE ABBRECHEN\n"), 1);
    QVERIFY2(trace.find("abbruch parser\n") < trace.find("PARSE\n"), trace.c_str());
    QVERIFY(m.armed());
    QCOMPARE(m.info(), QString::fromLatin1(kSmallStatistics));
    QCOMPARE(m.output(), QString::fromLatin1(kSmallDerived));
}

void TestMake::derivationOutgrowingTheBudgetIsAborted() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.TextOutput.setPlainText(QStringLiteral("before"));
    m.window.LParser->memorybudget = std::size_t(4) << 20;
    m.setText(QString::fromLatin1(kEndless));

    const CapturedMake make = makeWithConsole(m);
    const std::string &trace = make.trace;
    QVERIFY(make.ended);
    QVERIFY(m.armed());
    QCOMPARE(m.info(), QStringLiteral("parsing aborted"));
    QCOMPARE(m.output(), QStringLiteral("before"));
    QVERIFY(trace.find("would pass the memory budget of 4 MB\n") != std::string::npos);

    // The window works on.
    m.setText(QString::fromLatin1(kSmall));
    m.pressParse();
    WAIT_UNTIL_IDLE(m);
    QCOMPARE(m.info(), QString::fromLatin1(kSmallStatistics));
}

void TestMake::closeBoxDuringDerivation() {
    windowtest::WindowWorkDir workDir;
    auto window = std::make_unique<Tirvane2>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->LParser->memorybudget = testBudget;
    const int threadsBefore = threadCount();
    window->tab1.TextEdit.setPlainText(QString::fromLatin1(kSteady));
    QTest::mouseClick(&window->make_button, Qt::LeftButton);
    QTRY_VERIFY(window->LParser->currentstep.load() >= 22);

    // The close box, clicked as the window manager passes it on, asks before the modified text is lost;
    // on Yes the window goes as the program's entry lets it go, while the derivation runs.
    window->tab1.TextEdit.document()->setModified(true);
    windowtest::ModalWatcher watcher([](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QVERIFY(windowtest::sendWindowManagerClose(*window));
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(watcher.seen.size(), std::size_t(1));
    QCOMPARE(watcher.seen[0].text, QStringLiteral("File modified. Discard changes?"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QElapsedTimer timer;
    timer.start();
    window.reset();
    qInfo("Closing during a derivation took %lld ms", timer.elapsed());
    // No thread of the Make is left once the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 1000);
    QCoreApplication::processEvents();
}

void TestMake::responsivenessDuringLongDerivation() {
    MakeWindow m;
    QVERIFY(m.exposed);
    // Twenty million symbols that draw nothing; the two last generations take about 1.3 GB.
    m.window.LParser->memorybudget = std::size_t(1536) << 20;
    m.setText(QStringLiteral("axiom=XXXXX\nX->XX\nsteps=22\n"));
    int updates = 0;
    connect(&m.window.ParserInfo_Text, &QPlainTextEdit::textChanged, this, [&] { ++updates; });
    qint64 worstGap = 0;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        if (m.window.LParser->parserunning.load())
            worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });

    m.pressParse();
    clock.start();
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(!m.window.LParser->parserunning.load(), makeTimeout);
    const qint64 derivation = clock.elapsed();
    const int updatesDuringDerivation = updates;
    QTRY_VERIFY_WITH_TIMEOUT(!m.window.parserrunning, makeTimeout);
    tick.stop();
    WAIT_UNTIL_IDLE(m);
    QVERIFY(m.info().contains(QStringLiteral("stringlength: 20971520\n")));
    qInfo("Derivation of 20971520 symbols: %lld ms after the 100 ms start, %d statistics updates, longest "
          "pause of the GUI thread %lld ms",
          derivation, updatesDuringDerivation, worstGap);
}

// The derived string is written to "temp.ls" off the GUI thread: the window answers from the press until
// the Make has ended, also while tens of megabytes are written.
void TestMake::windowAnswersWhileTheDerivedStringIsWritten() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.setText(halving(22));
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 worstGap = 0;
    qint64 worstGapAfterDerivation = 0;
    qint64 derived = -1;
    qint64 geometry = -1;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - lastTick;
        lastTick = now;
        worstGap = std::max(worstGap, gap);
        if (m.window.LParser->parserunning.load())
            return;
        // Counted from the first tick that finds the derivation ended, the pause that may have held it
        // back included.
        worstGapAfterDerivation = std::max(worstGapAfterDerivation, gap);
        if (derived < 0)
            derived = now;
        if (geometry < 0 && (m.window.geometryBusy() || m.idle()))
            geometry = now;
    });

    m.pressParse();
    clock.start();
    tick.start();
    WAIT_UNTIL_IDLE(m);
    tick.stop();
    QVERIFY2(m.info().contains(QStringLiteral("stringlength: 4194304\n")), qPrintable(m.info()));
    QCOMPARE(m.output(), QStringLiteral("LString to long for display"));
    const std::string written = readWorkFile("temp.ls");
    QCOMPARE(written.substr(0, 24), std::string("A(23.000000)A(11.000000)"));
    QCOMPARE(written.substr(written.size() - 12), std::string("A(0.000000)\n"));
    qInfo("Make of 4194304 symbols with values, %zu bytes in temp.ls: derivation ended after %lld ms, the "
          "geometry started %lld ms later; longest pause of the GUI thread %lld ms, %lld ms from the end of "
          "the derivation on",
          written.size(), derived, geometry - derived, worstGap, worstGapAfterDerivation);
    QVERIFY2(worstGapAfterDerivation < 2000,
             "the window did not answer while the derived string was written");
}

// Stop! while "temp.ls" is written: a pipe in place of the file holds the writer in the middle of it until
// Stop! has been pressed. Meanwhile the statistics go on; then the Make ends as a cancelled derivation
// ends, without a geometry stage and without a derived string that looks complete.
void TestMake::stopWhileTheDerivedStringIsWritten() {
    MakeWindow m;
    QVERIFY(m.exposed);
    m.window.TextOutput.setPlainText(QStringLiteral("before"));
    m.setText(halving(19));
    int updates = 0;
    connect(&m.window.ParserInfo_Text, &QPlainTextEdit::textChanged, this, [&] { ++updates; });
    constexpr std::size_t held = std::size_t(256) << 10;
    testsupport::HeldPipe pipe("temp.ls", held, std::chrono::seconds(10));
    QVERIFY(pipe.made());

    CaptureStdout console;
    m.pressParse();
    const bool wasHeld = QTest::qWaitFor([&pipe] { return pipe.held(); }, makeTimeout);
    const int updatesWhenHeld = updates;
    const bool statisticsGoOn = QTest::qWaitFor([&] { return updates >= updatesWhenHeld + 2; }, 5000);
    const bool busyWhileHeld = m.busy();
    const QString infoWhileHeld = m.info();
    QElapsedTimer stop;
    stop.start();
    m.pressParse();
    const bool armedAtOnce = m.armed();
    pipe.release();
    const bool ended = waitUntilIdle(m);
    const qint64 ms = stop.elapsed();
    const std::string trace = console.text();
    const std::string read = pipe.text();

    QVERIFY(wasHeld);
    QVERIFY(statisticsGoOn);
    QVERIFY(busyWhileHeld);
    QVERIFY2(infoWhileHeld.contains(QStringLiteral("stringlength: 524288\n")), qPrintable(infoWhileHeld));
    QVERIFY(armedAtOnce);
    QVERIFY(ended);
    QVERIFY(m.armed());
    QCOMPARE(m.info(), QStringLiteral("parsing aborted"));
    QCOMPARE(m.output(), QStringLiteral("before"));
    QVERIFY(!QFile::exists(QStringLiteral("temp.ls")));
    QVERIFY(!m.window.LParser->habestring.load());
    QVERIFY(!m.window.LParser->abbruchjetzt.load());
    QVERIFY2(read.size() < held + (std::size_t(3) << 20), qPrintable(QString::number(read.size())));
    QCOMPARE(read.substr(0, 24), std::string("A(20.000000)A(9.500000)A"));
    const std::size_t stopLine = trace.find("PARSE ABBRECHEN\n");
    QVERIFY2(stopLine != std::string::npos && trace.find("abbruch parser\n", stopLine) != std::string::npos,
             trace.c_str());
    QVERIFY(trace.find("MakePolyListe") == std::string::npos);
    QVERIFY(trace.find("cypos") == std::string::npos);
    qInfo("Stop! during the write of temp.ls: the Make ended %lld ms after the press, %zu bytes written", ms,
          read.size());
}

void TestMake::bushParseToPicture() {
    MakeWindow m;
    QVERIFY(m.exposed);
    QFile file(QStringLiteral("lsys/bush.lin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(file.readAll());
    QVERIFY(text.contains(QStringLiteral("steps=4")));
    m.setText(text.replace(QStringLiteral("steps=4"), QStringLiteral("steps=7")));

    QElapsedTimer timer;
    timer.start();
    m.pressParse();
    while (m.window.parserrunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const QImage picture = m.window.gl->grabFramebuffer();
    const qint64 ms = timer.elapsed();
    QVERIFY2(m.info().startsWith(QStringLiteral("Parser:\nstep: 7/7\nstringlength: 5692268\n")),
             qPrintable(m.info()));
    qInfo("bush.lin at 7 steps (5692268 symbols): Parse to picture %lld ms", ms);
    picture.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/make-bush7.png"));
    WAIT_UNTIL_IDLE(m);
}

QTEST_MAIN(TestMake)
// The description is loaded from the editor's bytes as a file holds them: the section sign is 0xA7 and a
// no-break space stays 0xA0, not a blank.
void TestMake::editorBytesReachTheWorkFile() {
    MakeWindow m;
    QVERIFY(m.exposed);
    const QByteArray bytes = "axiom=F\xA7"
                             "F\nsteps=0\n\xA0\n";
    m.setText(fromWindows1252(bytes));
    const CapturedMake make = makeWithConsole(m);
    QVERIFY(make.ended);
    QCOMPARE(readWorkFile("temp.lin"), bytes.toStdString());
}

#include "tst_make.moc"
