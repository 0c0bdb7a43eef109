#pragma once

#include <QString>

namespace qora {

/// `value` as one single-quoted shell word whose every character stays literal
/// (each ' inside written as '\''). Safe for any text, including newlines and non-ASCII.
QString shellSingleQuoted(const QString &value);

/// `value` as an AppleScript string literal, quotes included: every backslash doubled, then every
/// double quote preceded by a backslash.
QString appleScriptStringLiteral(const QString &value);

} // namespace qora
