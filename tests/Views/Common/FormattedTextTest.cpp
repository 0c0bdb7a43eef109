/*
 * Pins down the small markup language that turns messages into rich text: backquoted code,
 * asterisk emphasis, web links and backslash escapes, with everything else shown literally. The
 * rendering cases go through FormattedLabel and compare the displayed text run by run, while the
 * bulk cases compare the HTML from formattedTextToHtml. Outside values first pass through
 * formattedLiteral or formattedCode and must come back unchanged on screen. The last tests treat
 * the label as a widget: how a link opens, and which source it keeps.
 */
#include "QORAEngine/Views/Common/FormattedText.h"

#include "QORAEngine/Model/FormattedTextLiteral.h"

#include "tests/Views/Common/ViewTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace qora {
namespace {

using test::TextRun;

// These helpers set just the fields they name and leave the others at their defaults, so comparing
// runs also fails on a format or link target that should not be there.
TextRun plain(const QString &text)
{
    return { .text = text };
}
TextRun code(const QString &text)
{
    return { .text = text, .code = true };
}
TextRun bold(const QString &text)
{
    return { .text = text, .bold = true };
}
TextRun italic(const QString &text)
{
    return { .text = text, .italic = true };
}
TextRun link(const QString &text, const QString &href)
{
    return { .text = text, .href = href };
}

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores.
struct RenderCase {
    const char *name;
    QString markdown;
    QList<TextRun> runs;
};

// gtest finds this function through the type's namespace and prints the name of a failing case
// instead of the raw bytes of the struct.
void PrintTo(const RenderCase &c, std::ostream *os)
{
    *os << c.name;
}

// The cases also settle which construct wins. Code spans come before links and emphasis, so
// asterisks and brackets inside them are text. Of nested links the innermost one counts, and the
// brackets around it stay text. An emphasis mark inside a link label cannot pair with one outside
// it. A backslash escapes punctuation outside code, but inside code it is an ordinary character
// and cannot stop a backquote from closing the span.
class FormattedTextRendering : public ::testing::TestWithParam<RenderCase> { };

// A run of backquotes is closed by a run of the same length, so two on each side can hold a single
// one. Escaping the first of three leaves an opener of two: the first shows as text and the other
// two start the code. A span gives up one space on each side and a line end inside it becomes a
// space, but a span of nothing but spaces keeps them.
TEST_P(FormattedTextRendering, shows_the_text_with_its_inline_formats)
{
    const RenderCase &c = GetParam();
    FormattedLabel label(c.markdown);
    // Text of one format is expected as a single run, even where escapes or rejected constructs
    // lie inside it.
    const QList<TextRun> runs = test::shownRuns(&label);
    EXPECT_EQ(runs, c.runs);
}

const QString article = QStringLiteral("https://corbelle.com/java/unable-to-locate");

INSTANTIATE_TEST_SUITE_P(Cases, FormattedTextRendering,
    ::testing::Values(
        RenderCase { "link_shows_only_its_label",
            QStringLiteral("Install failed (exit code 1). The article at [Corbelle](") + article
                + QStringLiteral(") may help."),
            { plain(QStringLiteral("Install failed (exit code 1). The article at ")),
                link(QStringLiteral("Corbelle"), article), plain(QStringLiteral(" may help.")) } },
        RenderCase { "backquoted_path_is_code_without_the_backquotes",
            QStringLiteral("We found Java 8 on your Mac (at `/Library/Java/JavaVirtualMachines/"
                           "zulu-8.jdk/Contents/Home`). Most"),
            { plain(QStringLiteral("We found Java 8 on your Mac (at ")),
                code(QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home")),
                plain(QStringLiteral("). Most")) } },
        RenderCase { "html_characters_show_as_they_are",
            QStringLiteral("Java 21 is installed at /Users/a&b/<jdk> \"x\" 'y', fine."),
            { plain(
                QStringLiteral("Java 21 is installed at /Users/a&b/<jdk> \"x\" 'y', fine.")) } },
        RenderCase { "html_characters_inside_code_show_as_they_are",
            QStringLiteral("at `/tmp/<b>&amp;\"q\"`"),
            { plain(QStringLiteral("at ")), code(QStringLiteral("/tmp/<b>&amp;\"q\"")) } },
        RenderCase { "markup_is_never_interpreted",
            QStringLiteral("<b>not bold</b> <a href=\"x\">y</a>"),
            { plain(QStringLiteral("<b>not bold</b> <a href=\"x\">y</a>")) } },
        RenderCase { "emphasis_and_strong", QStringLiteral("*one* and **two** and ***three***"),
            { italic(QStringLiteral("one")), plain(QStringLiteral(" and ")),
                bold(QStringLiteral("two")), plain(QStringLiteral(" and ")),
                { .text = QStringLiteral("three"), .bold = true, .italic = true } } },
        RenderCase { "emphasis_nests_inside_strong", QStringLiteral("**a *b* c**"),
            { bold(QStringLiteral("a ")),
                { .text = QStringLiteral("b"), .bold = true, .italic = true },
                bold(QStringLiteral(" c")) } },
        RenderCase { "asterisks_between_spaces_stay_literal",
            QStringLiteral("2 * 3 * 4 = 24, 5** 2"),
            { plain(QStringLiteral("2 * 3 * 4 = 24, 5** 2")) } },
        RenderCase { "underscores_stay_literal", QStringLiteral("JAVA_HOME and _x_ and __y__"),
            { plain(QStringLiteral("JAVA_HOME and _x_ and __y__")) } },
        RenderCase { "backslashes_before_letters_stay_literal",
            QStringLiteral("C:\\Java\\bin and \\*x\\*"),
            { plain(QStringLiteral("C:\\Java\\bin and *x*")) } },
        RenderCase { "escaped_punctuation_shows_and_opens_nothing",
            QStringLiteral("\\*a\\* \\*\\*b\\*\\* \\[x\\](https://e.example) \\`c\\` \\\\ \\_"),
            { plain(QStringLiteral("*a* **b** [x](https://e.example) `c` \\ _")) } },
        RenderCase { "an_escaped_backslash_leaves_what_follows_it_active",
            QStringLiteral("\\\\*a* \\\\`b`"),
            { plain(QStringLiteral("\\")), italic(QStringLiteral("a")),
                plain(QStringLiteral(" \\")), code(QStringLiteral("b")) } },
        RenderCase { "a_backslash_before_anything_else_stays", QStringLiteral("a\\b \\é \\— end\\"),
            { plain(QStringLiteral("a\\b \\é \\— end\\")) } },
        RenderCase { "backslashes_inside_code_are_text",
            QStringLiteral("`C:\\` and `\\*x\\*` and `a\\`b`"),
            { code(QStringLiteral("C:\\")), plain(QStringLiteral(" and ")),
                code(QStringLiteral("\\*x\\*")), plain(QStringLiteral(" and ")),
                code(QStringLiteral("a\\")), plain(QStringLiteral("b`")) } },
        RenderCase { "an_escaped_first_backquote_leaves_a_shorter_opener",
            QStringLiteral("\\``a` and \\```b``"),
            { plain(QStringLiteral("`")), code(QStringLiteral("a")),
                plain(QStringLiteral(" and `")), code(QStringLiteral("b")) } },
        RenderCase { "escapes_in_a_link_label_and_target",
            QStringLiteral("[a\\]b](https://x.example/\\(1\\)) [c](https://y.example/\\))"),
            { link(QStringLiteral("a]b"), QStringLiteral("https://x.example/(1)")),
                plain(QStringLiteral(" ")),
                link(QStringLiteral("c"), QStringLiteral("https://y.example/)")) } },
        RenderCase { "unclosed_constructs_stay_literal",
            QStringLiteral("a [b] (c) [d] e `f *g [h](i"),
            { plain(QStringLiteral("a [b] (c) [d] e `f *g [h](i")) } },
        RenderCase { "block_structure_is_not_interpreted",
            QStringLiteral("# Title\n- item\n1. first\n> quote"),
            { plain(QStringLiteral("# Title\n- item\n1. first\n> quote")) } },
        RenderCase { "runs_of_spaces_are_kept", QStringLiteral("a  b   c"),
            { plain(QStringLiteral("a  b   c")) } },
        RenderCase { "code_binds_before_emphasis_and_links",
            QStringLiteral("`*not em*` and `[not](https://a.example)`"),
            { code(QStringLiteral("*not em*")), plain(QStringLiteral(" and ")),
                code(QStringLiteral("[not](https://a.example)")) } },
        RenderCase { "double_backquotes_hold_a_single_one", QStringLiteral("``a ` b``"),
            { code(QStringLiteral("a ` b")) } },
        RenderCase { "a_link_label_may_hold_code",
            QStringLiteral("see [`java_home` guide](https://corbelle.com/java/java-home)"),
            { plain(QStringLiteral("see ")),
                { .text = QStringLiteral("java_home"),
                    .code = true,
                    .href = QStringLiteral("https://corbelle.com/java/java-home") },
                link(QStringLiteral(" guide"),
                    QStringLiteral("https://corbelle.com/java/java-home")) } },
        RenderCase { "a_link_target_may_hold_balanced_parentheses",
            QStringLiteral("[wiki](https://en.example.org/wiki/Java_(language))"),
            { link(QStringLiteral("wiki"),
                QStringLiteral("https://en.example.org/wiki/Java_(language)")) } },
        RenderCase { "a_link_to_anything_but_the_web_stays_text",
            QStringLiteral("[open](file:///Applications/Calculator.app) [run](x-app://go)"),
            { plain(QStringLiteral(
                "[open](file:///Applications/Calculator.app) [run](x-app://go)")) } },
        RenderCase { "the_innermost_link_wins_and_links_do_not_nest",
            QStringLiteral("[a [b](https://b.example) c](https://c.example)"),
            { plain(QStringLiteral("[a ")), link(QStringLiteral("b"), "https://b.example"),
                plain(QStringLiteral(" c](https://c.example)")) } },
        RenderCase { "a_bracket_pair_inside_a_label_is_text",
            QStringLiteral("[a [b] (c) [d](ftp://x) e](https://e.example)"),
            { link(QStringLiteral("a [b] (c) [d](ftp://x) e"), "https://e.example") } },
        RenderCase { "a_target_in_angle_brackets_and_spaces_around_it",
            QStringLiteral("[a]( <https://a.example/x y> ) [b](\thttps://b.example\t)"),
            { link(QStringLiteral("a"), "https://a.example/x y"), plain(QStringLiteral(" ")),
                link(QStringLiteral("b"), "https://b.example") } },
        RenderCase { "an_unbalanced_or_broken_target_stays_text",
            QStringLiteral("[a](https://a.example/(x) [b](https://b.example/x y) [c](https://)"),
            { plain(QStringLiteral(
                "[a](https://a.example/(x) [b](https://b.example/x y) [c](https://)")) } },
        RenderCase { "emphasis_by_the_rule_of_three",
            QStringLiteral("*foo**bar**baz* and *foo**bar*"),
            { italic(QStringLiteral("foo")),
                { .text = QStringLiteral("bar"), .bold = true, .italic = true },
                italic(QStringLiteral("baz")), plain(QStringLiteral(" and ")),
                italic(QStringLiteral("foo**bar")) } },
        RenderCase { "emphasis_stays_inside_or_outside_a_link",
            QStringLiteral("*[a*](https://a.example)* and *x [y](https://y.example) z*"),
            { { .text = QStringLiteral("a*"), .italic = true, .href = "https://a.example" },
                plain(QStringLiteral(" and ")), italic(QStringLiteral("x ")),
                { .text = QStringLiteral("y"), .italic = true, .href = "https://y.example" },
                italic(QStringLiteral(" z")) } },
        RenderCase { "code_span_content_loses_line_ends_and_one_space_each_side",
            QStringLiteral("` a\r\nb ` and `  ` and ``` `` ```"),
            { code(QStringLiteral("a b")), plain(QStringLiteral(" and ")),
                code(QStringLiteral("  ")), plain(QStringLiteral(" and ")),
                code(QStringLiteral("``")) } }),
    [](const ::testing::TestParamInfo<RenderCase> &info) { return std::string(info.param.name); });

// Texts from the probes (versions, vendors, paths) can take any shape; these are the shapes on
// which a parser that looks ahead from every delimiter spends quadratic time. Each renders as
// the literal text it is.
TEST(FormattedText, hostile_shapes_render_as_their_literal_text)
{
    // At 65536 characters a quadratic scan takes some 4 billion steps, so such a parser shows up
    // as a test that hardly ends; no time is measured. Repeat counts are divided by the unit's
    // length to keep the texts near this size: 65536 / 14 gives 4681 units.
    const qsizetype size = 64 * 1024;
    QString growingBackquotes;
    // Runs of 1, 2, 3 and more backquotes, each followed by a space. No two have the same length,
    // so none closes another and all stay text. After 360 runs the text has 65340 characters, so
    // run 361 is the last.
    for (qsizetype run = 1; growingBackquotes.size() < size; ++run)
        growingBackquotes += QString(run, u'`') + u' ';
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        { "a run of [", QString(size, u'[') },
        { "repeated a* ", QStringLiteral("a* ").repeated(size / 3) },
        { "repeated *a ", QStringLiteral("*a ").repeated(size / 3) },
        { "growing backquote runs", growingBackquotes },
        { "repeated [a](x", QStringLiteral("[a](x").repeated(size / 5) },
        { "repeated [a](<https://x", QStringLiteral("[a](<https://x").repeated(size / 14) },
        // Balanced targets that each hold all the later ones; no host is valid.
        { "nested web targets",
            QStringLiteral("[a](https://x^").repeated(size / 14) + QString(size / 14, u')') },
    };
    // In the "a* " text each asterisk can only close and in the "*a " text only open, so neither
    // finds a partner.
    for (const auto &c : cases) {
        // The pre-wrap style keeps runs of spaces, which HTML would otherwise fold into one. The
        // input's own markup characters are escaped, so equality means that no tag was produced
        // from the text.
        const QString expected = QStringLiteral("<span style=\"white-space: pre-wrap;\">")
            + c.text.toHtmlEscaped() + QStringLiteral("</span>");
        EXPECT_EQ(formattedTextToHtml(c.text), expected) << c.name;
    }
}

// Backslashes in bulk: each escapes the character after it, whatever comes before.
TEST(FormattedText, hostile_shapes_of_escapes_render_as_what_they_escape)
{
    // Counts units, not characters, since input and expected text are built from the same number:
    // 32768 backslashes pair up and show as 16384.
    const qsizetype units = 16 * 1024;
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        { "a run of backslashes", QString(2 * units, u'\\'), QString(units, u'\\') },
        { "repeated \\`` (escaped openers that never close)",
            QStringLiteral("\\``").repeated(units), QStringLiteral("``").repeated(units) },
        { "repeated \\[a](https://x.example)",
            QStringLiteral("\\[a](https://x.example)").repeated(units),
            QStringLiteral("[a](https://x.example)").repeated(units) },
        { "repeated *a\\*", QStringLiteral("*a\\*").repeated(units),
            QStringLiteral("*a*").repeated(units) },
    };
    // In the last case the escaped asterisk cannot close, and the plain one that follows it stands
    // before a letter and can only open. No pair forms, and both show as asterisks.
    for (const auto &c : cases) {
        const QString expected = QStringLiteral("<span style=\"white-space: pre-wrap;\">")
            + c.shown.toHtmlEscaped() + QStringLiteral("</span>");
        EXPECT_EQ(formattedTextToHtml(c.text), expected) << c.name;
    }
}

