// Process entry: starts the toolkit and hands over to ModMain.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
