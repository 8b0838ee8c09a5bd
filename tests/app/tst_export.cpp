/*
 * Qt Test cases for exporting a raytracer scene from the Tirvane2 window: how the raytracer folder
 * is looked up at start, which include files the two lists offer, the scene name derived from the
 * description, the printed console and scene text, and which program each output mode starts. Each
 * case builds a window (often inside consoleOf, to capture what it prints) and sets the
 * environment with ScopedEnv. Symlinks to the program at TIRVANE_STANDIN_PATH write their
 * arguments to the file that TIRVANE_STANDIN_OUT names, and standInArguments waits a given time
 * for that record. init hands every case a new WindowWorkDir and zeroes asx and asy; cleanup drops
 * the folder.
 */
#include "LParserClass.h"
#include "ModalWatcher.h"
#include "OpenGLExample.h"
#include "ProcessStart.h"
#include "TestSupport.h"
#include "Tirvane2.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using testsupport::consoleOf;
using testsupport::ScopedEnv;
using windowtest::ModalWatcher;
using windowtest::SeenDialog;

namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

/// The names a folder lists, in the listing's order, without those beginning with '.'.
QStringList listing(const QString &folder) {
    QStringList names;
    // A folder that cannot be opened, such as a removed one, yields an empty list, which is what
    // the list of a missing include folder is compared with.
    if (DIR *dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names << QFile::decodeName(entry->d_name);
        // Only reached when opendir succeeded, so the handle is never null here.
        closedir(dir);
    }
    return names;
}

// Items in combo-box order; comparing with listing() requires the window to keep the folder's own
// order rather than sorting.
QStringList entries(const QComboBox &list) {
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.itemText(i);
    return names;
}

// Clicks 4 pixels from the left edge at half height, on the indicator; a label that matches no
// button clicks nothing and reports nothing.
void choose(Switch &s, const QString &label) {
    for (QRadioButton *b : s.findChildren<QRadioButton *>())
        if (b->text() == label)
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(4, b->height() / 2));
}

// The scene's lines from its first one to the line before "#declare", and its rotate line.
std::string includeLines(const std::string &scene) {
    // With no "#declare", find gives npos and substr returns the whole scene, so a missing marker
    // shows up as a mismatch in the comparison.
    return scene.substr(0, scene.find("#declare"));
}
// Returns "" when there is no "rotate <".
std::string rotateLine(const std::string &scene) {
    const std::size_t at = scene.find("rotate <");
    // If no newline follows, npos + 1 wraps to 0, the length becomes huge and substr takes the
    // rest of the scene.
    return at == std::string::npos ? std::string() : scene.substr(at, scene.find('\n', at) + 1 - at);
}

// The file is a symlink to the target, so running it runs the target; create_symlink throws if the
// file already exists.
void makeExecutable(const fs::path &file, const fs::path &target) {
    fs::create_directories(file.parent_path());
    fs::create_symlink(target, file);
}

/// Removes the scene, presses "Povray" with the switch at `mode` and the stand-ins recording into
/// `record`, and returns the console.
std::string exportIn(Tirvane2 &w, const char *mode, const fs::path &scene, const fs::path &record) {
    // Set before the click, so any program the export starts inherits the record path.
    const ScopedEnv out("TIRVANE_STANDIN_OUT", record.string());
    // Removing first means a later fs::exists proves this export wrote the scene; removing a file
    // that is not there is no error.
    fs::remove(scene);
    choose(w.PovOutput_Switch, QString::fromLatin1(mode));
    return consoleOf([&] { QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton); });
}

// Appears twice in the prompt text: once as the link target and once as its shown text.
const QString povraySite = QStringLiteral("https://www.povray.org/");

} // namespace

// Each private slot is one test case; Qt Test runs init before and cleanup after every one.
class TestExport : public QObject {
    Q_OBJECT

private slots:
    // asx and asy are zeroed so the view's turn, and the "tim: 0.000000" the exports print, start
    // from nothing.
    void init() {
        asx = asy = 0;
        workDir = std::make_unique<windowtest::WindowWorkDir>();
    }
    void cleanup() { workDir.reset(); }