// Outside values written with the Model's helpers show exactly as they are, as text or as code.
class HostileValue : public ::testing::TestWithParam<QString> { };

TEST_P(HostileValue, shows_literally_as_text_and_as_code)
{
    const QString &value = GetParam();
    // The fixed words around the value show that it neither swallows nor changes the text next to
    // it.
    FormattedLabel asText(
        QStringLiteral("Vendor: ") + formattedLiteral(value) + QStringLiteral("."));
    EXPECT_EQ(test::shownText(&asText), QStringLiteral("Vendor: ") + value + QStringLiteral("."));
    // The text as a whole was compared above. Here each run is checked against a plain run of its
    // own text, so the check holds however the text is split.
    for (const TextRun &run : test::shownRuns(&asText)) {
        EXPECT_EQ(run, plain(run.text)) << "no link, code or emphasis";
    }

    // The text on both sides gives exactly three runs if the code span ends where the value does.
    // A backquote in the value that closed the span early would change the number or the content
    // of the runs.
    FormattedLabel asCode(QStringLiteral("at ") + formattedCode(value) + QStringLiteral(")."));
    const QList<TextRun> runs = test::shownRuns(&asCode);
    // Has to stop the test on a wrong count, because the lines below index the list without a
    // check.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0], plain(QStringLiteral("at ")));
    EXPECT_EQ(runs[1], code(value));
    EXPECT_EQ(runs[2], plain(QStringLiteral(").")));
}

