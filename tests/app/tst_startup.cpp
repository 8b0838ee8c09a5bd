/*
 * Starts the main window Tirvane2 under controlled conditions and checks what its start does: the
 * dialogs it shows, the Tirvane.ini it reads and writes, the version query it sends and what it
 * prints. Each case gets its own working directory, a local HTTP server from UpdateServer whose
 * address reaches the window through TIRVANE_UPDATE_HOST, and a ModalWatcher that records and
 * closes each modal dialog. startWindow ties these together and returns a Start holding the
 * window, the dialogs, the console text and the time construction took. The server and the
 * variable must be in place before startWindow runs, because the query happens inside the window's
 * constructor.
 */
#include "AboutClass.h"
#include "ModalWatcher.h"
#include "TestSupport.h"
#include "Tirvane2.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using testsupport::CaptureStdout;
using testsupport::ScopedEnv;
using windowtest::ModalWatcher;
using windowtest::SeenDialog;

namespace {

// Builds a complete HTTP/1.1 reply with a plain-text body; each extra header must end in \r\n
// because it is placed right before the Connection line. For example response("404 Not Found",
// "1.1") carries a Content-Length of 3.
QByteArray response(const QByteArray &statusLine, const QByteArray &body, const QByteArray &headers = {}) {
    return "HTTP/1.1 " + statusLine +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           headers + "Connection: close\r\n\r\n" + body;
}

QByteArray ok(const QByteArray &body) {
    return response("200 OK", body);
}

/// An HTTP server on a free loopback port that answers every request with what `answer` gives for the
/// request's target (path and query, as they arrived); an empty answer leaves the request unanswered.
class UpdateServer : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray &target)>;

    // Port 0 lets the system pick a free loopback port, which host() then reports.
    explicit UpdateServer(Answer answerFor, QStringList *events = nullptr)
        : answer(std::move(answerFor)), log(events) {
        server.listen(QHostAddress::LocalHost, 0);
        // The loop takes every connection waiting when the signal fires, and each socket gets its
        // own readyRead handler.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    /// host:port, as TIRVANE_UPDATE_HOST names it.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.serverPort()); }

    // Each request target in the order received; tests count these to check how many attempts were
    // made.
    QList<QByteArray> targets;
    // Number of accepted sockets, counted as they arrive.
    int connections = 0;

private:
    // Collects bytes per socket until an empty line ends the header block, then takes the second
    // word of the request line as the target: "GET /tirvane.txt?start=1?id=815 HTTP/1.1" gives
    // "/tirvane.txt?start=1?id=815". Any body is not read.
    void read(QTcpSocket *socket) {
        // operator[] creates an empty buffer the first time a socket is seen; entries stay until
        // the server is destroyed.
        QByteArray &request = pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        // value(1) yields an empty array when the request line has no second word.
        const QByteArray target = words.value(1);
        // Cleared before answering, so a later request on the same socket starts from an empty
        // buffer.
        request.clear();
        targets << target;
        if (log)
            *log << QStringLiteral("GET ") + QString::fromLatin1(target);
        const QByteArray reply = answer(target);
        // An empty reply writes nothing and keeps the socket open, so the client waits until its
        // own time-out.
        if (reply.isEmpty())
            return;
        socket->write(reply);
        // Closing after the write matches the Connection: close header the reply carries.
        socket->disconnectFromHost();
    }

    Answer answer;
    QStringList *log;
    QTcpServer server;
    std::map<QTcpSocket *, QByteArray> pending;
};

/// A port on which nothing listens: one that the system just gave out and took back.
std::string refusingHost() {
    // The system hands out a free port and the listener is closed at once, so connections to that
    // port are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return "127.0.0.1:" + std::to_string(port);
}

// Returns an empty string when the file cannot be opened, as with a directory.
QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The About dialog is closed with its OK button, any other dialog with Enter.
void closeDialog(QWidget *dialog) {
    if (auto *about = dynamic_cast<AboutClass *>(dialog))
        QTest::mouseClick(&about->OK_Button, Qt::LeftButton);
    else
        ModalWatcher::pressEnter(dialog);
}

/// One window start in the test's working directory: the dialogs it showed and its console output.
struct Start {
    std::unique_ptr<Tirvane2> window;
    std::vector<SeenDialog> dialogs;
    std::string console;
    qint64 msecs = 0;
};

