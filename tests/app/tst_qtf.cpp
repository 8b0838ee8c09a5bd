/*
 * Checks that QtfConverter turns its bracket markup into HTML that QTextDocument reads as the
 * intended rich text. The tests do not compare HTML: describe() loads the HTML into a document,
 * and describeFrame() and describeBlock() flatten it into a short string that each test compares
 * with its expectation. brokenMarkupStillConverts is the exception: it reads the raw HTML and only
 * checks that tags are balanced. Heights and picture sizes depend on the zoom passed to toHtml, so
 * most tests use a zoom of 1.0.
 */
#include "QtfConverter.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

// A compact, readable account of rich text as Qt understands it: blocks separated by " / ", a centred
// block starting with "=", fragments separated by "|", each as "{attributes}text" (b bold, Npx height,
// ink black, ->target link) or plain text, pictures as "<img name WxH>", a table as "{{ cell :: cell }}".
QString describeBlock(const QTextBlock &block) {
    QString out;
    // Only horizontal centring is recorded; other alignments leave the block unmarked.
    if (block.blockFormat().alignment() & Qt::AlignHCenter)
        out += u'=';
    QStringList fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // Images are listed before the attribute checks, so a picture never gets a bold or height
        // prefix even when its format carries one.
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            fragments
                << QStringLiteral("<img %1 %2x%3>").arg(image.name()).arg(image.width()).arg(image.height());
            continue;
        }
        QStringList attributes;
        if (format.fontWeight() >= QFont::Bold)
            attributes << QStringLiteral("b");
        // Only an explicit pixel size counts; heights set in points would not show up here.
        if (format.hasProperty(QTextFormat::FontPixelSize))
            attributes << QStringLiteral("%1px").arg(format.intProperty(QTextFormat::FontPixelSize));
        // Ink means an explicit foreground that is black. A fragment without a foreground property
        // gets no mark even though it also renders black.
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().color() == Qt::black)
            attributes << QStringLiteral("ink");
        if (format.isAnchor())
            attributes << QStringLiteral("->") + format.anchorHref();
        // A fragment with no attributes keeps no braces, so plain text reads exactly as written,
        // e.g. "Just text".
        fragments << (attributes.isEmpty() ? QString() : u'{' + attributes.join(u',') + u'}') +
                         fragment.text();
    }
    return out + fragments.join(u'|');
}

QString describeFrame(QTextFrame *frame) {
    QStringList blocks;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        // Any child frame is treated as a table. A frame that is not a QTextTable gives no cells
        // and prints as "{{  }}".
        if (QTextFrame *child = it.currentFrame()) {
            auto *table = qobject_cast<QTextTable *>(child);
            QStringList cells;
            for (int r = 0; table && r < table->rows(); ++r)
                for (int c = 0; c < table->columns(); ++c) {
                    QStringList cellBlocks;
                    const QTextTableCell cell = table->cellAt(r, c);
                    // Each cell may hold several paragraphs; they are joined with " / " just like
                    // top-level blocks, and cells are joined with " :: " in row order.
                    for (auto b = cell.begin(); !b.atEnd(); ++b)
                        if (b.currentBlock().isValid())
                            cellBlocks << describeBlock(b.currentBlock());
                    cells << cellBlocks.join(QStringLiteral(" / "));
                }
            blocks << QStringLiteral("{{ ") + cells.join(QStringLiteral(" :: ")) + QStringLiteral(" }}");
        } else if (it.currentBlock().isValid()) {
            blocks << describeBlock(it.currentBlock());
        }
    }
    // Qt puts an empty block before and after a table; they are not the text's own.
    for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
        const bool besideTable = (i > 0 && blocks[i - 1].startsWith(QStringLiteral("{{ "))) ||
                                 (i + 1 < blocks.size() && blocks[i + 1].startsWith(QStringLiteral("{{ ")));
        if (blocks[i].isEmpty() && besideTable)
            blocks.removeAt(i);
    }
    return blocks.join(QStringLiteral(" / "));
}

// Converts at zoom 1.0, the scale that all the pixel sizes in the expectations assume.
QString describe(const QString &qtf) {
    QTextDocument document;
    document.setHtml(QtfConverter::toHtml(qtf, 1.0));
    return describeFrame(document.rootFrame());
}

// Returns the first table among the root frame's direct children. It returns null if there is
// none, and it never finds tables nested inside other frames.
QTextTable *firstTable(QTextDocument &document) {
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    return nullptr;
}

// The About text with all of its pieces, with stand-ins for the author's name, mail address and the two
// web addresses, which the program itself leaves out.
const QString allAboutPieces = QStringLiteral(
    "[@0 {{1:1f0g0 @@pic:2000*2000  ::^ [= [* [9 Tirvane ]] [1 &written by A. Author [^mailto:a@b.example^ "
    "a@b.example]] && Interpreter for Stochastic, Context-Sensitive and Parametric L-Systems with OpenGL and "
    "Povray support. && Although not required I strongly suggest installing the free Raytracer "
    "[^http://ray.example/^ Povray] for visualization. & A Tutorial and further Help can be found at the "
    "Tirvane Website [^http://site.example/^ http://site.example/]]  }}]");

} // namespace

