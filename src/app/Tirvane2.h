#pragma once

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
};
