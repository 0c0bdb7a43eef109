#include "QORAEngine/Services/Probes/InfoPlistReader.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

namespace qora {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// libplist 2.3 added an out-parameter for the detected format; older releases take three arguments.
template <typename FromMemory>
void parseAnyFormat(FromMemory fromMemory, const char *data, uint32_t length, plist_t *root)
{
    if constexpr (std::is_invocable_v<FromMemory, const char *, uint32_t, plist_t *>)
        fromMemory(data, length, root);
    else
        fromMemory(data, length, root, nullptr);
}

std::optional<QString> jvmVersion(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    plist_t parsed = nullptr;
    parseAnyFormat(&plist_from_memory, bytes.constData(), uint32_t(bytes.size()), &parsed);
    const PlistPointer root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t javaVM = plist_dict_get_item(root.get(), "JavaVM");
    if (!javaVM || plist_get_node_type(javaVM) != PLIST_DICT)
        return std::nullopt;
    plist_t version = plist_dict_get_item(javaVM, "JVMVersion");
    if (!version || plist_get_node_type(version) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(version, &length);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, qsizetype(length));
}

} // namespace

std::optional<JDKInfo> InfoPlistReader::read(const QUrl &infoPlist, const QUrl &home) const
{
    QByteArray bytes;
    try {
        bytes = fs->readData(infoPlist);
    } catch (...) {
        return std::nullopt;
    }
    const std::optional<QString> version = jvmVersion(bytes);
    if (!version)
        return std::nullopt;
    JDKInfo jdk { *version, QString(), QString(), home };
    if (!jdk.majorVersion())
        return std::nullopt;
    return jdk;
}

} // namespace qora
