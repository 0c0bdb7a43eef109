#pragma once

#include "tests/Support/QtPrinters.h"

#include "QORAEngine/Services/Telemetry/JSONValue.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <ostream>

// Readable failure messages: texts print as text, values as their JSON.
namespace qora {

inline QByteArray jsonText(const JSONValue &value)
{
    try {
        return QJsonDocument(QJsonArray { value.toJson() }).toJson(QJsonDocument::Compact);
    } catch (...) {
        return "<not encodable>";
    }
}

inline void PrintTo(const JSONValue &value, std::ostream *os)
{
    *os << jsonText(value).constData();
}

namespace TelemetryEvents {
inline void PrintTo(const Event &event, std::ostream *os)
{
    *os << event.name.toStdString() << ' ' << jsonText(event.data).constData();
}
} // namespace TelemetryEvents

} // namespace qora
