// The floor of benchmarks/startup: the least a Qt Widgets program does to show a window, one
// window of the application's default size with one label in it.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Veltrim for Java"), &window));
    window.resize(720, 720);
    window.show();
    return QApplication::exec();
}