    void raytracerFolderAndItsPrompt();
    void includeLists();
    void sceneNameBesideTheDescription();
    void exportBeforeAnyFileIsOpened();
    void argumentsFollowTheViewAndTheLists();
    void exportWaitsForTheGeometryWorker();
    void threeModesStartTheirPrograms();
    void noRaytracerFolderStartsNoRaytracer();
    void realRenderOfAShippedExample();

private:
    /// Lays a description file `name` into the folder, unless it is there, and makes it the window's
    /// current file, as opening it does. Returns the scene path the export writes for `sceneName`.
    QString openIn(Tirvane2 &w, const QString &folder, const QString &name, const QString &sceneName) {
        // Creates the folder and any missing parents, so tests can name folders that do not exist
        // yet.
        QDir().mkpath(folder);
        QFile description(folder + u'/' + name);
        // An existing description keeps its content; an empty name writes nothing.
        if (!name.isEmpty() && !description.exists() && description.open(QIODevice::WriteOnly))
            description.write("axiom=F\n");
        // The trailing '/' is what the printed Verzeichnis="…/" shows; the folder at start has
        // none.
        w.Verzeichnis = folder + u'/';
        w.Filename = name;
        // The path is only composed here; nothing checks that the export really writes there.
        return folder + u'/' + sceneName;
    }

    // Held by pointer so includeLists can replace the folder between its rows.
    std::unique_ptr<windowtest::WindowWorkDir> workDir;
};

