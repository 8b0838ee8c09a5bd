#pragma once

#include "MakeThreads.h"
#include "Tirvane2Layout.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QString>
#include <QWidget>

#include <atomic>

class AboutClass;
class ColorPusher;
class IniManager;
class LParserClass;
class OpenGLExample;
class QCloseEvent;
class QMenu;
class QMenuBar;
class QStatusBar;

/// The program's main window: the editor and colour pages, the output and POV-Ray switches, the
/// "Parse" and "Povray" buttons, the parser information, and the 3D view or the text output on the right.
/// It creates and owns the engine and the view.
class Tirvane2 : public WithTirvane2Layout<QMainWindow> {
public:
    Tirvane2();
    ~Tirvane2() override;
    Tirvane2(const Tirvane2 &) = delete;
    Tirvane2 &operator=(const Tirvane2 &) = delete;

    /// Shows the text output, the 3D view or neither on the right, as the output switch says.
    void OutputMenu();
    /// Turns the 3D view back to its start position.
    void AnsichtReset();
    /// Runs the About dialog until it is closed.
    void About();

    // The Make pipeline (Tirvane2Make.cpp): the background derivation and its progress display.

    /// Starts a Make when the window is idle; cancels the running one when it is busy.
    void Parse();
    /// Posted by the derivation worker: shows the derived string and starts the geometry stage.
    void AfterParse(int);
    /// Posted by the geometry worker: takes the colours, re-arms the window and repaints the view.
    void AfterPoly(int);
    /// Posted by a progress thread whose stage ended without a finished generation.
    void ParserFail(int);
    /// Posted by a progress thread: shows the statistics text.
    void UpdateParseInfo(int);
    /// Cancels a running stage and waits until no thread of any Make runs and none of their posted
    /// callbacks waits; Exit and the window's destruction call it before the engine goes.
    void stopMakeAndWait();
    /// True from the start of a geometry worker until its AfterPoly has run: the engine's geometry lists
    /// are rebuilt and centred meanwhile, and must not be walked.
    bool geometryBusy() const { return geometryStage; }
    /// Blocks until no geometry worker runs; the lists may then be walked, though its AfterPoly may still
    /// wait. Meant for an idle window, where a running worker has been cancelled and ends at once.
    void waitForGeometry();

    MakeThreads makeThreads; // the threads and posted callbacks of the Makes
    QObject makeReceiver;    // receives the Makes' posted callbacks, so that they can be dropped alone
    bool geometryStage = false;

    // Menus and file commands (Tirvane2Files.cpp).

    /// Fills the "File" menu.
    void FileMenu(QMenu &bar);
    /// Fills the "Help" menu.
    void HelpMenu(QMenu &bar);
    /// "Open..": asks for a description file and loads it into the editor.
    void Open();
    /// Loads the chosen file: Open's last step.
    void OpenFile(const QString &path);
    /// Puts the file's bytes in the editor and makes it the current file; an unreadable one changes nothing.
    void Load(const QString &path);
    /// "Save as ..": asks for a name and saves under it.
    void Save();
    /// "Save..": saves to the current file, or asks for a name when there is none.
    void Saveas();
    /// Saves to the current file.
    void SaveFile();
    /// Writes the editor's text to the current file.
    void Speichern();
    /// "Exit": asks before discarding edits, releases the engine and the view, closes the window.
    void Quit();
    /// Set by "Exit" once the user may lose the text, so that its closing of the window asks no second time.
    bool discardAgreed = false;

    // The scene export and the raytracer's folder (Tirvane2Export.cpp).

    /// Looks up the raytracer's folder into PovrayPfad; prompts when it is not found.
    void Registry();
    /// Sets Verzeichnis to the working directory and fills the two include-file lists.
    void readincludelists();
    /// The "Povray" button: writes the scene beside the current description and starts the raytracer.
    void WritePovrayFile();
    /// The raytracer switch's action: nothing, the switch is read when the button is pressed.
    void PovMenu();

    // Start-up settings and the update check (Tirvane2Startup.cpp).

    /// Counts the start in "Tirvane.ini"; on a first start draws the installation number and shows
    /// the About dialog.
    void countStart();
    /// Asks the update server whether a newer version exists.
    void VersionCheck();

    AboutClass *A = nullptr;
    int ProgrammID = 0;
    int ProgrammStarts = 0;
    IniManager *InMag = nullptr;
    QStatusBar *statusbar; // the window's status bar; the main window owns it
    unsigned char PovrayPfad[99] = {};
    QString Verzeichnis;
    QString Filename;
    bool parserrunning = false;
    QFileDialog fs;
    QString parserinfostring;
    std::atomic<int> threads{0};
    OpenGLExample *gl = nullptr;
    QMenuBar *menu; // the window's menu bar; the main window owns it
    ColorPusher *h[10] = {};
    WithEditLayout<QWidget> tab1;
    WithColorPicLayout<QWidget> tab2;
    LParserClass *LParser = nullptr;

protected:
    /// The close box of the title bar: asks before modified text is lost, as "Exit" does, and keeps the
    /// window on No.
    void closeEvent(QCloseEvent *event) override;
};

/// The save dialog, one for the whole program: made on the first call, adopted by the window that uses it.
QFileDialog &UWordFs();

// The entry functions of a Make's threads: the derivation worker and its progress thread, the geometry
// worker and its progress thread (Tirvane2Make.cpp).
void StartParseThreadExtern(Tirvane2 *window);
void ParseInfoThread(Tirvane2 *window);
void StartPolyThreadExtern(Tirvane2 *window);
void PolyInfoThread(Tirvane2 *window);
