/*
 * Sources SDKMAN's init script and runs one `sdk` command in the same zsh, because `sdk` is a
 * shell function that exists only after sourcing.
 */
#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/VersionManagerShell.h"

namespace qora {

SDKMANRunner::SDKMANRunner(
    QUrl sdkmanRoot, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs)
    : sdkmanRoot(std::move(sdkmanRoot))
    , shell(std::move(shell))
    , fs(std::move(fs))
{
}

AsyncStream<StreamEvent> SDKMANRunner::sdk(const QString &command) const
{
    // Only this path is quoted here; `&&` keeps `sdk` from running when sourcing fails.
    const QString initScript = plainPath(sdkmanRoot) + QStringLiteral("/bin/sdkman-init.sh");
    return runInUserZsh(shell,
        QStringLiteral("source ") + shellSingleQuoted(initScript) + QStringLiteral(" && sdk ")
            + command);
}

} // namespace qora