void TestExport::raytracerFolderAndItsPrompt() {
    // A folder name with a blank, to show the PATH lookup keeps it whole.
    const QString onPath = workDir->filePath(QStringLiteral("pov on path"));
    makeExecutable(fs::path(onPath.toStdString()) / "bin" / "povray", TIRVANE_STANDIN_PATH);
    // fits is "/" plus 97 characters, 98 in all; tooLong is 99. The rows expect a Size one above
    // the length (98 gives 99, 99 gives 100), while the 99-character folder is not kept.
    const std::string fits = "/" + std::string(97, 'p');
    const std::string tooLong = "/" + std::string(98, 'p');
    const struct {
        const char *name;
        std::optional<std::string> home;
        std::string path;
        std::string pfad;
        std::string line;
    } cases[] = {
        {"POVRAY_HOME names the folder", "/opt/pov ray/", "/nonexistent", "/opt/pov ray",
         "Povray-Pfad: /opt/pov ray (Size: 13)\n"},
        {"98 characters fit", fits, "/nonexistent", fits, "Povray-Pfad: " + fits + " (Size: 99)\n"},
        {"99 characters do not fit", tooLong, "/nonexistent", "", "Povray-Pfad:  (Size: 100)\n"},
        {"the folder above bin/ on PATH", std::nullopt, "/nonexistent:" + onPath.toStdString() + "/bin",
         onPath.toStdString(),
         "Povray-Pfad: " + onPath.toStdString() +
             " (Size: " + std::to_string(onPath.toStdString().size() + 1) + ")\n"},
        {"not found", std::nullopt, "/nonexistent", "", "Povray-Pfad:  (Size: 99)\n"},
    };
    // Rows: POVRAY_HOME "/opt/pov ray/" (13 characters) comes back without its final '/' and with
    // Size 13; PATH ".../pov on path/bin" gives the folder above bin.
    for (const auto &row : cases) {
        qInfo("%s", row.name);
        // Both variables are set per row, so a row with no POVRAY_HOME falls back to the PATH
        // search.
        const ScopedEnv home("POVRAY_HOME", row.home);
        const ScopedEnv path("PATH", row.path);
        // The browser and link objects record whether the prompt's link reached the desktop's
        // browser.
        windowtest::BrowserStandIn browser;
        windowtest::LinkClick link;
        ModalWatcher watcher(windowtest::clickLinkAndClose(
            QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/povray-not-found.png"), link));
        std::unique_ptr<Tirvane2> w;
        // The window is built inside consoleOf because the folder report is printed during
        // construction.
        const std::string console = consoleOf([&] { w = std::make_unique<Tirvane2>(); });

        // Only the start of the console is compared; later start-up output may follow.
        QCOMPARE(console.substr(0, row.line.size()), row.line);
        // Proves the fixed-size buffer holds a NUL, so the std::string built from it next cannot
        // read past its end.
        QVERIFY(std::memchr(w->PovrayPfad, 0, sizeof w->PovrayPfad) != nullptr);
        QCOMPARE(std::string(reinterpret_cast<const char *>(w->PovrayPfad)), row.pfad);
        // A found folder must show no dialog at all.
        if (!row.pfad.empty()) {
            QVERIFY(watcher.seen.empty());
            continue;
        }
        // Shown before the main window, over it, with the raytracer's site as a link that opens in the
        // desktop's browser and leaves the prompt as it was.
        QCOMPARE(watcher.seen.size(), size_t(1));
        const SeenDialog &prompt = watcher.seen.front();
        windowtest::checkLinkPrompt(
            prompt, QMessageBox::Information,
            QStringLiteral("[* ERROR: Could not find Povray, raytracing will not work.&] "
                           "[ Install Povray from [^") +
                povraySite + QStringLiteral("^ ") + povraySite + QStringLiteral("] or fix your registry.]"),
            w.get(), link, browser, QUrl(povraySite));
        // Stops at the first failing row so its failure is not buried under later rows.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestExport::includeLists() {
    const struct {
        const char *name;
        // Changes the freshly made include folders before the window reads them.
        std::function<void(const QString &elements, const QString &environments)> prepare;
        bool elementsPreselected;
        bool environmentPreselected;
    } cases[] = {
        {"dot entries are left out, folders and other files are taken",
         [](const QString &elements, const QString &) {
             // Opening a temporary QFile for writing creates an empty file.
             QFile(elements + QStringLiteral("/.hidden.inc")).open(QIODevice::WriteOnly);
             QDir(elements).mkdir(QStringLiteral(".folder"));
             QDir(elements).mkdir(QStringLiteral("sub"));
             QFile(elements + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);
         },
         true, true},
        {"a missing folder leaves its list empty",
         [](const QString &elements, const QString &) { QDir(elements).removeRecursively(); }, false, true},
        {"a list without its preselected file has nothing selected",
         [](const QString &, const QString &environments) {
             // Only the letter case changes, so on a case-sensitive file system the exact name
             // "standart.inc" is no longer present.
             QFile::rename(environments + QStringLiteral("/standart.inc"), environments + "/Standart.inc");
         },
         true, false},
    };
    for (const auto &row : cases) {
        qInfo("%s", row.name);
        // The old folder goes first, so each row starts from the shipped include folders without
        // the previous row's changes.
        workDir.reset();
        workDir = std::make_unique<windowtest::WindowWorkDir>();
        const QString elements = workDir->filePath(QStringLiteral("lsys/povray/include/elements"));
        const QString environments = workDir->filePath(QStringLiteral("lsys/povray/include/enviroments"));
        row.prepare(elements, environments);
        std::unique_ptr<Tirvane2> w;
        const std::string console = consoleOf([&] { w = std::make_unique<Tirvane2>(); });

        // At start the current folder is the working directory, without a separator.
        QCOMPARE(w->Verzeichnis, QDir::currentPath());
        // The printed folder stands on a line of its own.
        QVERIFY(console.find('\n' + QDir::currentPath().toStdString() + '\n') != std::string::npos);
        // Dot names are left out; subfolders and files of any extension stay, in directory order.
        QCOMPARE(entries(w->ElementList), listing(elements));
        QCOMPARE(entries(w->SceneList), listing(environments));
        // Guards against two empty lists comparing equal.
        QVERIFY(!entries(w->SceneList).isEmpty());
        // currentIndex is -1 when nothing is selected.
        QCOMPARE(w->ElementList.currentIndex() >= 0, row.elementsPreselected);
        if (row.elementsPreselected)
            QCOMPARE(w->ElementList.currentText(), QStringLiteral("elements.inc"));
        QCOMPARE(w->SceneList.currentIndex() >= 0, row.environmentPreselected);
        if (row.environmentPreselected)
            QCOMPARE(w->SceneList.currentText(), QStringLiteral("standart.inc"));
    }
}

// Rows: "a.lin" gives "a.pov", "a.lin.lin" gives "a.pov.pov", and "tree.LIN", whose case differs,
// gets ".pov" appended.
void TestExport::sceneNameBesideTheDescription() {
    const QString lsys = workDir->filePath(QStringLiteral("lsys"));
    const struct {
        const char *name;
        QString filename;
        QString scene; // the scene file's name
    } cases[] = {
        {"the extension is replaced", QStringLiteral("a.lin"), QStringLiteral("a.pov")},
        {"every occurrence is replaced", QStringLiteral("a.lin.lin"), QStringLiteral("a.pov.pov")},
        {"a name without .lin gets .pov appended", QStringLiteral("tree.LIN"),
         QStringLiteral("tree.LIN.pov")},
    };
    for (const auto &row : cases) {
        qInfo("%s", row.name);
        Tirvane2 w;
        // Pov-File mode, so the export only writes the scene and starts nothing.
        choose(w.PovOutput_Switch, QStringLiteral("Pov-File"));
        const QString scene = openIn(w, lsys, row.filename, row.scene);
        const std::string console =
            consoleOf([&] { QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton); });

        const std::string expected =
            "WritePovrayFile filename: " + row.filename.toStdString() + "\nLL:" + row.scene.toStdString() +
            "\ntim: 0.000000\nMakePovrayFile Verzeichnis=\"" + lsys.toStdString() + "/\" name=\"" +
            row.scene.toStdString() + "\" povraypfad=\"/usr\"\nPovFile saved as " + row.scene.toStdString() +
            "\n";
        // The whole console is compared, so any extra printed line fails the case.
        QCOMPARE(console, expected);
        QVERIFY(QFile::exists(scene));
        QFile description(lsys + u'/' + row.filename);
        QVERIFY(description.open(QIODevice::ReadOnly));
        // The export must leave the description untouched.
        QCOMPARE(description.readAll(), QByteArray("axiom=F\n"));
    }
}

void TestExport::exportBeforeAnyFileIsOpened() {
    // A raytracer that records whether it was started.
    const fs::path root = workDir->path().toStdString();
    const fs::path pfad = root / "pov";
    makeExecutable(pfad / "bin" / "povray", TIRVANE_STANDIN_PATH);
    const ScopedEnv home("POVRAY_HOME", pfad.string());
    const fs::path record = root / "record";
    const ScopedEnv out("TIRVANE_STANDIN_OUT", record.string());

    Tirvane2 w;
    const QString here = QDir::currentPath();
    QCOMPARE(w.Verzeichnis, here); // as at start: the working directory, no separator
    QVERIFY(w.Filename.isEmpty());
    // Lists hidden and system entries too, so no file the export might leave escapes the
    // comparison.
    const auto everything = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = everything(here);

    // "Render": the scene path is the working directory itself, which cannot be opened as a file.
    const std::string console =
        consoleOf([&] { QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton); });
    // Verzeichnis without a separator plus an empty name makes the scene path the working
    // directory itself, which the export reports it cannot open.
    QCOMPARE(console, "WritePovrayFile filename: \nLL:\ntim: 0.000000\nMakePovrayFile Verzeichnis=\"" +
                          here.toStdString() + "\" name=\"\" povraypfad=\"" + pfad.string() +
                          "\"\nCan't open file " + here.toStdString() + "\n");
    // 300 ms pass without a record, so the raytracer was not started.
    QVERIFY(!testsupport::standInArguments(record, std::chrono::milliseconds(300)).has_value());
    QCOMPARE(everything(here), before);
    // The name a plain ".pov" append to the folder would give was not made either.
    QVERIFY(!QFile::exists(here + QStringLiteral(".pov")));
}

void TestExport::argumentsFollowTheViewAndTheLists() {
    Tirvane2 w;
    // Shown and exposed so the mouse events below reach the OpenGL view.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    choose(w.PovOutput_Switch, QStringLiteral("Pov-File"));
    const QString lsys = workDir->filePath(QStringLiteral("lsys"));
    const QString scene = openIn(w, lsys, QStringLiteral("tree.lin"), QStringLiteral("tree.pov"));
    // Returns the scene's text, or "" if it cannot be read; the console goes to the optional
    // out-parameter.
    const auto exported = [&](std::string *console = nullptr) {
        const std::string printed =
            consoleOf([&] { QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton); });
        if (console)
            *console = printed;
        QFile file(scene);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };

    // 15 pixels to the right with the left button: asx falls by 15, the view turns by -13 degrees and
    // the scene by 13 about its second axis. Then 15 pixels down with the right button.
    OpenGLExample &view = *w.gl;
    const QPoint start(100, 100);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&view, start + QPoint(15, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, start + QPoint(15, 0));
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, start);
    QTest::mouseMove(&view, start + QPoint(0, 15));
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, start + QPoint(0, 15));
    // QTRY_COMPARE waits for the view to take in the drags; 15 pixels times -13 gives -195.
    QTRY_COMPARE(view.tim, -195.0);
    QTRY_COMPARE(view.tom, -195.0);

    const int ground = w.SceneList.findText(QStringLiteral("ground.inc"));
    QVERIFY(ground >= 0);
    // Choosing ground.inc in the environment list must change the second include line.
    w.SceneList.setCurrentIndex(ground);
    std::string console;
    const std::string text = exported(&console);
    QVERIFY(console.find("tim: -13.000000\n") != std::string::npos);
    QCOMPARE(rotateLine(text), std::string("rotate <0.000000, 13.000000, -13.000000>\n"));
    const std::string folder = lsys.toStdString() + "/";
    // Both includes are absolute, built from the description's folder, and elements.inc is still
    // the preselected element file.
    QCOMPARE(includeLines(text), "#include \"" + folder + "povray/include/elements/elements.inc\"\n" +
                                     "#include \"" + folder + "povray/include/enviroments/ground.inc\"\n");

    // A list with nothing chosen names no file: the raytracer stops with a message saying so.
    w.ElementList.setCurrentIndex(-1);
    // Only the element line becomes an #error; the chosen environment include stays.
    QCOMPARE(includeLines(exported()), "#error \"No elements include file chosen\"\n#include \"" + folder +
                                           "povray/include/enviroments/ground.inc\"\n");
}

