/*
 * Builds the JAVA_HOME preview with a line-by-line test for an existing export, so a commented-out
 * one does not count as already set.
 */
#include "QORAEngine/Services/Writers/ZprofileWriter.h"

namespace qora {

FileAppendWriter::DiffPreview ZprofileWriter::preview() const
{
    // JAVA_HOME comes first because the PATH line expands it.
    return writer.makePreview({ QStringLiteral("export JAVA_HOME=$(/usr/libexec/java_home)"),
                                  QStringLiteral("export PATH=\"$JAVA_HOME/bin:$PATH\"") },
        QStringLiteral("Java configuration"), &ZprofileWriter::hasActiveJavaHomeExport);
}

bool ZprofileWriter::hasActiveJavaHomeExport(const QString &contents)
{
    // Lines arrive trimmed, so an indented export matches too.
    for (const QString &line : FileAppendWriter::activeLines(contents))
        if (line.startsWith(QLatin1String("export JAVA_HOME=")))
            return true;
    return false;
}

} // namespace qora