class TestQtf : public QObject {
    Q_OBJECT

private slots:
    void convertsMarkup_data();
    void convertsMarkup();
    void promptTexts_data();
    void promptTexts();
    void tableWithPicture();
    void fullAboutText();
    void heightsFollowTheZoom();
    void brokenMarkupStillConverts();
};

void TestQtf::convertsMarkup_data() {
    QTest::addColumn<QString>("qtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Just text"
                           << "Just text";
    QTest::newRow("bold group") << "[* bold] plain"
                                << "{b}bold| plain";
    // The characters after "[" up to the first blank are format codes, so "x" is taken as a code
    // and dropped, and only "y" remains as bold text.
    QTest::newRow("codes run to the blank") << "[*x y]"
                                            << "{b}y";
    QTest::newRow("centred") << "[= middle]"
                             << "=middle";
    // Height codes map to pixel sizes: 9 gives 64 px and 1 gives 11 px at zoom 1.0.
    QTest::newRow("largest height") << "[9 big]"
                                    << "{64px}big";
    QTest::newRow("second-smallest height") << "[1 small]"
                                            << "{11px}small";
    QTest::newRow("ink") << "[@0 black]"
                         << "{ink}black";
    QTest::newRow("link") << "[^http://x.example/a?b=1^ label]"
                          << "{->http://x.example/a?b=1}label";
    QTest::newRow("bold link") << "[*^t^ x]"
                               << "{b,->t}x";
    // Nested formats add up: the inner group keeps the outer bold and adds 64 px. The blanks next
    // to the inner group stay with the outer text.
    QTest::newRow("nested groups add up") << "[* a [9 b] c]"
                                          << "{b}a |{b,64px}b|{b} c";
    QTest::newRow("new paragraph") << "one&two"
                                   << "one / two";
    QTest::newRow("empty paragraph between") << "one&&two"
                                             << "one /  / two";
    QTest::newRow("paragraph keeps its group") << "[* a&b]"
                                               << "{b}a / {b}b";
    // A paragraph takes its alignment from the last text in it. Here " c" lies outside the
    // centring group, so the second paragraph is not centred.
    QTest::newRow("centring follows the last text") << "[= a&b] c"
                                                    << "=a / b c";
    // Text that is only blanks does not count as last text, so the centring of "b" stands.
    QTest::newRow("trailing blanks keep the centring") << "[= a&b] "
                                                       << "=a / =b ";
    QTest::newRow("escapes") << "`[x`] `& `` `{{"
                             << "[x] & ` {{";
    // "&" starts a new paragraph even inside an HTML entity, and "<b>" is escaped so that it shows
    // as text.
    QTest::newRow("html characters are text") << "<b>&amp;"
                                              << "<b> / amp;";
    QTest::newRow("single brace is text") << "{a}"
                                          << "{a}";
    QTest::newRow("empty group") << "a[]b"
                                 << "ab";
    QTest::newRow("stray closing bracket") << "a]b"
                                           << "ab";
    QTest::newRow("unclosed group ends with the text") << "[* a"
                                                       << "{b}a";
    // Only "@0" sets an ink; any other digit after "@" leaves the text unmarked.
    QTest::newRow("other ink digits are ignored") << "[@3 a]"
                                                  << "a";
    // Without a name, a colon and a size after "@@", the text is no picture and stays literal.
    QTest::newRow("not a picture") << "@@ mail@@x"
                                   << "@@ mail@@x";
}

void TestQtf::convertsMarkup() {
    QFETCH(QString, qtf);
    QFETCH(QString, expected);
    QCOMPARE(describe(qtf), expected);
}

void TestQtf::promptTexts_data() {
    QTest::addColumn<QString>("qtf");
    QTest::addColumn<QString>("expected");

    const QString address = QStringLiteral("http://www.povray.example/");
    QTest::newRow("raytracer missing")
        << QStringLiteral(
               "[* ERROR: Could not find Povray, raytracing will not work.&] [ Install Povray from [^") +
               address + QStringLiteral("^ ") + address + QStringLiteral("] or fix your registry.]")
        << QStringLiteral("{b}ERROR: Could not find Povray, raytracing will not work. / Install Povray from |"
                          "{->http://www.povray.example/}http://www.povray.example/| or fix your registry.");

    // The notice leaves its bold group open; it ends with the text.
    const QString download = QStringLiteral("http://host.example/tirvane.rar");
    // The bold group is never closed, yet its bold still covers the link and runs to the end of
    // the text.
    QTest::newRow("new version")
        << QStringLiteral("[* New Version Is Available At [^") + download + QStringLiteral("^ ") + download +
               QStringLiteral("]")
        << QStringLiteral("{b}New Version Is Available At |{b,->http://host.example/tirvane.rar}"
                          "http://host.example/tirvane.rar");

    // Text without any markup passes through unchanged.
    QTest::newRow("discard question") << QStringLiteral("File modified. Discard changes?")
                                      << QStringLiteral("File modified. Discard changes?");
}

void TestQtf::promptTexts() {
    QFETCH(QString, qtf);
    QFETCH(QString, expected);
    QCOMPARE(describe(qtf), expected);
}

void TestQtf::tableWithPicture() {
    // Builds the picture with QtfConverter::object, so the test does not depend on how the picture
    // is written in markup, and puts it in a two-cell table with black ink.
    const QString qtf = QStringLiteral("[@0 {{1:1f0g0 ") +
                        QtfConverter::object(QStringLiteral("pic"), 2000, 2000) +
                        QStringLiteral(" ::^ right}}] after");
    QTextDocument document;
    document.setHtml(QtfConverter::toHtml(qtf, 1.0));
    QTextTable *table = firstTable(document);
    QVERIFY(table);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 2);
    const QTextTableFormat format = table->format();
    QCOMPARE(format.border(), 0.0);
    QCOMPARE(format.width(), QTextLength(QTextLength::PercentageLength, 100));
    // The "^" before the second cell's text is expected to align that cell to the top; the first
    // cell stays vertically centred.
    QCOMPARE(table->cellAt(0, 0).format().verticalAlignment(), QTextCharFormat::AlignMiddle);
    QCOMPARE(table->cellAt(0, 1).format().verticalAlignment(), QTextCharFormat::AlignTop);

    // 2000 units at 600 per inch on a 96 dpi screen are 320 pixels; the cells share the width.
    QCOMPARE(describe(qtf), QStringLiteral("{{ <img pic 320x320>|{ink}  :: {ink}right }} / after"));
    const QString html = QtfConverter::toHtml(qtf, 1.0);
    // Each of the two cells is given half the table width in the HTML itself, which QTextTable
    // does not report per cell.
    QCOMPARE(html.count(QStringLiteral("<td width=\"50%\"")), 2);
}