void TestExport::exportWaitsForTheGeometryWorker() {
    Tirvane2 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    choose(w.PovOutput_Switch, QStringLiteral("Pov-File"));
    const QString scene = openIn(w, workDir->filePath(QStringLiteral("lsys")), QStringLiteral("tree.lin"),
                                 QStringLiteral("tree.pov"));

    // Millions of segments: "Stop!" in the geometry stage, then at once "Povray", while the cancelled
    // worker still holds the lists.
    w.tab1.TextEdit.setPlainText(QStringLiteral("axiom=F\nF->FF-[-F+F+F]+[+F-F-F]\nsteps=7\n"));
    // The console is not checked here; capturing it keeps the run's output off the test log.
    consoleOf([&] {
        QTest::mouseClick(&w.make_button, Qt::LeftButton);
        // Waits up to 60 s for the geometry stage to begin before the second click stops it.
        QTRY_VERIFY_WITH_TIMEOUT(w.LParser->polyrunning.load(), 60000);
        QTest::mouseClick(&w.make_button, Qt::LeftButton);
        // The export button stays usable while the stopped worker still runs.
        QVERIFY(w.writepovrayfile_button.isEnabled());
        QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton);
    });

    // The scene was written from the whole of what the stopped worker left: every segment once.
    QVERIFY(!w.LParser->polyrunning.load());
    QFile file(scene);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int segments = 0;
    while (!file.atEnd())
        segments += file.readLine().startsWith("Line (") ? 1 : 0;
    QVERIFY(segments > 0);
    // Exactly as many "Line (" lines as numoflines: no segment dropped or written twice.
    QCOMPARE(segments, w.LParser->numoflines.load());
    // The window must be idle before it is destroyed at the end of the case.
    QTRY_VERIFY(!w.geometryBusy());
}

