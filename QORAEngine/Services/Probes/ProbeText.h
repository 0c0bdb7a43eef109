#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qora {

/// Lines of a command's output or a text file, split at LF, CR, CR LF, vertical tab, form feed,
/// NEL, U+2028 and U+2029; empty lines are dropped.
QStringList splitIntoLines(QStringView text);

/// `text` without the spaces and tabs at either end (other white space stays).
QString trimmedOfSpacesAndTabs(QStringView text);

} // namespace qora