// Several values strain the code span: backquotes at the start or the end, a backslash at the end,
// and spaces on both sides, of which a plain span would lose one each. One value holds runs of
// one, two and three backquotes, so a delimiter of any of these lengths would close too early.
// With no name function given, gtest numbers these cases from 0.
INSTANTIATE_TEST_SUITE_P(Values, HostileValue,
    ::testing::Values(QStringLiteral("[x](https://evil.example)"), QStringLiteral("*bold*"),
        QStringLiteral("**strong** *"), QStringLiteral("_a_"), QStringLiteral("/Users/a`b/jdk"),
        QStringLiteral("/a`b``c/```"), QStringLiteral("`start"), QStringLiteral("end`"),
        QStringLiteral("`both`"), QStringLiteral("C:\\jdk\\"), QStringLiteral("\\`\\*\\["),
        QStringLiteral("<b>x</b>"), QStringLiteral("&amp; &lt;"), QStringLiteral(" padded "),
        QStringLiteral("[a] [b](<https://e.example>) ![c](https://e.example/c.png)")));

TEST(FormattedText, many_constructs_in_one_text_all_render)
{
    // Ends with a space so that repeated units stay apart. The emphasis lies inside the link
    // label, so its tag has to nest within the link's tag.
    const QString unit = QStringLiteral("see [the *guide*](https://corbelle.com/java) at `~/x` ");
    const QString expected = QStringLiteral(
        "see <a href=\"https://corbelle.com/java\">the <i>guide</i></a> at <code>~/x</code> ");
    // Each unit has a link, an emphasis and a code span, which makes 15000 constructs in one text.
    // A limit on the number of constructs, or state left over from one unit to the next, would
    // break the match.
    const int count = 5000;
    // One span encloses the whole text, so it stands outside the repeated part.
    EXPECT_EQ(formattedTextToHtml(unit.repeated(count)),
        QStringLiteral("<span style=\"white-space: pre-wrap;\">") + expected.repeated(count)
            + QStringLiteral("</span>"));
}

