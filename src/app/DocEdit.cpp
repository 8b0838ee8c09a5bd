#include "DocEdit.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Whether a block from first to last (both included) is longer than DocEdit::longLine.
bool holdsLongLine(QTextBlock block, const QTextBlock &last) {
    for (; block.isValid(); block = block.next()) {
        if (block.length() - 1 > DocEdit::longLine)
            return true;
        if (block == last)
            break;
    }
    return false;
}

// Whether the text holds a line longer than DocEdit::longLine. Only the separators that always end a
// block count, so that a line is never found shorter than the block it becomes.
bool holdsLongLine(const QString &text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == QChar::ParagraphSeparator) {
            if (i - start > DocEdit::longLine)
                return true;
            start = i + 1;
        }
    }
    return text.size() - start > DocEdit::longLine;
}

} // namespace

DocEdit::DocEdit(QWidget *parent) : QPlainTextEdit(parent) {
    // An edit (typing, paste, cut, undo) is announced before the changed lines are laid out, so the
    // wrapping is settled before a long line is laid out. A text replaced whole is measured in
    // setPlainText instead. A new document (setDocument) is not followed; the window never gives its
    // controls one.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { fitWrapping(position, added); });
}

bool DocEdit::canInsertFromMimeData(const QMimeData *source) const {
    return source && !source->text().isEmpty();
}

void DocEdit::insertFromMimeData(const QMimeData *source) {
    if (!source)
        return;
    const QString text = source->text();
    if (text.isEmpty())
        return;
    // The text alone, inserted as Qt inserts plain text.
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

void DocEdit::setPlainText(const QString &text) {
    // The control empties the document before it inserts the new text, and may lay that text out
    // before it announces the insertion. Stopping the wrapping first keeps a long line from being laid
    // out wrapped whatever the order; wrapping comes back once only short lines are left.
    const bool longer = holdsLongLine(text);
    if (longer)
        setLineWrapMode(NoWrap);
    QPlainTextEdit::setPlainText(text);
    if (!longer)
        setLineWrapMode(WidgetWidth);
}

void DocEdit::fitWrapping(int position, int added) {
    const QTextDocument &doc = *document();
    // Nothing to lay out: the text that comes next is measured when it arrives, and under the old
    // wrapping until then.
    if (doc.isEmpty())
        return;
    bool longer = false;
    if (lineWrapMode() == NoWrap) {
        // A long line may have gone anywhere; one look at every line's length is cheap.
        longer = holdsLongLine(doc.begin(), doc.lastBlock());
    } else {
        // Only the changed lines can have grown.
        longer = holdsLongLine(doc.findBlock(position), doc.findBlock(position + added));
    }
    const LineWrapMode mode = longer ? NoWrap : WidgetWidth;
    if (mode != lineWrapMode())
        setLineWrapMode(mode);
}
