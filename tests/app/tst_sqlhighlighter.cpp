// SQL colouring in the query box: which parts of a line are keywords,
// strings, numbers, comments and quoted names (also across lines), that the
// box colours the lines it shows and leaves the rest of a long script
// alone, that typing recolours what follows, and that the colours read on
// light and dark backgrounds; in the main window, that the colours follow
// the database type of the profile panel.

#include "Form1.h"
#include "SqlHighlighter.h"
#include "TestEnvironment.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

using namespace vantrel;
using namespace Qt::StringLiterals;

// Checks a line-by-line SQL lexer and the colouring a query box shows. The lexer rows give
// lexSqlLine one line and the state the line above left, then compare the spans and the state
// handed on. The box tests set or type text and read the formats back from the line layouts. Spans
// and formats are both turned into the same short description, so expectations read alike. Each
// box test first waits for the line it looks at, as colours may come after the event that causes
// them. The macro lets SqlLineState be a column of test data.
Q_DECLARE_METATYPE(SqlLineState)

namespace vantrel {
// QCOMPARE finds this by argument-dependent lookup, so it has to stay in namespace vantrel. A
// mismatch then prints the construct's number, a slash and the comment depth; a comment opened
// once ends in "/1".
char *toString(const SqlLineState &state)
{
    // Qt Test frees the returned text with delete[], so it must be a heap copy; the QByteArray
    // built here is gone when the statement ends.
    return qstrdup(QByteArray::number(int(state.construct)) + '/' + QByteArray::number(state.commentDepth));
}
} // namespace vantrel

namespace {

// The switch has no default, so a compiler can warn when a new token has no letter; such a token
// reads as '?' and fails the comparison.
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
    return u'?';
}

// Spans as "K:SELECT|N:1", each with the text it covers.
QString describe(QStringView line, const QList<SqlSpan> &spans)
{
    QStringList parts;
    // Text outside the spans leaves no trace, so a comma or a plain name is tested by its absence.
    // Each span must lie inside the line, which sliced() requires.
    for (const SqlSpan &span : spans)
        parts << QString(letterOf(span.token)) + u':' + line.sliced(span.start, span.length).toString();
    return parts.join(u'|');
}

// The formats a line of the box holds, described the same way.
QString describeFormats(const QTextBlock &block, const QPalette &palette)
{
    QStringList parts;
    // Highlighting lives in the layout's format ranges and not in the document's own character
    // formats, so it has to be read here.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        // A range is named by its colour alone: '?' stays when no token has that colour, and if
        // two tokens shared one, the later in the list would win. The palette must therefore be
        // the one the box was coloured with.
        QChar letter = u'?';
        for (SqlToken token : {SqlToken::Keyword, SqlToken::String, SqlToken::Number, SqlToken::Comment,
                               SqlToken::QuotedName})
            if (range.format.foreground().color() == SqlHighlighter::colourFor(token, palette))
                letter = letterOf(token);
        parts << QString(letter) + u':' + block.text().mid(range.start, range.length);
    }
    return parts.join(u'|');
}

// The formats of every line of the box, one line of description each.
QString describeAllFormats(const QPlainTextEdit *editor)
{
    // A line without colours still adds an empty entry, so line n of the description stays line n
    // of the box.
    QStringList lines;
    for (QTextBlock block = editor->document()->firstBlock(); block.isValid(); block = block.next())
        lines << describeFormats(block, editor->palette());
    return lines.join(u'\n');
}

// Picks an entry of a drop-down list with the keyboard: Alt+Down opens it,
// the arrows go to the entry, Return takes it.
void chooseFromList(QComboBox *box, const QString &entry)
{
    const int index = box->findText(entry);
    // A failed check leaves only this helper, not the test that called it; a caller that must stop
    // asks QTest::currentTestFailed().
    QVERIFY2(index >= 0, qPrintable(entry));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    // The list may open on the entry in force, so Home first makes the count start at row 0: an
    // entry at index 2 then takes two Downs.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), entry);
}

// Types the lines into the box, Return between them.
void typeLines(QPlainTextEdit *editor, const QString &text)
{
    // The box must be empty beforehand, as the closing comparison takes in its whole text. That
    // comparison also catches keys that were lost or changed on the way.
    editor->setFocus();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, lines[i]);
    }
    QCOMPARE(editor->toPlainText(), text);
}

