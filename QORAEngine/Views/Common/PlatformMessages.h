#pragma once

#include <QString>

namespace qora {

/**
 * Keeps two of Qt's own platform messages off the terminal, in the application and the tests:
 * "QStandardPaths: XDG_RUNTIME_DIR not set…" (Qt then makes a private folder of its own, which is
 * all the application needs) and the offscreen platform's "This plugin does not support
 * propagateSizeHints()" (sent for every window whose size limits change). Every other message goes
 * on to the handler that was installed before. Call once on the main thread, before the
 * application object exists; the filter itself is thread-safe.
 */
void silencePlatformNoise();

/// Whether a warning is one of the two.
bool isPlatformNoise(const QString &message);

} // namespace qora