void TestQtf::fullAboutText() {
    QCOMPARE(
        describe(allAboutPieces),
        QStringLiteral("{{ <img pic 320x320>|{ink}  :: "
                       "={b,64px,ink}Tirvane  / "
                       "={11px,ink}written by A. Author |{11px,->mailto:a@b.example}a@b.example|{ink}  / "
                       "= / "
                       "={ink}Interpreter for Stochastic, Context-Sensitive and Parametric L-Systems with "
                       "OpenGL and Povray support.  / "
                       "= / "
                       "={ink}Although not required I strongly suggest installing the free Raytracer "
                       "|{->http://ray.example/}Povray|{ink} for visualization.  / "
                       "={ink}A Tutorial and further Help can be found at the Tirvane Website "
                       "|{->http://site.example/}http://site.example/|{ink}  }}"));
}

void TestQtf::heightsFollowTheZoom() {
    QTextDocument document;
    // At zoom 1.5 height 9 becomes 64 × 1.5 = 96 px. The picture becomes 2000 / 600 × 96 × 1.5 =
    // 480 by 1000 / 600 × 96 × 1.5 = 240 pixels.
    document.setHtml(QtfConverter::toHtml(u"[9 a]@@p:2000*1000", 1.5));
    QCOMPARE(describeFrame(document.rootFrame()), QStringLiteral("{96px}a|<img p 480x240>"));
}

void TestQtf::brokenMarkupStillConverts() {
    // Every cut of a text with every construct, and some nonsense, gives balanced rich text.
    QStringList inputs;
    // Takes every prefix from the empty string up to the full About text, so each construct is
    // also cut off at every character.
    for (qsizetype n = 0; n <= allAboutPieces.size(); ++n)
        inputs << allAboutPieces.left(n);
    inputs << QStringLiteral("]]]]::}}") << QStringLiteral("{{::::}}}}")
           << QStringLiteral("{{1:0:0 a::b::c::d}}") << QStringLiteral("[^^^^ x]")
           << QStringLiteral("@@p:99999999999*1 x") << QStringLiteral("`");
    // The word boundary keeps longer names such as "<pre" from counting as "p". The optional slash
    // tells a closing tag from an opening one.
    const QRegularExpression tags(QStringLiteral("<(/?)(p|a|table|tr|td|span)\\b"));
    for (const QString &input : inputs) {
        const QString html = QtfConverter::toHtml(input, 1.0);
        QMap<QString, int> open;
        for (auto it = tags.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            open[m.captured(2)] += m.captured(1).isEmpty() ? 1 : -1;
            // A count below zero means a tag was closed before it was opened. The check after the
            // loop requires every count to end at zero.
            QVERIFY2(open[m.captured(2)] >= 0, qPrintable(input));
        }
        for (auto it = open.cbegin(); it != open.cend(); ++it)
            QVERIFY2(it.value() == 0, qPrintable(input + QStringLiteral(" -> ") + html));
    }
}

QTEST_MAIN(TestQtf)
#include "tst_qtf.moc"
