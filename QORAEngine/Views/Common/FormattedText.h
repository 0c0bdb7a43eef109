#pragma once

#include "QORAEngine/Views/Common/Controls.h"

#include <QString>

namespace qora {

/**
 * Renders a formatted text (inline Markdown) as rich-text HTML for a label. Interpreted: a link
 * `[label](target)` to a web address (http or https; any other target stays text as written), a
 * code span between backquotes, *emphasis* and **strong** with asterisks, and CommonMark's
 * backslash escapes: a backslash before an ASCII punctuation character shows that character as
 * text, which then opens or closes nothing (inside a code span a backslash is itself text).
 * Everything else is literal: HTML-escaped (so <, & and " show as they are), other backslashes
 * kept, underscores, headings and list markers left alone, and line breaks and runs of spaces
 * preserved. formattedLiteral() and formattedCode() (Model/FormattedTextLiteral.h) write outside
 * values so that they show exactly as they are.
 * Links do not nest: of a link inside a link's label, the inner one wins. Takes time linear in the
 * length of the text, whatever its shape. Pure and thread-safe.
 */
QString formattedTextToHtml(const QString &markdown);

/**
 * A wrapping, selectable label that shows a formatted text; its links open in the default browser
 * through QDesktopServices::openUrl. A text with links is a Tab stop: Tab goes from link to link,
 * Return opens the one the keyboard is on, and assistive technology sees each link as a link of
 * its own with a press action. Main thread only.
 */
class FormattedLabel : public WrappingLabel {
    Q_OBJECT

public:
    /// A link as shown: its label, its target, and where the label stands in the shown text.
    struct Link {
        QString label;
        QString target;
        int start = 0;
        int length = 0;
        bool operator==(const Link &) const = default;
    };

    explicit FormattedLabel(const QString &markdown = {}, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);

    const QList<Link> &links() const { return m_links; }
    /// Counts the changes of the text, so that what was made for its links can follow it.
    int linksGeneration() const { return m_linksGeneration; }
    /// The link the keyboard is on, or -1.
    int focusedLink() const;
    /// Opens the link as a click on it does.
    void activateLink(int index);
    /// Where the link's label is drawn, in the label's coordinates (its first line).
    QRect linkRect(int index) const;

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void findLinks();
    /// Puts the keyboard on a link, and tells assistive technology.
    void focusLink(int index, bool arriving = false);

    QString m_markdown;
    QList<Link> m_links;
    int m_linksGeneration = 0;
    int m_focusedLink = -1;
};

} // namespace qora