// The watcher, console capture and clock all exist before the window is built, so every dialog and
// every printed line of construction is caught and msecs measures the constructor alone. When
// events is given, each dialog is logged as "About" or by its class name, interleaved with the
// server's GET lines in the order they happen.
Start startWindow(QStringList *events = nullptr) {
    Start start;
    ModalWatcher watcher([events](QWidget *dialog) {
        if (events)
            *events << (dynamic_cast<AboutClass *>(dialog)
                            ? QStringLiteral("About")
                            : QString::fromLatin1(dialog->metaObject()->className()));
        closeDialog(dialog);
    });
    QElapsedTimer clock;
    CaptureStdout console;
    clock.start();
    start.window = std::make_unique<Tirvane2>();
    // Read right after construction so copying the console and dialogs does not count toward
    // msecs.
    start.msecs = clock.elapsed();
    start.console = console.text();
    // Copied while the watcher is still alive; it ends with this function.
    start.dialogs = watcher.seen;
    return start;
}

// Marker for cases that start with no settings file.
const QString noFile;
// Marker, not file content: that case gets an empty directory and then a folder named Tirvane.ini,
// so the settings can be neither read nor written.
const QString iniIsFolder = QStringLiteral("folder");

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void settingsAndStartCount();
    void answersThatNameThisVersionShowNothing();
    void answersThatNameAnotherVersionShowTheNotice();
    void failedQueriesShowNothing();
    void withoutAnUpdateServerNothingIsAsked();
};

// Each row gives the Tirvane.ini before the start, whether it counts as a first start, the exact
// query target, a pattern for the whole file afterwards and console lines that must appear. The
// query carries start= with the count read and id= with conint, and the file then holds the count
// plus one. A first start writes a new conint, captured by the pattern and checked against the
// range 0 to 32767. The damaged row shows a count beyond int being held at 2147483647 rather than
// increased.
void TestStartup::settingsAndStartCount() {
    const struct {
        const char *name;
        QString settings;
        // True for no file, a count of 0 and an unwritable file; only then does the About dialog
        // appear.
        bool firstStart;
        QByteArray target;
        QString file; // a pattern of the whole file; empty: the file cannot be written
        QStringList consoleLines;
    } cases[] = {
        {"first start without a file",
         noFile,
         true,
         "/tirvane.txt?start=0?id=0",
         QStringLiteral("\\[INT\\]\nstart=1\nconint=(\\d+)\n\n"),
         {QStringLiteral("can't open inifile Tirvane.ini\n")}},
        {"second start",
         QStringLiteral("[INT]\nstart=1\nconint=815\n\n"),
         false,
         "/tirvane.txt?start=1?id=815",
         QStringLiteral("\\[INT\\]\nstart=2\nconint=815\n\n"),
         {}},
        {"a count of 0 starts afresh",
         QStringLiteral("[INT]\nstart=0\nconint=815\n\n"),
         true,
         "/tirvane.txt?start=0?id=815",
         QStringLiteral("\\[INT\\]\nstart=1\nconint=(\\d+)\n\n"),
         {}},
        {"a damaged count stays at the largest number",
         QStringLiteral("[INT]\nstart=99999999999\nconint=815\n\n"),
         false,
         "/tirvane.txt?start=2147483647?id=815",
         QStringLiteral("\\[INT\\]\nstart=2147483647\nconint=815\n\n"),
         {}},
        {"a settings file that cannot be written",
         iniIsFolder,
         true,
         "/tirvane.txt?start=0?id=0",
         QString(),
         {QStringLiteral("can't open inifile Tirvane.ini\n"),
          QStringLiteral("can't write to inifile Tirvane.ini\n")}},
    };
    for (const auto &row : cases) {
        qInfo("%s", row.name);
        // For the folder case the directory starts empty and the folder is made right after.
        windowtest::WindowWorkDir workDir(row.settings == iniIsFolder ? noFile : row.settings);
        if (row.settings == iniIsFolder)
            QVERIFY(QDir(workDir.path()).mkdir(QStringLiteral("Tirvane.ini")));
        QStringList events;
        // Every answer names version 1.0, so no notice joins the events; the same list collects
        // dialogs and requests.
        UpdateServer server([](const QByteArray &) { return ok("1.0"); }, &events);
        // Set after the server listens, so host() names a real port.
        const ScopedEnv host("TIRVANE_UPDATE_HOST", server.host());

        const Start start = startWindow(&events);

        // The About dialog of a first start comes before the query and before the main window.
        QStringList expected;
        if (row.firstStart)
            expected << QStringLiteral("About");
        expected << QStringLiteral("GET ") + QString::fromLatin1(row.target);
        // Comparing the whole list also proves there was exactly one query and no other dialog.
        QCOMPARE(events, expected);
        if (row.firstStart) {
            // For a first start, About is the first dialog seen.
            const SeenDialog &about = start.dialogs.front();
            QCOMPARE(about.modality, Qt::ApplicationModal);
            QCOMPARE(about.parent, start.window.get());
            // About appears while no main window is visible, since it is shown from inside the
            // constructor.
            QVERIFY(!about.anyMainWindowVisible);
        }
        QCOMPARE(start.window->A, nullptr);
        for (const QString &line : row.consoleLines)
            QVERIFY2(QString::fromStdString(start.console).contains(line), start.console.c_str());

        const QString path = workDir.filePath(QStringLiteral("Tirvane.ini"));
        if (row.file.isEmpty()) {
            // The folder is still there: the start neither removed it nor replaced it with a file.
            QVERIFY(QFileInfo(path).isDir());
            continue;
        }
        const QString written = readAll(path);
        const QRegularExpressionMatch match =
            QRegularExpression(QRegularExpression::anchoredPattern(row.file)).match(written);
        QVERIFY2(match.hasMatch(), qPrintable(written));
        if (row.firstStart) {
            // Only first-start patterns have a capture group; the other rows hold conint=815
            // literally.
            const int number = match.captured(1).toInt();
            QVERIFY(number >= 0 && number <= 32767);
        }
    }
}

