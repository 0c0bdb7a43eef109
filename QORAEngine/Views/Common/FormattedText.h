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
 * through QDesktopServices::openUrl. Main thread only.
 */
class FormattedLabel : public WrappingLabel {
    Q_OBJECT

public:
    explicit FormattedLabel(const QString &markdown = {}, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);

private:
    QString m_markdown;
};

} // namespace qora
