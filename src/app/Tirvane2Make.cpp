// The Make pipeline: the derivation and geometry workers, their progress threads and the posted
// members that show their results.
//
// Every thread is started detached and counted by makeThreads until its entry function has returned;
// every callback a thread posts is counted until it has run or been dropped. A Make starts only when
// nothing of an earlier one runs or waits: after "Stop!" the window is idle at once while the
// cancelled stage still ends, and a Make asked for meanwhile starts as soon as it has.
#include "Tirvane2.h"

#include "ColorPusher.h"
#include "LParserClass.h"
#include "OpenGLExample.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(100);
// The text output shows a derived string of at most this many characters, its line end included.
constexpr qint64 textOutputLimit = 9999;

// Hands a call to the GUI thread, counted until it has run or been dropped.
template <class Call> void post(Tirvane2 *w, Call call) {
    auto ticket = std::make_shared<MakeThreads::Ticket>(w->makeThreads.post());
    QMetaObject::invokeMethod(
        &w->makeReceiver,
        [call, ticket] {
            call();
            ticket->release();
        },
        Qt::QueuedConnection);
}

void post(Tirvane2 *w, void (Tirvane2::*member)(int)) {
    const auto call = [w, member] { (w->*member)(0); };
    post(w, call);
}

// The idle state: "Parse" on the button, the "Povray" button enabled.
void rearm(Tirvane2 &w) {
    w.make_button.setText(QStringLiteral("Parse"));
    w.parserrunning = false;
    w.writepovrayfile_button.setEnabled(true);
}

// From the start of a geometry worker until its AfterPoly the lists are the worker's: the window's
// export waits and the view draws only its axes.
void setGeometryStage(Tirvane2 &w, bool busy) {
    w.geometryStage = busy;
    if (w.gl != nullptr)
        w.gl->setGeometryBusy(busy);
}

// Runs the entry function on a detached thread that the ticket counts until the function has returned.
void startThread(Tirvane2 *w, MakeThreads::Ticket ticket, void (*entry)(Tirvane2 *)) {
    try {
        std::thread([w, entry, counted = std::move(ticket)]() mutable {
            entry(w);
            counted.release();
        }).detach();
    } catch (const std::system_error &) {
        // A thread that cannot be started is not checked further; its ticket went with it.
    }
}

// The common loop of the two progress threads. A stage counts as running until its worker has returned
// as well as while the engine's flag is up: the thread may look before the worker has raised the flag,
// and the geometry worker's flag falls before the centring has ended.
void watchStage(Tirvane2 *w, const EngineFlag &running, MakeThreads::Stage stage) {
    const LParserClass *engine = w->LParser;
    while (running.load() || w->makeThreads.workerRunning(stage)) {
        post(w, &Tirvane2::UpdateParseInfo);
        std::this_thread::sleep_for(pollInterval);
    }
    post(w, &Tirvane2::UpdateParseInfo);
    if (!engine->habestring.load())
        post(w, &Tirvane2::ParserFail);
}

void resumeDeferredMake(Tirvane2 &w);

void startMake(Tirvane2 &w) {
    // Whenever the last thread or callback of a Make has ended, a Make asked for meanwhile may start.
    // The handler runs on the thread that ended it, so it only posts the check to the GUI thread.
    w.makeThreads.setIdleHandler([&w] {
        QMetaObject::invokeMethod(
            &w.makeReceiver, [&w] { resumeDeferredMake(w); }, Qt::QueuedConnection);
    });

    w.writepovrayfile_button.setEnabled(false);
    std::puts("PARSE");
    w.make_button.setText(QStringLiteral("Stop!"));
    w.parserrunning = true;

    const QByteArray text = editorBytes(w.tab1.TextEdit);
    if (const char *message = w.LParser->LoadText(text.constData())) {
        w.parserrunning = false;
        w.parserinfostring = QString::fromLatin1(message);
        w.ParserInfo_Text.setPlainText(w.parserinfostring);
        rearm(w);
        return;
    }
    w.LParser->PrintRules();
    w.LParser->abbruchjetzt = false;
    startThread(&w, w.makeThreads.workerThread(MakeThreads::derivation), StartParseThreadExtern);
    std::this_thread::sleep_for(pollInterval);
    startThread(&w, w.makeThreads.progressThread(), ParseInfoThread);
}

void resumeDeferredMake(Tirvane2 &w) {
    if (!w.parserrunning && w.LParser != nullptr && w.makeThreads.takeDeferredMake())
        startMake(w);
}

} // namespace

void StartParseThreadExtern(Tirvane2 *window) {
    LParserClass *engine = window->LParser;
    const char *message = engine->Run();
    if (message != nullptr) {
        std::printf("Fehler beim parsen aufgetreten %s", message);
        std::fflush(stdout);
    }
    // The derived string goes to "temp.ls" here rather than on the GUI thread, where a string of tens of
    // millions of symbols would hold the window for seconds; a Stop! meanwhile ends the Make as a
    // cancelled derivation does. The progress thread posts its statistics until this worker returns.
    if ((message != nullptr || engine->habestring.load()) && engine->writeDerivedString()) {
        post(window, &Tirvane2::AfterParse);
    } else {
        // Stopped short: after a Stop! the window is idle already, after the derivation outgrew the
        // memory it becomes so now.
        post(window, [window] { rearm(*window); });
    }
}

