/*
 * Turns a failed file operation into an Error whose message is a complete English sentence for the
 * user. The general path takes an errno value, a path and the attempted action, and assembles the
 * sentence from a noun, a short name, a verb and a reason. The remaining builders have fixed
 * wording for failures that carry no errno from the caller. Nothing here reads errno itself, so
 * the caller must save it before another call overwrites it.
 */
#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qora {

namespace {

// Gives the clause that follows “because”, so each text starts in lower case and has no full stop;
// the caller's template adds it.
QString reason(int errorNumber, FileAction action)
{
    switch (errorNumber) {
    case ENOENT:
        return action == FileAction::list ? QStringLiteral("there is no such folder")
                                          : QStringLiteral("there is no such file");
    case EACCES:
    case EPERM:
        return QStringLiteral("you don’t have permission");
    case EEXIST:
        return QStringLiteral("an item with the same name already exists");
    case ENOTEMPTY:
        return QStringLiteral("the folder isn’t empty");
    case ENOTDIR:
        return action == FileAction::list ? QStringLiteral("it isn’t a folder")
                                          : QStringLiteral("a part of its path isn’t a folder");
    case EISDIR:
        return QStringLiteral("it is a folder");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("there isn’t enough space");
    case EROFS:
        return QStringLiteral("the volume is read only");
    case ENAMETOOLONG:
        return QStringLiteral("its name is too long");
    case ELOOP:
        return QStringLiteral("its path has too many symbolic links");
    case ENOEXEC:
        return QStringLiteral("it isn’t in a format that can be run");
    case EXDEV:
        return QStringLiteral("it is on another volume");
    // EAGAIN has the same value on macOS and Linux, so adding it as another case would not compile
    // there.
    case EWOULDBLOCK:
        return QStringLiteral("another program is using it");
    default:
        // The system's text is in the locale's encoding and starts with a capital; lower case lets
        // it stand in mid-sentence.
        return QString::fromLocal8Bit(std::strerror(errorNumber)).toLower();
    }
}

QString verb(FileAction action)
{
    switch (action) {
    case FileAction::read:
    case FileAction::list:
        return QStringLiteral("opened");
    case FileAction::write:
        return QStringLiteral("saved");
    case FileAction::create:
        return QStringLiteral("created");
    case FileAction::remove:
        return QStringLiteral("removed");
    case FileAction::move:
        return QStringLiteral("moved");
    case FileAction::change:
        return QStringLiteral("changed");
    case FileAction::run:
        return QStringLiteral("run");
    }
    return QStringLiteral("used");
}

// QFileInfo finds no file name after a trailing slash, so slashes go first: “/tmp/logs//” gives
// “logs”. The size check keeps the root, which has no name and is shown as “/”.
QString displayName(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? clean : name;
}

} // namespace

Error fileSystemError(int errorNumber, const QString &path, FileAction action)
{
    const QString noun = action == FileAction::list || action == FileAction::create
        ? QStringLiteral("folder")
        : QStringLiteral("file");
    // The platform's own wording for a program that is not there.
    if (action == FileAction::run && errorNumber == ENOENT)
        return Error(QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
            QStringLiteral("The file “%1” doesn’t exist.").arg(displayName(path)));
    // One arg call with all four texts replaces the markers in a single pass, so a file name
    // containing “%3” stays intact; chained calls would substitute into it.
    return Error(QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
        QStringLiteral("The %1 “%2” couldn’t be %3 because %4.")
            .arg(noun, displayName(path), verb(action), reason(errorNumber, action)));
}

// The code depends on the platform, so callers can't rely on one number.
Error notRegularFileError(const QString &path, FileAction action)
{
#ifdef EFTYPE
    constexpr int code = EFTYPE;
#else
    constexpr int code = EINVAL;
#endif
    return Error(QStringLiteral("NSPOSIXErrorDomain"), code,
        QStringLiteral("The file “%1” couldn’t be %2 because it isn’t a regular file.")
            .arg(displayName(path), verb(action)));
}

// The target appears with its full path, since its name alone wouldn't show where the link leads.
Error notOwnLinkTargetError(const QString &path, const QString &target)
{
    return Error(QStringLiteral("NSPOSIXErrorDomain"), EPERM,
        QStringLiteral("The file “%1” couldn’t be saved because it links to “%2”, a file that "
                       "belongs to another user.")
            .arg(displayName(path), target));
}

// The separate return type lets callers tell this conflict from other failures without comparing
// codes.
FileChangedError fileChangedError(const QString &path)
{
    return FileChangedError(QStringLiteral("NSCocoaErrorDomain"), 512,
        QStringLiteral("The file “%1” couldn’t be saved because another program changed it "
                       "meanwhile.")
            .arg(displayName(path)));
}

Error inapplicableEncodingError(const QString &path)
{
    return Error(QStringLiteral("NSCocoaErrorDomain"), 261,
        QStringLiteral("The file “%1” couldn’t be opened using text encoding Unicode (UTF-8).")
            .arg(displayName(path)));
}

} // namespace qora