// Contrast ratio as WCAG defines it, from 1 for equal colours to 21 for black on white.
double contrast(const QColor &a, const QColor &b)
{
    auto lum = [](const QColor &c) {
        // Undoes the sRGB curve of one channel, as luminance is a weighted sum of linear light.
        // Channels run from 0 to 1.
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class SqlHighlighterTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the
    // table, and the test then runs once for each row. The names must stay matched.
    void lexRules_data();
    void lexRules();
    void coloursOnlyWhatIsShown();
    void typingRecoloursFollowingLines();
    void coloursReadOnTheBackground();
    void coloursFollowTheDatabaseType_data();
    void coloursFollowTheDatabaseType();
    void typeChangeRecoloursTheText();
};

void SqlHighlighterTest::lexRules_data()
{
    QTest::addColumn<SqlLineState>("start");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<SqlLineState>("end");
    // The default state means that no construct is open. The others stand for a line above that
    // ended inside a comment, a string or a bracketed name.
    const SqlLineState N;
    const SqlLineState inComment{SqlConstruct::BlockComment, 1};
    const SqlLineState inString{SqlConstruct::SingleQuoted};
    const SqlLineState inBrackets{SqlConstruct::Bracketed};
    QTest::newRow("keywords any case, names and numbers")
        << N << u"select t1.col2, 42 From [dbo].t WHERE x1 >= 3.5"_s
        << u"K:select|N:42|K:From|Q:[dbo]|K:WHERE|N:3.5"_s << N;
    // The doubled quote keeps the string open past the two dashes, and the quote in the real
    // comment opens nothing, so the line ends in the default state.
    QTest::newRow("string holding -- and a doubled quote")
        << N << u"SELECT 'it''s -- not a comment', 1 -- real one's"_s
        << u"K:SELECT|S:'it''s -- not a comment'|N:1|C:-- real one's"_s << N;
    QTest::newRow("comment holding a quote")
        << N << u"SELECT 1 /* don't stop */ + 2"_s << u"K:SELECT|N:1|C:/* don't stop */|N:2"_s << N;
    QTest::newRow("quoted names with their quote doubled")
        << N << u"[a]]b] `sel``ect` \"fr\"\"om\" [x--y]"_s
        << u"Q:[a]]b]|Q:`sel``ect`|Q:\"fr\"\"om\"|Q:[x--y]"_s << N;
    // The N prefix belongs to the string, and the minus does not belong to the 7. Digits in x9,
    // @v1 and #t2 are parts of names and give no span.
    QTest::newRow("number forms, not inside words")
        << N << u"N'abc' + 0x1F + 1.5e-3 + .5 - 7 + x9 + @v1 + #t2"_s
        << u"S:N'abc'|N:0x1F|N:1.5e-3|N:.5|N:7"_s << N;
    QTest::newRow("block comment opens") << N << u"SELECT /* open 'quote"_s << u"K:SELECT|C:/* open 'quote"_s
                                         << inComment;
    QTest::newRow("block comment goes on")
        << inComment << u"still -- 'in' it"_s << u"C:still -- 'in' it"_s
        << inComment;
    QTest::newRow("block comment closes")
        << inComment << u"end */ FROM t"_s << u"C:end */|K:FROM"_s << N;
    QTest::newRow("string runs past the line")
        << N << u"WHERE a = 'abc"_s << u"K:WHERE|S:'abc"_s << inString;
    // The doubled quote must also be recognised when the string began on an earlier line: it goes
    // on through ef and closes at the next single quote.
    QTest::newRow("string ends on a later line")
        << inString << u"d''ef' OR 1"_s << u"S:d''ef'|K:OR|N:1"_s << N;
    QTest::newRow("bracketed name ends on a later line")
        << inBrackets << u"name] AND"_s << u"Q:name]|K:AND"_s << N;
    QTest::newRow("two dashes after a minus") << N << u"a-1 --2"_s << u"N:1|C:--2"_s << N;
    // No spans, yet the state must pass through; a reset here would end every comment at its first
    // blank line.
    QTest::newRow("empty line inside a comment")
        << inComment << QString() << QString() << inComment;
}

void SqlHighlighterTest::lexRules()
{
    QFETCH(SqlLineState, start);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(SqlLineState, end);
    QList<SqlSpan> spans;
    // The returned state is what the next line would start with, so it is checked as strictly as
    // the spans.
    const SqlLineState ended = lexSqlLine(line, start, spans);
    QCOMPARE(describe(line, spans), expected);
    QCOMPARE(ended, end);
}

void SqlHighlighterTest::coloursOnlyWhatIsShown()
{
    // A long script whose first line opens a comment closed near its end.
    QStringList lines{u"/* opening"_s};
    // Line numbers and text agree: block 1 holds "SELECT 1 FROM t", block 199999 the last such
    // line, and block 200000 closes the comment.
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
    // Block 1 looks like a plain statement; only the state carried down from block 0 makes it a
    // comment.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:SELECT 1 FROM t"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"C:/* opening"_s);
    // Far below the screen nothing was read.
    QCOMPARE(doc->findBlockByNumber(100000).userState(), -1);
    // A block's userState is -1 until something sets it. These two checks must come before the
    // jump to the end, which needs the state of the lines between.
    QVERIFY(doc->findBlockByNumber(100000).layout()->formats().isEmpty());

    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    // The last line starts inside the comment opened 200000 lines above, so its colours are right
    // only if the state came all the way down.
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
    // setPlainText leaves the cursor at the start of the text, so End goes to the end of the first
    // line.
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClicks(&editor, u" /*"_s);
    // Waiting for the last line first means the change has run through the lines above it, which
    // are then compared at once.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"C:WHERE x = 2"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"K:SELECT|N:1|C:/*"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:FROM t"_s);

    // Taking the star away brings the colours back.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    // The first line is now "SELECT 1 /"; the lone slash gets no colour and opens nothing.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"K:WHERE|N:2"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(0), palette), u"K:SELECT|N:1"_s);

    // A new line typed in the middle is coloured too.
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, u"-- 'note'"_s);
    // The new line pushes FROM t from block 1 to block 2, and its comment must not reach past its
    // own end.
    QTRY_COMPARE(describeFormats(doc->findBlockByNumber(1), palette), u"C:-- 'note'"_s);
    QCOMPARE(describeFormats(doc->findBlockByNumber(2), palette), u"K:FROM"_s);
}

