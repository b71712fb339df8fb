// SQL colouring in the query box: which parts of a line are keywords,
// strings, numbers, comments and quoted names (also across lines), that the
// box colours the lines it shows and leaves the rest of a long script
// alone, that typing recolours what follows, and that the colours read on
// light and dark backgrounds.

#include "SqlHighlighter.h"
#include "TestEnvironment.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

using namespace vantrel;
using namespace Qt::StringLiterals;

// Checks SQL colouring at two levels. The table-driven test hands single lines to lexSqlLine()
// with a start state and compares both the spans and the state passed on to the next line. The
// editor tests attach a highlighter to a real QPlainTextEdit and read the formats back from the
// layout of single blocks. Both write their findings in the same letter-and-text notation, so
// expected strings look alike. Colouring may arrive after the call that causes it, so each step
// waits with QTRY_COMPARE on one line before comparing others directly.
Q_DECLARE_METATYPE(SqlLineState)

namespace {

QChar letterOf(SqlToken token)
{
    switch (token) {
    case SqlToken::Keyword:
        return u'K';
    case SqlToken::String:
        return u'S';
    case SqlToken::Number:
        return u'N';
    case SqlToken::Comment:
        return u'C';
    case SqlToken::QuotedName:
        return u'Q';
    }
    // Reached only for a value outside the enumerators above. It gives a visible mark in the
    // result instead of a wrong letter.
    return u'?';
}

// Spans as "K:SELECT|N:1", each with the text it covers.
QString describe(QStringView line, const QList<SqlSpan> &spans)
{
    QStringList parts;
    // Text between spans is left out, so a plain word shows by its absence. sliced() needs start
    // and length to lie within the line; a span that runs past the end is not shortened to fit.
    for (const SqlSpan &span : spans)
        parts << QString(letterOf(span.token)) + u':' + line.sliced(span.start, span.length).toString();
    return parts.join(u'|');
}

// The formats a line of the box holds, described the same way.
QString describeFormats(const QTextBlock &block, const QPalette &palette)
{
    QStringList parts;
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        QChar letter = u'?';
        // A format is told only by its foreground colour, so the palette must be the one the
        // editor was coloured with. There is no break: if two tokens shared a colour, the later
        // one in this list would give the letter. A colour that matches none stays '?'.
        for (SqlToken token : {SqlToken::Keyword, SqlToken::String, SqlToken::Number, SqlToken::Comment,
                               SqlToken::QuotedName})
            if (range.format.foreground().color() == SqlHighlighter::colourFor(token, palette))
                letter = letterOf(token);
        parts << QString(letter) + u':' + block.text().mid(range.start, range.length);
    }
    return parts.join(u'|');
}

