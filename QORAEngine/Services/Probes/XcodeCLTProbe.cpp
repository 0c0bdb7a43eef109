#include "QORAEngine/Services/Probes/XcodeCLTProbe.h"

namespace qora {

std::optional<QUrl> XcodeCLTProbe::path() const
{
    try {
        const ProcessResult result = shell.run(
            QStringLiteral("/usr/bin/xcode-select"), { QStringLiteral("-p") }, commandTimeLimit);
        const QString folder = result.standardOutput.trimmed();
        if (result.exitCode != 0 || folder.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(folder);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qora
