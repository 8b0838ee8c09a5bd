#pragma once

#include <QPlainTextEdit>

class QMimeData;

/// The window's multi-line text control: a plain-text editor that wraps its lines at its width, as the
/// program has always shown its text, with two guards. A paste or a drop inserts only the text it
/// carries, read through QMimeData::text(): Qt 6.4's own insertion reads the first of the offered
/// formats and crashes when there is none, which is what the X clipboard offers when nobody owns it. And
/// a document holding a line longer than longLine characters is shown without wrapping: wrapping lays
/// out a line in a time that grows with the square of its length (a minute for a line of a megabyte),
/// while an unwrapped line takes a fraction of a second. An empty document keeps the wrapping it had, so
/// that a text replaced whole never passes through a wrapped, empty document on its way from one long
/// line to the next.
class DocEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    /// The longest line that is still wrapped, in characters.
    static constexpr int longLine = 10000;

    explicit DocEdit(QWidget *parent = nullptr);

    /// Replaces the whole text, settling the wrapping from the new text before the control lays any of
    /// it out. It hides QPlainTextEdit::setPlainText, so it is called on a DocEdit.
    void setPlainText(const QString &text);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    /// Wraps the lines again, or stops wrapping them, after a change of the text at position that
    /// left added characters there.
    void fitWrapping(int position, int added);
};