double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is first made linear, then weighted, with green counting
    // most. The weights add up to 1, so black gives 0 and white gives 1.
    auto lum = [](const QColor &c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class SqlHighlighterTest : public QObject {
    Q_OBJECT
private slots:
    void lexRules_data();
    void lexRules();
    void coloursOnlyWhatIsShown();
    void typingRecoloursFollowingLines();
    void coloursReadOnTheBackground();
};

void SqlHighlighterTest::lexRules_data()
{
    QTest::addColumn<SqlLineState>("start");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<SqlLineState>("end");
    const auto N = SqlLineState::Normal;
    // Digits that continue a word are no numbers: t1, col2 and x1 give no span, while 42 and 3.5
    // do. Keywords keep the case they were written in.
    QTest::newRow("keywords any case, names and numbers")
        << N << u"select t1.col2, 42 From [dbo].t WHERE x1 >= 3.5"_s
        << u"K:select|N:42|K:From|Q:[dbo]|K:WHERE|N:3.5"_s << N;
    // The doubled quote does not end the string, so the first -- is still inside it. The quote in
    // "one's" lies in the comment and opens nothing, which is why the line ends Normal.
    QTest::newRow("string holding -- and a doubled quote")
        << N << u"SELECT 'it''s -- not a comment', 1 -- real one's"_s
        << u"K:SELECT|S:'it''s -- not a comment'|N:1|C:-- real one's"_s << N;
    QTest::newRow("comment holding a quote")
        << N << u"SELECT 1 /* don't stop */ + 2"_s << u"K:SELECT|N:1|C:/* don't stop */|N:2"_s << N;
    QTest::newRow("quoted names with their quote doubled")
        << N << u"[a]]b] `sel``ect` \"fr\"\"om\" [x--y]"_s
        << u"Q:[a]]b]|Q:`sel``ect`|Q:\"fr\"\"om\"|Q:[x--y]"_s << N;
    // The N prefix belongs to the string's span. Signs do not belong to numbers, except in an
    // exponent: "- 7" gives 7, but 1.5e-3 is one span.
    QTest::newRow("number forms, not inside words")
        << N << u"N'abc' + 0x1F + 1.5e-3 + .5 - 7 + x9 + @v1 + #t2"_s
        << u"S:N'abc'|N:0x1F|N:1.5e-3|N:.5|N:7"_s << N;
    QTest::newRow("block comment opens") << N << u"SELECT /* open 'quote"_s << u"K:SELECT|C:/* open 'quote"_s
                                         << SqlLineState::BlockComment;
    QTest::newRow("block comment goes on")
        << SqlLineState::BlockComment << u"still -- 'in' it"_s << u"C:still -- 'in' it"_s
        << SqlLineState::BlockComment;
    QTest::newRow("block comment closes")
        << SqlLineState::BlockComment << u"end */ FROM t"_s << u"C:end */|K:FROM"_s << N;
    QTest::newRow("string runs past the line")
        << N << u"WHERE a = 'abc"_s << u"K:WHERE|S:'abc"_s << SqlLineState::SingleQuoted;
    QTest::newRow("string ends on a later line")
        << SqlLineState::SingleQuoted << u"d''ef' OR 1"_s << u"S:d''ef'|K:OR|N:1"_s << N;
    QTest::newRow("bracketed name ends on a later line")
        << SqlLineState::Bracketed << u"name] AND"_s << u"Q:name]|K:AND"_s << N;
    // One minus is an operator and stays plain. Two together start a comment that takes the 2 with
    // it.
    QTest::newRow("two dashes after a minus") << N << u"a-1 --2"_s << u"N:1|C:--2"_s << N;
    // No span comes out, yet the state has to pass through unchanged; otherwise a comment would
    // end at its first empty line.
    QTest::newRow("empty line inside a comment")
        << SqlLineState::BlockComment << QString() << QString() << SqlLineState::BlockComment;
}

void SqlHighlighterTest::lexRules()
{
    QFETCH(SqlLineState, start);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(SqlLineState, end);
    QList<SqlSpan> spans;
    const SqlLineState ended = lexSqlLine(line, start, spans);
    QCOMPARE(describe(line, spans), expected);
    QCOMPARE(ended, end);
}

void SqlHighlighterTest::coloursOnlyWhatIsShown()
{
    // A long script whose first line opens a comment closed near its end.
    QStringList lines{u"/* opening"_s};
    for (int i = 1; i < 200000; ++i)
        lines << QStringLiteral("SELECT %1 FROM t").arg(i);
    lines << u"end */ SELECT 'x'"_s;
    QPlainTextEdit editor;
    new SqlHighlighter(&editor);
    editor.resize(500, 200);
    editor.setPlainText(lines.join(u'\n'));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTextDocument *doc = editor.document();
    const QPalette palette = editor.palette();
    // Taken alone, this line would give a keyword, a number and another keyword. That it is one
    // comment shows the state was carried over from block 0.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:SELECT 1 FROM t"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"C:/* opening"_s);
    // Far below the screen nothing was read.
    QCOMPARE(doc->findBlockByNumber(100000).userState(), -1);
    // A block's user state is -1 until one is set, so together with the empty formats this shows
    // that the block was neither lexed nor coloured.
    QVERIFY(doc->findBlockByNumber(100000).layout()->formats().isEmpty());

    // The jump to the end brings the last line into view. Its right colours depend on the comment
    // opened 200000 lines above, so the state must be followed through all the lines that were
    // passed over.
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(describeFormats(doc->lastBlock(), palette), u"C:end */|K:SELECT|S:'x'"_s);
    QCOMPARE(describeFormats(doc->lastBlock().previous(), palette), u"C:SELECT 199999 FROM t"_s);
}

void SqlHighlighterTest::typingRecoloursFollowingLines()
{
    QPlainTextEdit editor;
    new SqlHighlighter(&editor);
    editor.resize(500, 200);
    editor.setPlainText(u"SELECT 1\nFROM t\nWHERE x = 2"_s);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTextDocument *doc = editor.document();
    const QPalette palette = editor.palette();
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"K:FROM"_s);

    // Typing /* at the end of the first line makes the rest a comment.
    editor.setFocus();
    // setPlainText() leaves the cursor at the start of the document, so End goes to the end of
    // "SELECT 1", not of the last line.
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClicks(&editor, u" /*"_s);
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"C:WHERE x = 2"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"K:SELECT|N:1|C:/*"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:FROM t"_s);

    // Taking the star away brings the colours back.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    // The first line now reads "SELECT 1 /". A lone slash is plain text, so it adds no span and no
    // longer changes the lines below.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"K:WHERE|N:2"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"K:SELECT|N:1"_s);

    // A new line typed in the middle is coloured too.
    QTest::keyClick(&editor, Qt::Key_Return);
    // The cursor stood at the end of the first line, so the note becomes block 1 and FROM moves
    // down to block 2.
    QTest::keyClicks(&editor, u"-- 'note'"_s);
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:-- 'note'"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"K:FROM"_s);
}

void SqlHighlighterTest::coloursReadOnTheBackground()
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    for (const QPalette &palette : {light, dark}) {
        for (SqlToken token : {SqlToken::Keyword, SqlToken::String, SqlToken::Number, SqlToken::Comment,
                               SqlToken::QuotedName}) {
            const double ratio = contrast(SqlHighlighter::colourFor(token, palette), palette.color(QPalette::Base));
            // The check stops at the first failure, and one slot covers ten pairs of token and
            // background, so the message has to say which pair failed and by how much.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("token %1 on %2: %3")
                                                  .arg(letterOf(token))
                                                  .arg(palette.color(QPalette::Base).name())
                                                  .arg(ratio)));
        }
    }
}

VANTREL_TEST_MAIN(SqlHighlighterTest)
#include "tst_sqlhighlighter.moc"
