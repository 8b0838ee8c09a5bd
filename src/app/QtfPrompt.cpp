#include "QtfPrompt.h"

#include "QtfConverter.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

void runPrompt(QWidget *parent, QMessageBox::Icon icon, QStringView qtf) {
    // With a parent the prompt is a dialog of that window, which the window manager keeps it above,
    // also while the window itself is not shown yet.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QtfConverter::toHtml(qtf),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.setWindowModality(Qt::ApplicationModal);
    // The prompt's text opens a clicked link with the desktop's handler (QDesktopServices); the keyboard
    // stays with the button, so that Enter always closes the prompt.
    box.setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    box.exec();
}

} // namespace

void PromptOK(QWidget *parent, QStringView qtf) {
    runPrompt(parent, QMessageBox::Information, qtf);
}

void Exclamation(QWidget *parent, QStringView qtf) {
    runPrompt(parent, QMessageBox::Warning, qtf);
}