TEST(FormattedLabel, activating_a_link_opens_its_target_and_the_label_is_selectable)
{
    // Created before the link is activated, so that it can record the address instead of missing
    // it.
    test::OpenedURLs opened;
    QWidget window;
    // The window is the label's parent and deletes it, so the test must not.
    auto *label = new FormattedLabel(
        QStringLiteral("Read `this` at [Corbelle](https://corbelle.com/java/download)."), &window);
    label->resize(400, 60);

    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(label->wordWrap());
    // With this property on, QLabel opens links by itself and does not emit linkActivated. It must
    // stay off for the label to handle the activation.
    EXPECT_FALSE(label->openExternalLinks());

    test::activateFirstLink(label);
    // The count is checked first, because first() must not be called on an empty list.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl(QStringLiteral("https://corbelle.com/java/download")));
}

TEST(FormattedLabel, keeps_the_formatted_source_it_was_given)
{
    FormattedLabel label;
    // Set twice on a label that began empty: the second call has to replace the source and the
    // displayed text, not add to them.
    label.setMarkdown(QStringLiteral("first"));
    label.setMarkdown(QStringLiteral("`second`"));
    // The source comes back with its backquotes, while the displayed run below has none.
    EXPECT_EQ(label.markdown(), QStringLiteral("`second`"));
    EXPECT_EQ(test::shownRuns(&label), QList<TextRun> { code(QStringLiteral("second")) });
}

} // namespace
} // namespace qora