// All three answers start with the characters 1.0 and count as this version, unlike " 1.0" in the
// next test; none shows a dialog or prints a "Version check" line.
void TestStartup::answersThatNameThisVersionShowNothing() {
    for (const QByteArray &answer : {QByteArray("1.0"), QByteArray("1.01"), QByteArray("1.0\nmore")}) {
        qInfo("answer %s", answer.constData());
        // A count of 4 means no About dialog, so an empty dialog list means no notice either.
        windowtest::WindowWorkDir workDir(QStringLiteral("[INT]\nstart=4\nconint=815\n\n"));
        UpdateServer server([&](const QByteArray &) { return ok(answer); });
        const ScopedEnv host("TIRVANE_UPDATE_HOST", server.host());

        const Start start = startWindow();
        QVERIFY(start.dialogs.empty());
        // The second parameter is joined with a second '?', which arrives as it was written.
        QCOMPARE(server.targets, QList<QByteArray>({"/tirvane.txt?start=4?id=815"}));
        QCOMPARE(start.console.find("Version check"), std::string::npos);
    }
}

// "1.1" and " 1.0" with a leading space both count as another version and bring up one warning box
// whose text links to tirvane.rar on the update host. The helper receives the expected icon, text,
// parent window, the link-click record and the expected download URL.
void TestStartup::answersThatNameAnotherVersionShowTheNotice() {
    for (const QByteArray &answer : {QByteArray("1.1"), QByteArray(" 1.0")}) {
        qInfo("answer '%s'", answer.constData());
        windowtest::WindowWorkDir workDir;
        UpdateServer server([&](const QByteArray &) { return ok(answer); });
        const ScopedEnv host("TIRVANE_UPDATE_HOST", server.host());
        const QString download = QStringLiteral("http://") + QString::fromStdString(server.host()) +
                                 QStringLiteral("/tirvane.rar");

        // The notice's link opens in the desktop's browser; the notice stays until it is closed.
        windowtest::BrowserStandIn browser;
        windowtest::LinkClick link;
        ModalWatcher watcher(windowtest::clickLinkAndClose(
            QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/version-notice.png"), link));
        CaptureStdout console;
        // Built directly instead of through startWindow, because this watcher needs the
        // link-clicking handler.
        Tirvane2 window;
        console.text();

        QCOMPARE(watcher.seen.size(), size_t(1));
        const SeenDialog &notice = watcher.seen.front();
        windowtest::checkLinkPrompt(notice, QMessageBox::Warning,
                                    QStringLiteral("[* New Version Is Available At [^") + download +
                                        QStringLiteral("^ ") + download + QStringLiteral("]"),
                                    &window, link, browser, QUrl(download));
        // QCOMPARE inside the helper returns only from the helper, so the loop checks the failure
        // state itself and stops at the first failing answer.
        if (QTest::currentTestFailed())
            return;
    }
}

// Each row is one way the version query can fail; in every row no dialog appears, exactly one
// "Version check failed: " line is printed and the start takes under seven seconds. requests is
// the least number of requests the server must see: a 500 is tried three times, a redirect loop
// ends after the first request and five redirects, and a silent server gets three attempts.
void TestStartup::failedQueriesShowNothing() {
    const QByteArray target = "/tirvane.txt?start=4?id=815";
    const struct {
        const char *name;
        UpdateServer::Answer answer; // null: nothing listens
        int requests;
        // Rows that wait for time-outs must also last at least 5.8 seconds: three two-second
        // attempts, less some slack.
        bool timesOut = false;
    } cases[] = {
        {"not found", [](const QByteArray &) { return response("404 Not Found", "1.1"); }, 1},
        {"a server fault, tried three times", [](const QByteArray &) { return response("500 Oops", "1.1"); },
         3},
        {"an empty answer", [](const QByteArray &) { return ok(""); }, 1},
        {"a redirect loop: the first request and five redirects",
         [&](const QByteArray &) { return response("302 Found", "", "Location: " + target + "\r\n"); }, 6},
        {"no answer, three attempts", [](const QByteArray &) { return QByteArray(); }, 3, true},
        {"a refused connection", nullptr, 0},
    };
    for (const auto &row : cases) {
        qInfo("%s", row.name);
        windowtest::WindowWorkDir workDir(QStringLiteral("[INT]\nstart=4\nconint=815\n\n"));
        // Empty for the refused row, which gets a host where nothing listens.
        std::optional<UpdateServer> server;
        if (row.answer)
            server.emplace(row.answer);
        const ScopedEnv host("TIRVANE_UPDATE_HOST", server ? server->host() : refusingHost());

        const Start start = startWindow();
        QVERIFY(start.dialogs.empty());
        // A machine slow enough to let an attempt run past its two seconds tries once more, so a row's
        // requests may come up to three times; a limit that failed would give far more.
        const int requests = server ? static_cast<int>(server->targets.size()) : 0;
        // A row with 0 requests allows exactly 0; a row with 3 allows 3 to 9.
        QVERIFY2(requests >= row.requests && requests <= 3 * row.requests,
                 qPrintable(QString::number(requests)));
        // The first request uses the same target as any start with count 4 and conint 815.
        if (server && row.requests > 0)
            QCOMPARE(server->targets.front(), target);
        // One console line says why, and the start goes on: at most three time-outs of two seconds.
        const QString console = QString::fromStdString(start.console);
        QCOMPARE(console.count(QStringLiteral("Version check failed: ")), 1);
        QVERIFY2(start.msecs < 7000, qPrintable(QString::number(start.msecs)));
        if (row.timesOut)
            QVERIFY2(start.msecs >= 5800, qPrintable(QString::number(start.msecs)));
    }
}

// An unset and an empty TIRVANE_UPDATE_HOST both skip the query, and the last console line says
// so.
void TestStartup::withoutAnUpdateServerNothingIsAsked() {
    for (const std::optional<std::string> &value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        windowtest::WindowWorkDir workDir;
        const ScopedEnv host("TIRVANE_UPDATE_HOST", value);
        const Start start = startWindow();
        QVERIFY(start.dialogs.empty());
        // rfind from size() - 2 skips the final newline, so the substring is the last full line;
        // with only one line, npos + 1 wraps to 0 and the whole output is taken.
        QCOMPARE(start.console.substr(start.console.rfind('\n', start.console.size() - 2) + 1),
                 std::string("No update server named (TIRVANE_UPDATE_HOST): no version check\n"));
    }
}

// QTEST_MAIN creates a QApplication, which the window and its dialogs need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
