#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/ProductConfig.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace qora {

namespace {

// Some editors start UTF-8 files with it; the text read from the file does not show it.
constexpr QByteArrayView utf8ByteOrderMark("\xEF\xBB\xBF");

// Blanks in the Unicode sense (space separators) and tabs, but no line ends.
bool isBlankOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// A line of blanks alone gives an empty string, since the second loop stops at start.
QString trimmedBlanksAndTabs(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlankOrTab(line.at(start)))
        ++start;
    while (end > start && isBlankOrTab(line.at(end - 1)))
        --end;
    return line.sliced(start, end - start);
}

// A CR LF pair is one character that is not a line feed, so "x\r\n" does not end with a line feed
// and "x\r\n\n" ends with exactly one.
bool endsWithLineFeeds(const QString &text, int count)
{
    if (text.size() < count)
        return false;
    for (int i = 1; i <= count; ++i)
        if (text.at(text.size() - i) != u'\n')
            return false;
    return !(text.size() > count && text.at(text.size() - count - 1) == u'\r');
}

// Leaves an empty line between the old text and the new block: "a" gets two line feeds, "a\n" gets
// one, and "a\n\n" or an empty file gets none.
QString separatorBefore(const QString &existing)
{
    if (existing.isEmpty() || endsWithLineFeeds(existing, 2))
        return {};
    if (endsWithLineFeeds(existing, 1))
        return QStringLiteral("\n");
    return QStringLiteral("\n\n");
}

} // namespace

