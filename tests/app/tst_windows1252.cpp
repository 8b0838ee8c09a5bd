/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions: all 256 byte
 * values round-trip to distinct characters, a table of byte strings maps to exact characters and
 * back, and characters without a byte become '?'. The undefined-byte row shows those bytes mapping
 * to the character with the same number.
 */
#include "Windows1252.h"

#include <QTest>

class TestWindows1252 : public QObject {
    Q_OBJECT

private slots:
    void everyByteSurvivesTheRoundTrip();
    void bytesAndCharacters_data();
    void bytesAndCharacters();
    void charactersWithoutAByte_data();
    void charactersWithoutAByte();
};

// The round trip together with distinct characters shows fromWindows1252 is one-to-one over all
// bytes; indexOf returning i means no earlier position holds the same character.
void TestWindows1252::everyByteSurvivesTheRoundTrip() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromWindows1252(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(toWindows1252(text), all);
    // No two bytes share a character.
    for (int i = 0; i < 256; ++i)
        QCOMPARE(text.indexOf(text.at(i)), i);
}

void TestWindows1252::bytesAndCharacters_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("F[+F]") << QStringLiteral("F[+F]");
    QTest::newRow("section sign") << QByteArray("\xA7(2)") << QStringLiteral(u"\u00A7(2)");
    QTest::newRow("line ends") << QByteArray("a\r\nb\n") << QStringLiteral("a\r\nb\n");
    QTest::newRow("euro") << QByteArray("\x80") << QStringLiteral(u"\u20AC");
    QTest::newRow("undefined byte") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                    << QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D");
    QTest::newRow("quotes and dashes")
        << QByteArray("\x93q\x94\x96") << QStringLiteral(u"\u201Cq\u201D\u2013");
    QTest::newRow("last of the upper controls") << QByteArray("\x9F") << QStringLiteral(u"\u0178");
    QTest::newRow("latin letters") << QByteArray("\xE4\xF6\xFC\xDF\xFF") << QStringLiteral(u"äöüßÿ");
    // The explicit size keeps the zero byte, which a plain literal would end at.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3)
                               << QString(QStringLiteral("a") + QChar(0) + QChar(u'b'));
}

void TestWindows1252::bytesAndCharacters() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(fromWindows1252(bytes), text);
    QCOMPARE(toWindows1252(text), bytes);
}

void TestWindows1252::charactersWithoutAByte_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("outside the code page") << QStringLiteral(u"F\u4E2DF") << QByteArray("F?F");
    // U+0080 gives '?' although byte 0x80 decodes to the euro sign, so encoding is not simply the
    // character's number.
    QTest::newRow("control without a byte of its own") << QStringLiteral(u"\u0080") << QByteArray("?");
    // A character outside the basic plane takes two QChars as a surrogate pair, yet gives a single
    // '?'.
    QTest::newRow("outside the basic plane is one character")
        << QStringLiteral(u"a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
}

void TestWindows1252::charactersWithoutAByte() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toWindows1252(text), bytes);
}

// Runs without a QApplication, since the conversions need no GUI.
QTEST_APPLESS_MAIN(TestWindows1252)
#include "tst_windows1252.moc"