void SqlHighlighterTest::coloursReadOnTheBackground()
{
    QPalette light;
    // Only the Base colour is set, as the box draws its text on it.
    light.setColor(QPalette::Base, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    for (const QPalette &palette : {light, dark}) {
        for (SqlToken token : {SqlToken::Keyword, SqlToken::String, SqlToken::Number, SqlToken::Comment,
                               SqlToken::QuotedName}) {
            const double ratio = contrast(SqlHighlighter::colourFor(token, palette), palette.color(QPalette::Base));
            // 4.5 is the least contrast WCAG level AA accepts for text of normal size.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("token %1 on %2: %3")
                                                  .arg(letterOf(token))
                                                  .arg(palette.color(QPalette::Base).name())
                                                  .arg(ratio)));
        }
    }
}

// The text typed into the query box after the type was chosen in the
// profile panel, coloured line by line as that type's server reads it.
void SqlHighlighterTest::coloursFollowTheDatabaseType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // one line of description per line of text

    QTest::newRow("MySql: # comment holding a quote")
        << "MySql" << u"# don't stop\nselect 1"_s << u"C:# don't stop\nK:select|N:1"_s;
    // The doubled backslashes are C++ escapes; the text holds one. The second line shows that the
    // string closed and did not run on.
    QTest::newRow("MySql: backslash escapes a quote")
        << "MySql" << u"select 'It\\'s here'\nselect 2"_s << u"K:select|S:'It\\'s here'\nK:select|N:2"_s;
    // Without a following space the dashes are two minus signs, so 2--1 gives two numbers.
    QTest::newRow("MySql: -- needs a space after it")
        << "MySql" << u"select 1 -- note\nselect 2--1"_s << u"K:select|N:1|C:-- note\nK:select|N:2|N:1"_s;
    // The end of the line counts as the space that MySql wants after the dashes.
    QTest::newRow("MySql: -- ends a line")
        << "MySql" << u"select 1 --\nfrom t"_s << u"K:select|N:1|C:--\nK:from"_s;
    QTest::newRow("MySql: double quotes make a string, backslash escapes in it")
        << "MySql" << u"select \"a \\\" b\" from t"_s << u"K:select|S:\"a \\\" b\"|K:from"_s;
    // Were the bracket taken as an opening quote, it would swallow the rest of the line and "from"
    // would lose its colour.
    QTest::newRow("MySql: back quotes name, brackets quote nothing")
        << "MySql" << u"select `a``b`, [x from t"_s << u"K:select|Q:`a``b`|K:from"_s;
    QTest::newRow("MySql: block comments do not nest")
        << "MySql" << u"/* a /* b */ select */"_s << u"C:/* a /* b */|K:select"_s;
    QTest::newRow("SQL: nested block comment")
        << "SQL" << u"/* a /* b */ still */ select 1"_s << u"C:/* a /* b */ still */|K:select|N:1"_s;
    // The first line opens two comments and closes one, so it hands on depth 1. The next close
    // ends the comment, and the stray one on line three is plain text.
    QTest::newRow("SQL: nested block comment over lines")
        << "SQL" << u"/* a /* b */\nstill */ select\n*/ select"_s << u"C:/* a /* b */\nC:still */|K:select\nK:select"_s;
    QTest::newRow("SQL: bracketed name holding a doubled bracket")
        << "SQL" << u"select [a ]] b] from t"_s << u"K:select|Q:[a ]] b]|K:from"_s;
    QTest::newRow("SQL: # names a temporary table, -- needs no space")
        << "SQL" << u"select * from #t --x"_s << u"K:select|K:from|C:--x"_s;
    // The string closes right after the backslash; otherwise it would run on to the next line and
    // hide the keyword there.
    QTest::newRow("SQL: backslash escapes nothing, double quotes name")
        << "SQL" << u"select 'a\\', \"b\"\nselect 1"_s << u"K:select|S:'a\\'|Q:\"b\"\nK:select|N:1"_s;
    QTest::newRow("SQL Express: nested block comment")
        << "SQL Express" << u"/* /* */ */ select"_s << u"C:/* /* */ */|K:select"_s;
    QTest::newRow("SQLite: doubled quote escapes, backslash does not")
        << "SQLite" << u"select 'a\\', 'b''c' from t"_s << u"K:select|S:'a\\'|S:'b''c'|K:from"_s;
    QTest::newRow("SQLite: block comments do not nest")
        << "SQLite" << u"/* a /* b */ select */"_s << u"C:/* a /* b */|K:select"_s;
    QTest::newRow("Access: double quotes name, -- needs no space")
        << "Access" << u"select \"x\"--y"_s << u"K:select|Q:\"x\"|C:--y"_s;
    QTest::newRow("Oracle: # begins no comment")
        << "Oracle" << u"select x# from t"_s << u"K:select|K:from"_s;
}