namespace {

int codeOf(FileAppendWriter::WriteError::Kind kind)
{
    using Kind = FileAppendWriter::WriteError::Kind;
    switch (kind) {
    case Kind::backupFailed:
        return 1;
    case Kind::writeFailed:
        return 2;
    case Kind::changedSincePreview:
        return 3;
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new kind is left out of the switch.
    return 2;
}

QString prefixOf(FileAppendWriter::WriteError::Kind kind)
{
    return kind == FileAppendWriter::WriteError::Kind::backupFailed
        ? QStringLiteral("Couldn't write backup file: ")
        : QStringLiteral("Couldn't write file: ");
}

} // namespace

FileAppendWriter::WriteError::WriteError(Kind kind, const Error &underlying)
    : Error(QString::fromLatin1(domainName), codeOf(kind),
        prefixOf(kind) + underlying.localizedDescription())
    , m_kind(kind)
    , m_underlying(underlying)
{
}

FileAppendWriter::WriteError FileAppendWriter::WriteError::backupFailed(const Error &underlying)
{
    return WriteError(Kind::backupFailed, underlying);
}

FileAppendWriter::WriteError FileAppendWriter::WriteError::writeFailed(const Error &underlying)
{
    return WriteError(Kind::writeFailed, underlying);
}

FileAppendWriter::WriteError FileAppendWriter::WriteError::changedSincePreview(
    const QString &path, const std::optional<QString> &backupPath)
{
    return WriteError(Kind::changedSincePreview,
        Error(QString::fromLatin1(domainName), codeOf(Kind::changedSincePreview),
            path
                + (backupPath
                        ? QStringLiteral(" changed while the change was being made; it was "
                                         "left as it is, and ")
                            + *backupPath
                            + QStringLiteral(" holds the text the change was prepared from.")
                        : QStringLiteral(
                            " changed after the change was prepared; nothing was written."))));
}

FileAppendWriter::FileAppendWriter(QUrl target, std::shared_ptr<FileSystemOperating> fs)
    : target(std::move(target))
    , fs(std::move(fs))
{
}

// The zone decides the day: 23:30 UTC already belongs to the next day in a zone one hour ahead.
QString FileAppendWriter::headerLine(
    const QString &label, const QDateTime &date, const QTimeZone &zone)
{
    // The C locale is the POSIX one: ASCII digits and the Gregorian calendar whatever the user's
    // region, so the header reads the same on every Mac.
    const QString day = QLocale::c().toString(date.toTimeZone(zone), QStringLiteral("yyyy-MM-dd"));
    // The leading "# " makes activeLines() skip the header.
    return QStringLiteral("# ") + day + u' ' + ProductConfig::current().shellConfigMarker
        + QStringLiteral(" — ") + label;
}

QStringList FileAppendWriter::activeLines(const QString &text)
{
    static const QRegularExpression lineEnd(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    QStringList result;
    for (const QString &line : text.split(lineEnd, Qt::SkipEmptyParts)) {
        const QString trimmed = trimmedBlanksAndTabs(line);
        // Only a # at the start makes a comment; "x=1 # note" is kept whole.
        if (!trimmed.startsWith(u'#'))
            result.append(trimmed);
    }
    return result;
}

FileAppendWriter::DiffPreview FileAppendWriter::makePreview(const QStringList &lines,
    const QString &label, const std::function<bool(const QString &)> &isSet) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = plainPath(target);

    DiffPreview preview;
    preview.path = target;
    preview.backupPath = QUrl::fromLocalFile(path + QStringLiteral(".bak"));
    if (fs->fileExists(path))
        preview.originalContents = fs->readString(target);
    else
        preview.wasCreated = true;

    const QString &existing = preview.originalContents;
    // An empty function, as preview() passes, counts as not set.
    if (isSet && isSet(existing)) {
        preview.alreadySet = true;
        preview.proposedContents = existing;
        return preview;
    }

    // With the text "a\n" and the line "b", the result is "a", an empty line, the header, "b" and
    // a closing line feed.
    preview.linesAdded = QStringList { headerLine(label, now) } + lines;
    preview.proposedContents
        = existing + separatorBefore(existing) + preview.linesAdded.join(u'\n') + u'\n';
    return preview;
}

// The presence check is a plain substring search over the whole text, so a match inside a comment
// counts too, unlike in hasActiveLine().
FileAppendWriter::DiffPreview FileAppendWriter::append(
    const QStringList &lines, const QString &label, const QString &presenceCheck) const
{
    const DiffPreview preview = makePreview(
        lines, label, [&](const QString &existing) { return existing.contains(presenceCheck); });
    apply(preview);
    return preview;
}

FileAppendWriter::DiffPreview FileAppendWriter::preview(
    const QStringList &lines, const QString &label) const
{
    return makePreview(lines, label, {});
}

void FileAppendWriter::apply(const DiffPreview &preview) const
{
    if (preview.alreadySet)
        return;

    // What another program wrote after the preview was read would be lost from both the file and
    // its backup, so the change is made only over the very text it was prepared from; the file
    // system checks that text again up to the moment the new file is in place.
    const QString path = plainPath(preview.path);
    std::optional<FileContents> current;
    try {
        if (fs->fileExists(path))
            current = fs->readFile(preview.path, LinkPolicy::followToRegularFile);
    } catch (const Error &error) {
        throw WriteError::backupFailed(error);
    }
    const QByteArray bytes = current ? current->data : QByteArray();
    const bool byteOrderMark = bytes.startsWith(utf8ByteOrderMark);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(
        QByteArrayView(bytes).sliced(byteOrderMark ? utf8ByteOrderMark.size() : 0));
    if (decoder.hasError() || text != preview.originalContents)
        throw WriteError::changedSincePreview(path);

    // The backup holds the file as it was, byte for byte, and is as private as the file.
    std::unique_ptr<StagedFile> backup;
    try {
        backup = fs->stageFile(bytes, preview.backupPath,
            { LinkPolicy::doNotFollow,
                current ? current->attributes.posixPermissions : std::nullopt });
    } catch (const Error &error) {
        throw WriteError::backupFailed(error);
    }
    std::unique_ptr<StagedFile> file;
    try {
        file = fs->stageFile((byteOrderMark ? utf8ByteOrderMark.toByteArray() : QByteArray())
                + preview.proposedContents.toUtf8(),
            preview.path,
            { LinkPolicy::followToRegularFile, std::nullopt,
                ExpectedFile { current.has_value(), bytes } });
    } catch (const FileChangedError &) {
        throw WriteError::changedSincePreview(path);
    } catch (const Error &error) {
        throw WriteError::writeFailed(error);
    }

    try {
        backup->commit();
    } catch (const Error &error) {
        throw WriteError::backupFailed(error);
    }
    try {
        file->commit();
    } catch (const FileChangedError &) {
        throw WriteError::changedSincePreview(path, plainPath(preview.backupPath));
    } catch (const Error &error) {
        throw WriteError::writeFailed(error);
    }
}

bool FileAppendWriter::hasActiveLine(const QStringList &needles) const
{
    QString contents;
    try {
        if (!fs->fileExists(plainPath(target)))
            return false;
        contents = fs->readString(target);
    } catch (const Error &) {
        // A file that cannot be read is answered like one without the line.
        return false;
    }
    for (const QString &line : activeLines(contents))
        for (const QString &needle : needles)
            if (line.contains(needle))
                return true;
    return false;
}

} // namespace qora
