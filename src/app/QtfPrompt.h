#pragma once

#include <QStringView>

class QWidget;

/// A modal prompt with an information icon, the QTF text and one "OK" button, titled with the
/// application's name; returns when it is closed. Its links open in the desktop's browser.
void PromptOK(QWidget *parent, QStringView qtf);

/// As PromptOK, with a warning icon.
void Exclamation(QWidget *parent, QStringView qtf);
