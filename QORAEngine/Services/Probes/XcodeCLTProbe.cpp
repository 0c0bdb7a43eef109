/*
 * Asks xcode-select for the active developer folder and turns the trimmed output into a file URL;
 * a nonzero exit code, blank output or an exception gives no value.
 */
#include "QORAEngine/Services/Probes/XcodeCLTProbe.h"

namespace qora {

std::optional<QUrl> XcodeCLTProbe::path(std::stop_token stop) const
{
    try {
        const ProcessResult result = shell.run(QStringLiteral("/usr/bin/xcode-select"),
            { QStringLiteral("-p") }, commandTimeLimit, std::move(stop));
        const QString folder = result.standardOutput.trimmed();
        if (result.exitCode != 0 || folder.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(folder);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qora
