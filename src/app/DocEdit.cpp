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

} // namespace

DocEdit::DocEdit(QWidget *parent) : QPlainTextEdit(parent) {
    // The document announces a change before it lays out the changed lines, so the wrapping is settled
    // before a long line is laid out. A new document (setDocument) is not followed; the window never
    // gives its controls one.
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

void DocEdit::fitWrapping(int position, int added) {
    const QTextDocument &doc = *document();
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
