#pragma once

#include "QORAEngine/Services/Writers/FileAppendWriter.h"

namespace qora {

/**
 * Proposes the JAVA_HOME block for ~/.zprofile. The block asks the system's Java locator at each
 * shell start, so it holds no JDK path. A plain value; synchronous, callable from any thread.
 */
class ZprofileWriter {
public:
    explicit ZprofileWriter(FileAppendWriter writer)
        : writer(std::move(writer))
    {
    }

    /// The change the block would make; only builds it. Throws the file system's read error.
    FileAppendWriter::DiffPreview preview() const;

    /// Whether the last uncommented line that starts with "export JAVA_HOME=" gives it the Java
    /// locator's answer, as the block does. An export of a fixed folder or a pinned version is what
    /// the block is there to override (the fix is offered only when the login shell's JAVA_HOME
    /// names no modern JDK), so it does not count: the block goes after it and wins.
    static bool exportsJavaHomeFromTheLocator(const QString &contents);

    FileAppendWriter writer; // targets ~/.zprofile
};

} // namespace qora
