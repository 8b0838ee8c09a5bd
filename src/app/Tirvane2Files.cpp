// The "File" and "Help" menus and the file commands behind them.
#include "Tirvane2.h"

#include "LParserClass.h"
#include "OpenGLExample.h"
#include "SafeFile.h"
#include "Windows1252.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr int messageMsecs = 2000;

// The menus carry their help texts, but the window shows none of them: Qt would put them in the
// status bar on hover, and an empty one would wipe a load or save message before its two seconds.
class HelpLineOff : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::StatusTip; }
};

QAction *addItem(QMenu &bar, const QString &text, const QIcon &icon, const QKeySequence &key,
                 const QString &help) {
    QAction *item = bar.addAction(icon, text);
    item->setShortcut(key);
    item->setStatusTip(help);
    return item;
}

// Both dialogs start in the examples' folder below the working directory at every use, wherever the
// user went the last time, and offer the one filter row.
void prepareDialog(QFileDialog &dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({QStringLiteral("L-System files (*.lin)")});
    dialog.setDirectory(QDir::currentPath() + QStringLiteral("/lsys"));
}

// A dialog is a child of the window, so that window managers keep it above the window.
void adopt(QWidget &window, QWidget &dialog) {
    if (dialog.parentWidget() != &window)
        dialog.setParent(&window, dialog.windowFlags() | Qt::Dialog);
}

// The folder of a path with its trailing separator, so that folder and name make the path again.
QString folderOf(const QString &path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString nameOf(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::string localPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// True when the editor's text may be replaced: it is not modified, or the user agrees to lose it.
bool mayDiscard(Tirvane2 &window) {
    if (!window.tab1.TextEdit.document()->isModified())
        return true;
    QMessageBox question(QMessageBox::Question, QString(), QStringLiteral("File modified. Discard changes?"),
                         QMessageBox::Yes | QMessageBox::No, &window);
    return question.exec() == QMessageBox::Yes;
}

} // namespace

QFileDialog &UWordFs() {
    // Created on first use and then kept: the window that shows it adopts it and ends it with itself.
    static QPointer<QFileDialog> dialog;
    if (!dialog) {
        dialog = new QFileDialog;
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    return *dialog;
}

void Tirvane2::FileMenu(QMenu &bar) {
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DialogOpenButton);
    const QIcon saveIcon = style()->standardIcon(QStyle::SP_DialogSaveButton);
    // The item texts and the handler names run crosswise: "Save.." saves to the current file, "Save as .."
    // always asks.
    connect(addItem(bar, QStringLiteral("Open.."), openIcon, QKeySequence(Qt::CTRL | Qt::Key_O),
                    QStringLiteral("Open L-System")),
            &QAction::triggered, this, &Tirvane2::Open);
    connect(addItem(bar, QStringLiteral("Save.."), saveIcon, QKeySequence(Qt::CTRL | Qt::Key_S),
                    QStringLiteral("Save L-System")),
            &QAction::triggered, this, &Tirvane2::Saveas);
    connect(addItem(bar, QStringLiteral("Save as .."), saveIcon, {}, QStringLiteral("Save L-System as ..")),
            &QAction::triggered, this, &Tirvane2::Save);
    connect(addItem(bar, QStringLiteral("Make"), {}, QKeySequence(Qt::CTRL | Qt::Key_M),
                    QStringLiteral("Parse L-System")),
            &QAction::triggered, this, &Tirvane2::Parse);
    connect(addItem(bar, QStringLiteral("Reset 3D-View"), {}, QKeySequence(Qt::CTRL | Qt::Key_R),
                    QStringLiteral("Reset 3D-View")),
            &QAction::triggered, this, &Tirvane2::AnsichtReset);
    connect(addItem(bar, QStringLiteral("About.."), {}, {}, {}), &QAction::triggered, this, &Tirvane2::About);
    bar.addSeparator();
    connect(addItem(bar, QStringLiteral("Exit"), {}, QKeySequence(Qt::CTRL | Qt::Key_Q), {}),
            &QAction::triggered, this, &Tirvane2::Quit);
    menu->installEventFilter(new HelpLineOff(menu));
}

void Tirvane2::HelpMenu(QMenu &bar) {
    connect(addItem(bar, QStringLiteral("About"), {}, {}, {}), &QAction::triggered, this, &Tirvane2::About);
}

void Tirvane2::Open() {
    if (!mayDiscard(*this))
        return;
    adopt(*this, fs);
    fs.setAcceptMode(QFileDialog::AcceptOpen);
    fs.setFileMode(QFileDialog::ExistingFile);
    prepareDialog(fs);
    if (fs.exec() != QDialog::Accepted || fs.selectedFiles().isEmpty())
        return;
    const QString path = fs.selectedFiles().constFirst();
    std::printf("Verzeichnis: \"%s\"\n", QFile::encodeName(folderOf(path)).constData());
    std::printf("Filename: \"%s\"\n", QFile::encodeName(nameOf(path)).constData());
    OpenFile(path);
}

void Tirvane2::OpenFile(const QString &path) {
    Load(path);
}

void Tirvane2::Load(const QString &path) {
    // A file that cannot be read changes nothing, so that a later "Save.." cannot write the old text
    // over it.
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFile::NoError) {
        statusbar->showMessage(QStringLiteral("Could not load file ") + path, messageMsecs);
        return;
    }
    Filename = nameOf(path);
    Verzeichnis = folderOf(path);
    tab1.TextEdit.setPlainText(fromWindows1252(bytes));
    tab1.TextEdit.document()->setModified(false);
    setWindowTitle(Filename);
    statusbar->showMessage(QStringLiteral("File ") + path + QStringLiteral(" loadet."), messageMsecs);
}

void Tirvane2::Save() {
    QFileDialog &dialog = UWordFs();
    adopt(*this, dialog);
    dialog.setDefaultSuffix(QStringLiteral("lin"));
    prepareDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    Filename = nameOf(path);
    Verzeichnis = folderOf(path);
    SaveFile();
    setWindowTitle(Filename);
}

void Tirvane2::Saveas() {
    if (Filename.isEmpty())
        Save();
    else
        SaveFile();
}

void Tirvane2::SaveFile() {
    Speichern();
}

void Tirvane2::Speichern() {
    std::printf("Speicher Filename=\"%s\"\n Verzeichnis=\"%s\"\n", QFile::encodeName(Filename).constData(),
                QFile::encodeName(Verzeichnis).constData());
    const QString path = Verzeichnis + Filename;
    // The old file stays whole until every byte of the new text is on disk.
    if (!replaceFileContents(localPath(path), editorBytes(tab1.TextEdit).toStdString())) {
        statusbar->showMessage(QStringLiteral("Could not save file ") + path, messageMsecs);
        return;
    }
    tab1.TextEdit.document()->setModified(false);
    statusbar->showMessage(QStringLiteral("File ") + path + QStringLiteral(" saved."), messageMsecs);
}

void Tirvane2::Quit() {
    if (!mayDiscard(*this))
        return;
    discardAgreed = true;
    // No thread of a Make may still use the engine or the view when they go.
    stopMakeAndWait();
    delete LParser;
    LParser = nullptr;
    delete gl;
    gl = nullptr;
    close();
    std::puts("bye");
}

void Tirvane2::closeEvent(QCloseEvent *event) {
    // Closing by the window manager loses the editor's text as "Exit" does, so it asks the same question.
    // The program's entry then ends, and the window's destruction cancels a running Make and waits for it.
    if (!discardAgreed && !mayDiscard(*this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
