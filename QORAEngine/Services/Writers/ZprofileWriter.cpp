/*
 * Builds the preview of a JAVA_HOME block and decides, from a file's text, whether JAVA_HOME
 * already comes from the Java locator.
 */
#include "QORAEngine/Services/Writers/ZprofileWriter.h"

#include <QRegularExpression>

#include <optional>

namespace qora {

FileAppendWriter::DiffPreview ZprofileWriter::preview() const
{
    // The export comes first because the PATH line expands $JAVA_HOME at the moment the shell
    // reads it.
    return writer.makePreview({ QStringLiteral("export JAVA_HOME=$(/usr/libexec/java_home)"),
                                  QStringLiteral("export PATH=\"$JAVA_HOME/bin:$PATH\"") },
        QStringLiteral("Java configuration"), &ZprofileWriter::exportsJavaHomeFromTheLocator);
}

bool ZprofileWriter::exportsJavaHomeFromTheLocator(const QString &contents)
{
    static const QLatin1String exportPrefix("export JAVA_HOME=");
    std::optional<QString> lastValue;
    // A later export overrides an earlier one in the shell, so each match replaces the one before.
    for (const QString &line : FileAppendWriter::activeLines(contents))
        if (line.startsWith(exportPrefix))
            lastValue = line.mid(exportPrefix.size());
    if (!lastValue)
        return false;

    // For example, `"$(/usr/libexec/java_home)" # system` loses its comment, then its quotes, and
    // matches; `$(/usr/libexec/java_home -v 17)` keeps its argument and does not.
    QString value = *lastValue;
    // A trailing comment is not part of the value.
    static const QRegularExpression trailingComment(QStringLiteral("[ \t]+#.*$"));
    value.remove(trailingComment);
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value == QLatin1String("$(/usr/libexec/java_home)")
        || value == QLatin1String("`/usr/libexec/java_home`");
}

} // namespace qora
