#pragma once

#include <QString>
#include <QStringView>

namespace qora {

// Writing outside values (versions, vendors, paths, error texts) into formatted texts, so that
// the renderer shows each exactly as it is: never a link, emphasis or the end of a code span.
// Pure and thread-safe.

/**
 * The value as formatted text that shows it literally: a backslash before each character the
 * renderer reads as markup (backslash, backquote, asterisk and square brackets). A value without
 * them comes back unchanged.
 */
QString formattedLiteral(QStringView value);

/**
 * The value as a code span: a fence of backquotes longer than any run of backquotes inside it,
 * and one space of padding inside each fence when the value starts or ends with a backquote or
 * starts and ends with a space (the renderer takes one such space from each end). A line end
 * cannot be part of a code span, so each line of the value is a span of its own and the line ends
 * stay between them. A plain value comes back as "`" + value + "`"; an empty one as nothing.
 */
QString formattedCode(QStringView value);

} // namespace qora