void ParseInfoThread(Tirvane2 *window) {
    watchStage(window, window->LParser->parserunning, MakeThreads::derivation);
}

void StartPolyThreadExtern(Tirvane2 *window) {
    LParserClass *engine = window->LParser;
    // An empty generation has nothing to interpret, and centring the previous geometry once more would
    // move it off its place.
    const LString *generation = engine->returnstring;
    if (generation != nullptr && generation->ZHead != nullptr) {
        engine->MakePolyList();
        engine->ScaleAndNormalize(1.0f);
    }
    post(window, &Tirvane2::AfterPoly);
}

void PolyInfoThread(Tirvane2 *window) {
    watchStage(window, window->LParser->polyrunning, MakeThreads::geometry);
}

void Tirvane2::Parse() {
    if (parserrunning) {
        std::puts("PARSE ABBRECHEN");
        LParser->Abbrechen();
        rearm(*this);
        return;
    }
    if (LParser == nullptr)
        return;
    // A cancelled Make may still be ending: this one starts as soon as it has, never beside it.
    if (!makeThreads.idle()) {
        makeThreads.deferMake();
        resumeDeferredMake(*this);
        return;
    }
    startMake(*this);
}

void Tirvane2::AfterParse(int) {
    if (LParser == nullptr)
        return;

    // The derivation worker has written "temp.ls", or removed it when it could not write it whole; a file
    // that is not there reads as an empty text. Only as much of it is read as the text output can show.
    QByteArray derived;
    QFile file(QStringLiteral("temp.ls"));
    if (file.open(QIODevice::ReadOnly))
        derived = file.read(textOutputLimit + 1);
    TextOutput.setPlainText(derived.size() <= textOutputLimit
                                ? fromWindows1252(derived)
                                : QStringLiteral("LString to long for display"));
    TextOutput.document()->setModified(false);

    setGeometryStage(*this, true);
    startThread(this, makeThreads.workerThread(MakeThreads::geometry), StartPolyThreadExtern);
    startThread(this, makeThreads.progressThread(), PolyInfoThread);
}

void Tirvane2::AfterPoly(int) {
    setGeometryStage(*this, false);
    for (int i = 0; i < 10; ++i) {
        const QColor colour = h[i]->value();
        colorindex[i][0] = static_cast<float>(colour.red());
        colorindex[i][1] = static_cast<float>(colour.green());
        colorindex[i][2] = static_cast<float>(colour.blue());
    }
    if (LParser != nullptr)
        std::printf("cypos: %f range:%f\n", static_cast<double>(LParser->cypos),
                    static_cast<double>(LParser->range));
    rearm(*this);
    if (gl != nullptr)
        gl->Refresh();
}

void Tirvane2::ParserFail(int) {
    parserinfostring = QStringLiteral("parsing aborted");
    ParserInfo_Text.setPlainText(parserinfostring);
}

void Tirvane2::UpdateParseInfo(int) {
    if (LParser == nullptr)
        return;
    const LParserClass &engine = *LParser;
    // The engine keeps the symbol counts itself, so no generation string is read while the worker may
    // free it.
    const int length = engine.parserunning.load() ? engine.buildlength.load() : engine.currentlength.load();
    parserinfostring = QStringLiteral("Parser:\n") + QStringLiteral("step: ") +
                       QString::number(engine.currentstep.load()) + QStringLiteral("/") +
                       QString::number(engine.steps.load()) + QStringLiteral("\n") +
                       QStringLiteral("stringlength: ") + QString::number(length) +
                       QStringLiteral("\nTurtle:\nlines: ") + QString::number(engine.numoflines.load()) +
                       QStringLiteral("  polys: ") + QString::number(engine.numofpolys.load()) +
                       QStringLiteral("\nbranches: ") + QString::number(engine.numofbranches.load()) +
                       QStringLiteral("  depth: ") + QString::number(engine.t.maxbracketdepth.load());
    ParserInfo_Text.setPlainText(parserinfostring);
}

void Tirvane2::stopMakeAndWait() {
    makeThreads.dropDeferredMake();
    if (parserrunning)
        rearm(*this);
    if (LParser != nullptr && makeThreads.threads() > 0)
        LParser->Abbrechen();
    makeThreads.waitForThreads();
    // What the threads posted is of no use any more: a late AfterParse would start a new stage.
    QCoreApplication::removePostedEvents(&makeReceiver, QEvent::MetaCall);
    setGeometryStage(*this, false);
}

void Tirvane2::waitForGeometry() {
    makeThreads.waitForWorker(MakeThreads::geometry);
}
