#pragma once

#include <QString>

#include <optional>

namespace qora::test {

/**
 * Reads the AppleScript string literal that starts at `pos` (its opening quote) the way the
 * AppleScript compiler does, and moves `pos` past its closing quote. Nothing when the text there is
 * no complete literal or holds an escape AppleScript does not know.
 */
std::optional<QString> readAppleScriptLiteral(const QString &text, qsizetype &pos);

/// `literal` decoded, when it is exactly one AppleScript string literal and nothing else.
std::optional<QString> decodeAppleScriptLiteral(const QString &literal);

} // namespace qora::test
