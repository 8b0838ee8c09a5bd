#pragma once

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// The editor's text meets the engine and the description files as single bytes in Windows-1252, so
// that every byte of a file survives opening and saving unchanged and the section sign is the one
// byte 0xA7. The five byte values that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the control characters of the same number, which keeps the round trip lossless.

/// The text as Windows-1252 bytes; a character that has no byte becomes '?'.
QByteArray toWindows1252(const QString &text);

/// The bytes as text; every byte has its character, and toWindows1252 gives the same bytes back.
QString fromWindows1252(const QByteArray &bytes);

/// The editor's whole text as the bytes a description file holds. The raw text keeps the no-break
/// space (byte 0xA0), which the plain-text form would turn into a blank.
QByteArray editorBytes(const QPlainTextEdit &editor);
