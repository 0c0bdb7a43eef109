#pragma once

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QString>

namespace qora {

/// What was being done to an item when the system refused; picks the verb of the message.
enum class FileAction {
    read, // "couldn’t be opened"
    write, // "couldn’t be saved"
    create, // "couldn’t be created"
    remove, // "couldn’t be removed"
    move, // "couldn’t be moved"
    change, // "couldn’t be changed" (permissions)
    list, // a folder "couldn’t be opened"
    run, // a program "couldn’t be run"
};

/**
 * The error of a failed system call on the item at `path`, with a readable description that names
 * the item by its file name and gives the reason, e.g. "The file “x” couldn’t be opened because
 * there is no such file." Domain "NSPOSIXErrorDomain", code `errorNumber`.
 */
Error fileSystemError(int errorNumber, const QString &path, FileAction action);

/// The error of an item that is not a regular file where one is read or replaced: a device, a
/// pipe, a socket, or a symbolic link that leads to none (or is not to be followed).
Error notRegularFileError(const QString &path, FileAction action);

/// The error of a file that is not valid UTF-8 text (domain "NSCocoaErrorDomain", code 261).
Error inapplicableEncodingError(const QString &path);

/// The error of a write through the link at `path` to `target`, a file of another user.
Error notOwnLinkTargetError(const QString &path, const QString &target);

/// The error of a file that another program changed while a change of it was being made.
FileChangedError fileChangedError(const QString &path);

} // namespace qora
