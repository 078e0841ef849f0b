#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Carrowick");
    QLabel placeholder("Carrowick v1.1: the window is being built.");
    placeholder.show();
    app.exec();
    return 0;
}