void TestExport::threeModesStartTheirPrograms() {
    // The raytracer's folder holds blanks and both quotes; the scene's folder blanks, ';' and a quote.
    const fs::path root = workDir->path().toStdString();
    const fs::path pfad = root / "pov \"ray\" it's";
    makeExecutable(pfad / "bin" / "povray", TIRVANE_STANDIN_PATH);
    // xdg-open is found through PATH, which holds only this folder, so the editor start is
    // recorded.
    makeExecutable(root / "desktop" / "xdg-open", TIRVANE_STANDIN_PATH);
    const ScopedEnv home("POVRAY_HOME", pfad.string());
    const ScopedEnv path("PATH", (root / "desktop").string());
    // The expected Render arguments carry +D and +P, which need a display.
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));

    Tirvane2 w;
    const QString folder = QString::fromStdString((root / "my lsys; it's").string());
    const std::string scene =
        openIn(w, folder, QStringLiteral("tree.lin"), QStringLiteral("tree.pov")).toStdString();
    // Drops the 4 characters of ".pov": ".../tree.pov" gives ".../tree.png".
    const std::string picture = scene.substr(0, scene.size() - 4) + ".png";
    const struct {
        const char *mode;
        Argv argv; // empty: nothing is started
    } cases[] = {
        {"Render",
         {(pfad / "bin" / "povray").string(), "+I\"" + scene + "\"", "+O\"" + picture + "\"", "+FN", "+D",
          "+P"}},
        {"Pov-Edit", {"xdg-open", scene}},
        {"Pov-File", {}},
    };
    // Each row gets its own record file, so a late record from one row cannot answer for another.
    int run = 0;
    for (const auto &row : cases) {
        qInfo("%s", row.mode);
        const fs::path record = root / ("record" + std::to_string(++run));
        const std::string console = exportIn(w, row.mode, scene, record);

        // Every mode writes the scene, whether or not a program follows.
        QVERIFY(fs::exists(scene));
        const auto args =
            testsupport::standInArguments(record, std::chrono::milliseconds(row.argv.empty() ? 300 : 10000));
        if (row.argv.empty()) {
            QVERIFY(!args.has_value());
            // No bracketed command line is printed when nothing is started.
            QCOMPARE(console.find("\n["), std::string::npos);
        } else {
            QVERIFY(args.has_value());
            QCOMPARE(*args, row.argv);
        }
    }
}

