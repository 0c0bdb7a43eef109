// The application exactly as main() runs it, except that its usage events go to the address in
// VLT_TEST_TELEMETRY_ENDPOINT: a receiver of the test on 127.0.0.1.

#include "QORAEngine/Services/Telemetry/TelemetryService.h"
#include "Veltrim_for_Java/VeltrimApp.h"

#include <QString>
#include <QUrl>

#include <cstdlib>

int main(int argc, char *argv[])
{
    const QUrl endpoint(QString::fromLocal8Bit(std::getenv("VLT_TEST_TELEMETRY_ENDPOINT")));
    qora::TelemetryService::configureShared([endpoint] {
        qora::TelemetryService::Configuration configuration
            = qora::TelemetryService::Configuration::live();
        configuration.endpointURL = endpoint;
        return configuration;
    });
    return qora::VeltrimApp::runApplication(argc, argv);
}
