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

    /// Whether an uncommented line starts with "export JAVA_HOME=".
    static bool hasActiveJavaHomeExport(const QString &contents);

    FileAppendWriter writer; // targets ~/.zprofile
};

} // namespace qora
