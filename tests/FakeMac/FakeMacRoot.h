#pragma once

#include <QString>

#include <string>
#include <vector>

namespace qora::fakemac {

/**
 * Moves this process into a throw-away root: a private mount namespace, an overlay of the
 * machine's root whose upper layer lives on a tmpfs of that namespace, a fresh tmpfs on its /tmp,
 * and a chroot into it with /proc, /dev and /sys bound. Whatever the tests write there disappears
 * with the process; nothing is left on the machine, not even an empty folder.
 *
 * Each folder of `carried` that exists is bound, read-only, at the same path inside the root,
 * wherever it lies on the machine (the fresh /tmp and the overlay, which shows only the root
 * file system, would hide a checkout under /tmp or on a mount of its own).
 *
 * Must run before any other thread starts (unshare refuses a threaded process). Returns false,
 * with the reason, where it cannot (not root, no mount namespaces, no overlay support); the
 * process is then left as it was and the scenarios are skipped.
 */
bool enterFakeMacRoot(QString *whyNot, const std::vector<std::string> &carried = {});

/// Whether enterFakeMacRoot() succeeded in this process, and why not.
bool isAvailable();
QString unavailableReason();

} // namespace qora::fakemac