void SqlHighlighterTest::coloursFollowTheDatabaseType()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    chooseFromList(w.Combo1, type);
    // Without the chosen type, the colours below would be compared under the wrong rules.
    if (QTest::currentTestFailed())
        return;
    typeLines(w.Text1, text);
    QTRY_COMPARE(describeAllFormats(w.Text1), expected);
}

// Text already in the box takes the colours of each type chosen after it.
void SqlHighlighterTest::typeChangeRecoloursTheText()
{
    Form1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    chooseFromList(w.Combo1, u"SQLite"_s);
    typeLines(w.Text1, u"select \"a\" # b\n/* c /* d */ from */ where"_s);
    const QString standard = u"K:select|Q:\"a\"\nC:/* c /* d */|K:from|K:where"_s;
    QTRY_COMPARE(describeAllFormats(w.Text1), standard);
    chooseFromList(w.Combo1, u"MySql"_s);
    QTRY_COMPARE(describeAllFormats(w.Text1), u"K:select|S:\"a\"|C:# b\nC:/* c /* d */|K:from|K:where"_s);
    chooseFromList(w.Combo1, u"SQL"_s);
    QTRY_COMPARE(describeAllFormats(w.Text1), u"K:select|Q:\"a\"\nC:/* c /* d */ from */|K:where"_s);
    chooseFromList(w.Combo1, u"SQLite"_s);
    // Going back must give the first colours again, with nothing left over from the types between.
    QTRY_COMPARE(describeAllFormats(w.Text1), standard);
}

VANTREL_TEST_MAIN(SqlHighlighterTest)
#include "tst_sqlhighlighter.moc"
