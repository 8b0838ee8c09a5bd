#pragma once

#include <QImage>
#include <QString>
#include <QStringView>

#include <vector>

class QTextBrowser;

/// A picture that a QTF text embeds by name (see QtfConverter::object).
struct QtfPicture {
    QString name;
    QImage image;
};

/// Turns the QTF markup of the program's texts into Qt rich text (HTML) for QTextBrowser and
/// QMessageBox. The subset understood:
///   [codes text]    a group: the codes, ended by one blank, apply to the text up to the matching "]":
///                   "*" bold, "=" centred paragraphs, "0".."9" font height, "^target^" link,
///                   "@0" black ink (other ink digits are ignored);
///   &               ends the paragraph ("&&" leaves an empty one between);
///   {{1:1f0g0 a :: b}}  a table: column shares, frame width f and grid width g (any non-zero width
///                   draws lines), cells separated by "::", each "::" followed by cell codes and one
///                   blank; "^" puts the cell's content at its top, otherwise it is centred vertically;
///   @@name:cx*cy    an embedded picture, cx by cy units, followed by one optional blank;
///   `c              the character c itself.
/// Sizes are rich-text units of 1/600 inch, shown at 96 pixels per inch times the zoom. A paragraph is
/// centred when its last non-blank text was written inside a "=" group. Unbalanced markup never fails:
/// a stray "]" is ignored and whatever is open at the end is closed.
class QtfConverter {
public:
    /// Pixels per rich-text unit at zoom 1.
    static constexpr double pixelsPerUnit = 96.0 / 600.0;

    /// QTF's ten predefined font heights, "[0" to "[9", in rich-text units.
    static constexpr int heightUnits[10] = {50, 67, 84, 100, 134, 167, 200, 234, 300, 400};

    /// The rich text for a QTF text, with sizes at the given zoom.
    static QString toHtml(QStringView qtf, double zoom);

    /// The rich text for a QTF text at the layout zoom.
    static QString toHtml(QStringView qtf);

    /// The QTF piece that embeds the picture `name` at cx by cy rich-text units. Names are made of
    /// letters, digits, '-', '_' and '.'.
    static QString object(const QString &name, int cx, int cy);

    /// Shows a QTF text in a rich-text view, with the pictures it embeds.
    static void setQtf(QTextBrowser &view, QStringView qtf, const std::vector<QtfPicture> &pictures = {});

    /// A size in rich-text units in pixels at the given zoom.
    static int pixels(int units, double zoom);
};