void TestExport::noRaytracerFolderStartsNoRaytracer() {
    // The lookup finds no folder: POVRAY_HOME is not set, and the povray on PATH is not in a bin folder.
    // The stand-ins record any start of the editor or of that povray; a start of the folderless
    // "/bin/povray", which a merged /usr holds, would show among the processes.
    const fs::path root = workDir->path().toStdString();
    makeExecutable(root / "desktop" / "xdg-open", TIRVANE_STANDIN_PATH);
    // povray sits directly on PATH and not in a bin folder, so the lookup finds no folder above
    // it.
    makeExecutable(root / "desktop" / "povray", TIRVANE_STANDIN_PATH);
    // std::nullopt unsets the variable, so the lookup cannot take it.
    const ScopedEnv home("POVRAY_HOME", std::nullopt);
    const ScopedEnv path("PATH", (root / "desktop").string());
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));

    std::unique_ptr<Tirvane2> w;
    {
        // Scoped so the watcher only handles the start-up prompt and not a later dialog.
        ModalWatcher watcher;
        consoleOf([&] { w = std::make_unique<Tirvane2>(); });
        QCOMPARE(watcher.seen.size(), size_t(1)); // "Could not find Povray", closed with Enter
    }
    QCOMPARE(w->PovrayPfad[0], '\0');
    const QString lsys = workDir->filePath(QStringLiteral("lsys"));
    const std::string scene =
        openIn(*w, lsys, QStringLiteral("tree.lin"), QStringLiteral("tree.pov")).toStdString();
    const std::string picture = scene.substr(0, scene.size() - 4) + ".png";
    const struct {
        const char *mode;
        Argv command; // as the console shows it
        bool started;
    } cases[] = {
        {"Render", {"/bin/povray", "+I\"" + scene + "\"", "+O\"" + picture + "\"", "+FN", "+D", "+P"}, false},
        {"Pov-Edit", {"xdg-open", scene}, true},
    };
    int run = 0;
    for (const auto &row : cases) {
        qInfo("%s", row.mode);
        const fs::path record = root / ("record" + std::to_string(++run));
        const std::string console = exportIn(*w, row.mode, scene, record);

        // The scene is written and the command shown; starting it fails without a message.
        QCOMPARE(console, "WritePovrayFile filename: tree.lin\nLL:tree.pov\ntim: 0.000000\n"
                          "MakePovrayFile Verzeichnis=\"" +
                              lsys.toStdString() +
                              "/\" name=\"tree.pov\" povraypfad=\"\"\nPovFile saved as tree.pov\n[" +
                              commandLine(row.command) + "]\n");
        QVERIFY(fs::exists(scene));
        const auto args =
            testsupport::standInArguments(record, std::chrono::milliseconds(row.started ? 10000 : 300));
        if (row.started) {
            QVERIFY(args.has_value());
            QCOMPARE(*args, row.command);
            continue;
        }
        QVERIFY(!args.has_value());
        // Any process carrying the scene path is ended before the check, so a started raytracer
        // cannot outlive the test.
        const std::vector<long> raytracers = testsupport::processesWithArgument(scene);
        for (const long pid : raytracers)
            kill(static_cast<pid_t>(pid), SIGTERM);
        QVERIFY(raytracers.empty());
        // No picture means no raytracer rendered the scene.
        QVERIFY(!fs::exists(picture));
    }
}

