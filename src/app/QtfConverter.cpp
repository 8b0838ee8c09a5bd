/*
 * Converts QTF markup to HTML in one left-to-right pass over the input. Converter keeps a cursor,
 * a stack of group formats, the runs of the open paragraph and a stack of open tables. Characters
 * collect into runs that share a character format, and each paragraph end writes its runs as a p
 * element with spans, links and images. A table records the format depth at its start so that each
 * cell can drop groups opened inside it, and whatever is still open at the end is closed. setQtf
 * renders at the layout zoom and then adds the pictures as document resources.
 */
#include "QtfConverter.h"

#include "Layout.h"

#include <QStringList>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <cmath>
#include <numeric>

namespace {

// Character and paragraph format of a group.
struct Format {
    bool bold = false;
    int height = -1; // index into heightUnits, -1 for the view's own font
    bool black = false;
    bool centred = false;
    QString link;

    // Leaves out centred, which belongs to the paragraph: text entering a "=" group with otherwise
    // equal codes extends the previous run.
    bool sameCharacters(const Format &o) const {
        return bold == o.bold && height == o.height && black == o.black && link == o.link;
    }
};

// A piece of a paragraph: text in one format, or a picture.
struct Run {
    Format format;
    QString text;
    QString picture;
    int cx = 0;
    int cy = 0;
};

struct Table {
    std::size_t depth = 0; // format groups open when the table started; a cell closes the rest
    std::vector<int> shares;
    int cell = 0;
};

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
}

class Converter {
public:
    Converter(QStringView text, double zoomFactor) : in(text), zoom(zoomFactor) {}

    // The order of tests matters: "::" and "}}" are markup only inside a table, so "a::b" outside
    // one stays text. An "@@" that readPicture rejects falls through to the last branch and is
    // appended as a literal "@".
    QString convert() {
        while (pos < in.size()) {
            const QChar c = in[pos];
            if (!tables.empty() && c == u':' && peek(1) == u':') {
                pos += 2;
                nextCell();
            } else if (!tables.empty() && c == u'}' && peek(1) == u'}') {
                pos += 2;
                endTable();
            } else if (c == u'[') {
                ++pos;
                openGroup();
            } else if (c == u']') {
                ++pos;
                closeGroup();
            } else if (c == u'&') {
                ++pos;
                endParagraph(true);
            } else if (c == u'`') {
                ++pos;
                if (pos < in.size())
                    append(in[pos++]);
            } else if (c == u'{' && peek(1) == u'{') {
                pos += 2;
                startTable();
            } else if (c == u'@' && peek(1) == u'@' && readPicture()) {
                // the picture is in the paragraph
            } else {
                append(c);
                ++pos;
            }
        }
        // Each endTable flushes pending runs into its cell first. A trailing "&" has already
        // emptied runs, so endParagraph(false) adds nothing: "a&" gives one paragraph, "a&&" gives
        // "a" and one empty paragraph.
        while (!tables.empty())
            endTable();
        endParagraph(false);
        return html;
    }

private:
    QChar peek(qsizetype ahead) const { return pos + ahead < in.size() ? in[pos + ahead] : QChar(); }

    // The lowest size "]" may shrink the format stack to: 1 keeps the base format, and inside a
    // table it is the depth at the table's start, so a "]" in a cell cannot close a group opened
    // before the table.
    std::size_t groundDepth() const { return tables.empty() ? 1 : tables.back().depth; }

    // Codes build on the enclosing format and are read up to a blank, which is consumed, or a "]",
    // which is left for the main loop; unknown codes are skipped. Example "[*3 x]": bold, height
    // index 3, which is 100 units, 16 px at zoom 1.
    void openGroup() {
        Format f = formats.back();
        while (pos < in.size()) {
            const QChar c = in[pos];
            if (c == u' ') {
                ++pos;
                break;
            }
            if (c == u']')
                break; // an empty group; the main loop closes it
            ++pos;
            if (c == u'*') {
                f.bold = true;
            } else if (c == u'=') {
                f.centred = true;
            } else if (c >= u'0' && c <= u'9') {
                f.height = c.unicode() - u'0';
            } else if (c == u'@') {
                if (pos < in.size() && in[pos].isDigit()) {
                    if (in[pos] == u'0')
                        f.black = true;
                    ++pos;
                }
            } else if (c == u'^') {
                // The target runs to the next "^"; without one, the rest of the input becomes the
                // target and the cursor moves to the end.
                const qsizetype end = in.indexOf(u'^', pos);
                const qsizetype stop = end < 0 ? in.size() : end;
                f.link = in.sliced(pos, stop - pos).toString();
                pos = end < 0 ? in.size() : end + 1;
            }
        }
        formats.push_back(std::move(f));
    }

