#include "Veltrim_for_Java/VeltrimApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrim for Java"));

    qora::VeltrimApp app;
    app.show();
    return QApplication::exec();
}