void TestExport::realRenderOfAShippedExample() {
    // Skipped rather than failed where no real raytracer is on PATH.
    if (findOnPath("povray").empty())
        QSKIP("POV-Ray is not installed");
    Tirvane2 w;
    const QString lsys = workDir->filePath(QStringLiteral("lsys"));
    const QString scene = openIn(w, lsys, QStringLiteral("tree3d.lin"), QStringLiteral("tree3d.pov"));

    // The geometry as a Make leaves it.
    LParserClass &engine = *w.LParser;
    consoleOf([&] {
        QFile description(lsys + QStringLiteral("/tree3d.lin"));
        QVERIFY(description.open(QIODevice::ReadOnly));
        // LoadText and Run return nullptr on success, so each is compared with nullptr.
        QCOMPARE(engine.LoadText(description.readAll().constData()), nullptr);
        QCOMPARE(engine.Run(), nullptr);
        engine.MakePolyList();
        engine.ScaleAndNormalize(1.0f);
    });

    // Without a display the render neither shows a preview nor pauses at its end.
    const ScopedEnv noDisplay("DISPLAY", std::nullopt);
    std::string console;
    {
        // The raytracer's own report and progress go to the error stream it inherits.
        const testsupport::DiscardStderr quiet;
        console = consoleOf([&] { QTest::mouseClick(&w.writepovrayfile_button, Qt::LeftButton); });
    }
    // On failure the whole console is printed beside the message.
    QVERIFY2(console.find("No display: rendering without preview\n[") != std::string::npos, console.c_str());

    // Polls every 100 ms, for up to 90 s, until no process carries the scene path.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!testsupport::processesWithArgument(scene.toStdString()).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QVERIFY2(testsupport::processesWithArgument(scene.toStdString()).empty(),
             "the raytracer is still running");

    // The render writes the picture beside the description, named after it with ".png".
    const QImage picture(lsys + QStringLiteral("/tree3d.png"));
    QVERIFY(!picture.isNull());
    // The copy in the test output folder is for viewing; its save result is not checked.
    picture.save(QStringLiteral(TIRVANE_TEST_OUTPUT_DIR "/export-render-tree3d.png"));
}

// Supplies main() for the TestExport cases.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
