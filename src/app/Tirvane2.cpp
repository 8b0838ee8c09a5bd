#include "Tirvane2.h"

#include "AboutClass.h"
#include "ColorPusher.h"
#include "IniManager.h"
#include "LParserClass.h"
#include "OpenGLExample.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// The 3D view's place on the right, in pixels whatever the layout zoom: 452 from the left edge and 4 from
// the others.
void placeView(OpenGLExample &view) {
    setPlacement(view, HSizePos(452, 4), VSizePos(4, 4));
}

// Out of sight: a one-pixel place in the corner, and hidden.
void parkView(OpenGLExample &view) {
    setPlacement(view, LeftPos(1, 1), TopPos(1, 1));
    view.hide();
}

} // namespace

Tirvane2::Tirvane2() : statusbar(new QStatusBar), menu(new QMenuBar) {
    // The open dialog is Qt's own on every desktop, so that it looks and filters the same everywhere.
    fs.setOption(QFileDialog::DontUseNativeDialog);

    Registry();

    CtrlLayout(tab1);
    CtrlLayout(tab2);

    LParser = new LParserClass;
    LParser->SetKontextType(false);

    CtrlLayout(*this, QString());

    setStatusBar(statusbar);
    setMenuBar(menu);

    QMenu *fileMenu = menu->addMenu(QStringLiteral("File"));
    QMenu *helpMenu = menu->addMenu(QStringLiteral("Help"));
    FileMenu(*fileMenu);
    HelpMenu(*helpMenu);

    connect(&Output_Switch, &Switch::action, this, &Tirvane2::OutputMenu);
    connect(&PovOutput_Switch, &Switch::action, this, &Tirvane2::PovMenu);
    connect(&make_button, &QPushButton::clicked, this, &Tirvane2::Parse);
    connect(&writepovrayfile_button, &QPushButton::clicked, this, &Tirvane2::WritePovrayFile);

    PovOutput_Switch.Add(0, QStringLiteral("Render"));
    PovOutput_Switch.Add(1, QStringLiteral("Pov-Edit"));
    PovOutput_Switch.Add(2, QStringLiteral("Pov-File"));
    PovOutput_Switch.setValue(0);

    Output_Switch.Add(0, QStringLiteral("Text"));
    Output_Switch.Add(1, QStringLiteral("OpenGL"));
    Output_Switch.Add(2, QStringLiteral("None"));
    Output_Switch.setValue(1);

    // The colour rows are placed in pixels, not layout units; each picker covers the last ten pixels
    // of its label. The labels belong to the page, which deletes them with itself.
    for (int i = 0; i < 10; ++i) {
        h[i] = new ColorPusher;
        auto *label = new QLabel(QStringLiteral("Color"));
        setPlacement(*label, LeftPos(10, 40), TopPos(25 * i + 10, 20));
        addPlaced(tab2, *label);
        h[i]->setValue(QColor(255, 255, 255));
        setPlacement(*h[i], LeftPos(40, 30), TopPos(25 * i + 10, 20));
        addPlaced(tab2, *h[i]);
    }

    MainTab.addTab(&tab1, t_("L-System"));
    MainTab.addTab(&tab2, t_("Colors"));
    // A page fills the tab control's page area whatever its layout's own size.
    tab1.setMinimumSize(0, 0);
    tab2.setMinimumSize(0, 0);
    MainTab.setCurrentIndex(0);

    // The text output keeps its placement while it is out, for when the output switch brings it back.
    TextOutput.setParent(nullptr);

    gl = new OpenGLExample;
    gl->LParser = LParser;
    placeView(*gl);
    addPlaced(*this, *gl);

    // A main window can be resized and maximised as it stands.
    setWindowTitle(QStringLiteral("Tirvane"));

    // The parser information needs no line underlining switched off: Qt's plain-text view draws none.

    countStart();
    readincludelists();
    VersionCheck();
}

Tirvane2::~Tirvane2() {
    // No thread of a Make may outlive the engine and the window it uses.
    stopMakeAndWait();
    // The view only points at the engine: it goes first.
    delete gl;
    gl = nullptr;
    delete LParser;
    LParser = nullptr;
    delete InMag;
    InMag = nullptr;
    for (ColorPusher *&picker : h) {
        delete picker;
        picker = nullptr;
    }
}

void Tirvane2::OutputMenu() {
    if (!gl)
        return;
    switch (Output_Switch.value()) {
    case 0:
        parkView(*gl);
        addPlaced(*this, TextOutput);
        break;
    case 1:
        TextOutput.setParent(nullptr);
        placeView(*gl);
        gl->show();
        break;
    case 2:
        TextOutput.setParent(nullptr);
        parkView(*gl);
        break;
    default:
        break;
    }
}

void Tirvane2::AnsichtReset() {
    asx = 0;
    asy = 0;
    if (gl)
        gl->Refresh();
}

void Tirvane2::About() {
    AboutClass::run(A, this);
}
