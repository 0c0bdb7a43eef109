#pragma once

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qora {

class ZprofileWriter;

/**
 * Appends a dated block to a user's text file (a shell profile), always after saving the previous
 * text beside it as "<name>.bak". Changes are described by a DiffPreview first, so that a screen
 * can show them and apply them only once the user agrees.
 *
 * A plain value without state between calls; every operation is synchronous and may be called from
 * any thread. Of two applies racing on one file, one is made and the other refused as changed.
 */
class FileAppendWriter {
public:
    /// A snapshot of one change. It is applied only to the text it was made from: a file that
    /// changed since is left alone (WriteError of kind `changedSincePreview`).
    struct DiffPreview {
        QUrl path; // the file to change
        QUrl backupPath; // beside `path`, its name followed by ".bak"
        QString originalContents; // "" when the file did not exist
        QString proposedContents; // equal to originalContents when alreadySet
        QStringList linesAdded; // header line first; empty when alreadySet
        bool alreadySet = false; // applying does nothing
        bool wasCreated = false; // the file did not exist; applying creates it

        bool operator==(const DiffPreview &) const = default;
    };

    /// Saving the backup or writing the file failed; the description is what screens show.
    class WriteError : public Error {
    public:
        enum class Kind {
            backupFailed, // the backup could not be saved; the file and the old backup are as
                          // they were
            writeFailed, // the file could not be written; it keeps its previous contents
            changedSincePreview, // the file no longer holds the previewed text and keeps what it
                                 // holds; written at most: the backup, with the previewed text
        };

        static constexpr const char domainName[] = "FileAppendWriter";

        static WriteError backupFailed(const Error &underlying);
        static WriteError writeFailed(const Error &underlying);
        /// With `backupPath`: found only while the file was being replaced, after the backup of
        /// the previewed text was saved.
        static WriteError changedSincePreview(
            const QString &path, const std::optional<QString> &backupPath = std::nullopt);

        Kind kind() const { return m_kind; }
        const Error &underlying() const { return m_underlying; }

    private:
        WriteError(Kind kind, const Error &underlying);
        Kind m_kind;
        Error m_underlying;
    };

    FileAppendWriter(QUrl target, std::shared_ptr<FileSystemOperating> fs);

    /// "# <yyyy-MM-dd> <marker> — <label>", the date taken in `zone` (the user's current one by
    /// default), without a line feed.
    static QString headerLine(const QString &label, const QDateTime &date,
        const QTimeZone &zone = QTimeZone::systemTimeZone());

    /**
     * Builds the preview of `lines` under `label` and applies it at once. The change counts as
     * already made when the existing text contains `presenceCheck` anywhere, comments included.
     * Throws the file system's read error (nothing is written then) or a WriteError.
     */
    DiffPreview append(
        const QStringList &lines, const QString &label, const QString &presenceCheck) const;

    /**
     * The preview of `lines` under `label` with no presence test (never already set), built by the
     * same steps as `append`; nothing is written. Throws the file system's read error.
     */
    DiffPreview preview(const QStringList &lines, const QString &label) const;
    /**
     * Saves the backup, a byte-exact copy of the file with its permissions, then replaces
     * `preview.path`, which keeps its permissions and a leading byte-order mark. Both are written
     * completely before either takes its place, so a failure (a full disk) leaves the file and the
     * old backup as they were. A file kept elsewhere and linked here is written where the link
     * leads, when that is a regular file; the backup is never written through a link, and a folder
     * in its place is never removed. The writer's target is not used.
     *
     * Refuses when the file no longer holds `preview.originalContents`: another program changed
     * it after the preview was read, or while the change was being made, up to the moment the new
     * file is in place. The file then keeps what the other program wrote; the caller previews
     * again. A link to a file of another user is never written through. Throws WriteError.
     */
    void apply(const DiffPreview &preview) const;

    /// Whether an uncommented line of the target contains any needle. A missing or unreadable
    /// file has none.
    bool hasActiveLine(const QStringList &needles) const;

    QUrl target;
    std::shared_ptr<FileSystemOperating> fs;

private:
    friend class ZprofileWriter;

    // `isSet` tests the existing text; an empty function means the change is never already made.
    DiffPreview makePreview(const QStringList &lines, const QString &label,
        const std::function<bool(const QString &)> &isSet) const;
    // The lines of `text` that are neither empty nor comments, trimmed of blanks and tabs.
    static QStringList activeLines(const QString &text);
};

} // namespace qora