    void closeGroup() {
        if (formats.size() > groundDepth())
            formats.pop_back();
    }

    void append(QChar c) {
        const Format &f = formats.back();
        // Only non-blank characters decide the paragraph's centring, so the last visible text
        // wins.
        if (!c.isSpace())
            paragraphCentred = f.centred, paragraphWritten = true;
        if (runs.empty() || !runs.back().picture.isEmpty() || !runs.back().format.sameCharacters(f))
            runs.push_back(Run{f, {}, {}, 0, 0});
        runs.back().text += c;
    }

    // Parses with a lookahead cursor and commits pos only on success, so on failure the main loop
    // reads the "@" as text. Example "@@logo:600*300 " gives a picture run of 96 by 48 pixels at
    // zoom 1.
    bool readPicture() {
        qsizetype p = pos + 2;
        const qsizetype nameStart = p;
        while (p < in.size() && isNameChar(in[p]))
            ++p;
        const QStringView name = in.sliced(nameStart, p - nameStart);
        if (name.isEmpty() || p >= in.size() || in[p] != u':')
            return false;
        int cx = 0;
        int cy = 0;
        // The ++p inside each call steps over the ":" and the "*".
        if (!readNumber(++p, cx) || p >= in.size() || in[p] != u'*' || !readNumber(++p, cy))
            return false;
        if (p < in.size() && in[p] == u' ')
            ++p;
        pos = p;
        runs.push_back(Run{formats.back(), {}, name.toString(), cx, cy});
        paragraphCentred = formats.back().centred;
        paragraphWritten = true;
        return true;
    }

    // Reads decimal digits at p (at most 7, so the value stays small); false when there are none.
    bool readNumber(qsizetype &p, int &value) const {
        const qsizetype start = p;
        value = 0;
        while (p < in.size() && in[p].isDigit() && p - start < 7)
            value = value * 10 + (in[p++].unicode() - u'0');
        return p > start;
    }

    void endParagraph(bool evenEmpty) {
        if (runs.empty() && !evenEmpty)
            return;
        // A paragraph with no visible text takes its centring from the format open where it ends.
        const bool centred = paragraphWritten ? paragraphCentred : formats.back().centred;
        html += QStringLiteral("<p%1 style=\"margin:0px;%2\">")
                    .arg(centred ? QStringLiteral(" align=\"center\"") : QString(),
                         runs.empty() ? QStringLiteral(" -qt-paragraph-type:empty") : QString());
        if (runs.empty())
            html += QStringLiteral("<br />");
        writeRuns();
        html += QStringLiteral("</p>");
        runs.clear();
        paragraphWritten = false;
    }

