/*
 * Describes a JDK from the “release” file in its home, a list of KEY="value" lines. The file is
 * parsed into a table first and the version and vendor are then looked up there. A file that
 * cannot be read, or has no usable version, gives nothing.
 */
#include "QORAEngine/Services/Probes/JdkReleaseFileReader.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Probes/ProbeText.h"

#include <QHash>

namespace qora {

QHash<QString, QString> JdkReleaseFileReader::parseReleaseFile(QStringView text)
{
    QHash<QString, QString> values;
    for (const QString &line : splitIntoLines(text)) {
        // Only the first “=” divides the line, so a value may contain more of them.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = trimmedOfSpacesAndTabs(QStringView(line).left(equals));
        QString value = trimmedOfSpacesAndTabs(QStringView(line).mid(equals + 1));
        // The length test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (key.isEmpty())
            continue;
        // A later line with the same key replaces the earlier one.
        values.insert(key, value);
    }
    return values;
}

std::optional<JDKInfo> JdkReleaseFileReader::read(const QUrl &home) const
{
    QString text;
    try {
        text = fs->readString(QUrl::fromLocalFile(plainPath(home) + QStringLiteral("/release")));
    } catch (...) {
        return std::nullopt;
    }
    const QHash<QString, QString> values = parseReleaseFile(text);
    const auto version = values.constFind(QStringLiteral("JAVA_VERSION"));
    if (version == values.constEnd())
        return std::nullopt;
    // Without an IMPLEMENTOR line the vendor is an empty string.
    JDKInfo jdk { *version, values.value(QStringLiteral("IMPLEMENTOR")), QString(), home };
    if (!jdk.majorVersion())
        return std::nullopt;
    return jdk;
}

} // namespace qora