    void writeRuns() {
        QString openLink;
        for (const Run &run : runs) {
            // Consecutive runs with the same target share one anchor, and a picture run inside a
            // link group is wrapped in it too.
            if (run.format.link != openLink) {
                if (!openLink.isEmpty())
                    html += QStringLiteral("</a>");
                openLink = run.format.link;
                if (!openLink.isEmpty())
                    html += QStringLiteral("<a href=\"%1\">").arg(openLink.toHtmlEscaped());
            }
            if (!run.picture.isEmpty()) {
                html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" />")
                            .arg(run.picture.toHtmlEscaped())
                            .arg(QtfConverter::pixels(run.cx, zoom))
                            .arg(QtfConverter::pixels(run.cy, zoom));
                continue;
            }
            QStringList style;
            if (run.format.bold)
                style << QStringLiteral("font-weight:bold");
            if (run.format.height >= 0)
                style << QStringLiteral("font-size:%1px")
                             .arg(QtfConverter::pixels(QtfConverter::heightUnits[run.format.height], zoom));
            // A link keeps the view's link colour so that it can be told from the text around it.
            if (run.format.black && run.format.link.isEmpty())
                style << QStringLiteral("color:#000000");
            if (style.isEmpty())
                html += run.text.toHtmlEscaped();
            else
                html += QStringLiteral("<span style=\"%1\">%2</span>")
                            .arg(style.join(u"; "), run.text.toHtmlEscaped());
        }
        if (!openLink.isEmpty())
            html += QStringLiteral("</a>");
    }

    // Flushes the open paragraph before the table's markup. Codes run up to a blank: digit runs
    // are column shares, "f" and "g" take widths, "^" tops the first cell, and other characters
    // such as ":" are skipped. "{{1:3 " gives shares 1 and 3.
    void startTable() {
        endParagraph(false);
        Table table;
        table.depth = formats.size();
        int frame = 0;
        int grid = 0;
        bool top = false;
        while (pos < in.size() && in[pos] != u' ') {
            const QChar c = in[pos];
            int value = 0;
            if (c.isDigit()) {
                readNumber(pos, value);
                table.shares.push_back(value);
            } else {
                ++pos;
                if (c == u'f')
                    readNumber(pos, frame);
                else if (c == u'g')
                    readNumber(pos, grid);
                else if (c == u'^')
                    top = true;
            }
        }
        if (pos < in.size())
            ++pos;
        // Without shares the table has one full-width column.
        if (table.shares.empty())
            table.shares.push_back(1);
        html += QStringLiteral("<table width=\"100%\" border=\"%1\" cellspacing=\"0\" cellpadding=\"0\"><tr>")
                    .arg(frame != 0 || grid != 0 ? 1 : 0);
        tables.push_back(std::move(table));
        openCell(top);
    }

    void openCell(bool top) {
        const Table &t = tables.back();
        const long long total = std::accumulate(t.shares.begin(), t.shares.end(), 0LL);
        // Cell index modulo the share count, so every row reuses the columns.
        const std::size_t column = static_cast<std::size_t>(t.cell) % t.shares.size();
        const long long percent =
            total > 0 ? t.shares[column] * 100LL / total : 100LL / static_cast<long long>(t.shares.size());
        html += QStringLiteral("<td width=\"%1%\" valign=\"%2\">")
                    .arg(percent)
                    .arg(top ? QStringLiteral("top") : QStringLiteral("middle"));
    }

    void closeCell() {
        endParagraph(false);
        // Drops any groups opened inside the cell and left unclosed.
        formats.resize(tables.back().depth);
        html += QStringLiteral("</td>");
    }

    void nextCell() {
        closeCell();
        Table &t = tables.back();
        ++t.cell;
        // A new row starts after every shares.size() cells: with two columns, the third cell
        // (index 2) opens row two.
        if (static_cast<std::size_t>(t.cell) % t.shares.size() == 0)
            html += QStringLiteral("</tr><tr>");
        bool top = false;
        // Any cell code other than "^" is skipped.
        while (pos < in.size() && in[pos] != u' ')
            top = in[pos++] == u'^' || top;
        if (pos < in.size())
            ++pos;
        openCell(top);
    }

    void endTable() {
        closeCell();
        html += QStringLiteral("</tr></table>");
        tables.pop_back();
    }

    QStringView in;
    qsizetype pos = 0;
    double zoom;
    QString html;
    std::vector<Format> formats{Format{}};
    std::vector<Run> runs;
    std::vector<Table> tables;
    bool paragraphCentred = false;
    bool paragraphWritten = false;
};

} // namespace

QString QtfConverter::toHtml(QStringView qtf, double zoom) {
    return Converter(qtf, zoom).convert();
}

QString QtfConverter::toHtml(QStringView qtf) {
    return toHtml(qtf, layoutZoom());
}

QString QtfConverter::object(const QString &name, int cx, int cy) {
    // The same form readPicture accepts, with the optional blank it consumes.
    return QStringLiteral("@@%1:%2*%3 ").arg(name).arg(cx).arg(cy);
}

void QtfConverter::setQtf(QTextBrowser &view, QStringView qtf, const std::vector<QtfPicture> &pictures) {
    view.setHtml(toHtml(qtf));
    // Setting the text clears the document's resources, so the pictures go in afterwards; they are
    // looked up when the text is laid out.
    for (const QtfPicture &picture : pictures)
        view.document()->addResource(QTextDocument::ImageResource, QUrl(picture.name), picture.image);
    // Marks the whole text dirty so it is laid out again with the resources just added.
    view.document()->markContentsDirty(0, view.document()->characterCount());
}

int QtfConverter::pixels(int units, double zoom) {
    // Rounds to nearest: 67 units at zoom 1 is 10.72, so 11 px; 100 units at zoom 1.5 is 24 px.
    return static_cast<int>(std::lround(units * pixelsPerUnit * zoom));
}
