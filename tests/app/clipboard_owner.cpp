// Owns the X clipboard with the text named on the command line, as another program that copied text
// does: it prints "owner" once it holds the clipboard and quits when its standard input ends, which
// leaves the clipboard without an owner.
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromUtf8(argv[1]));
    if (!clipboard->ownsClipboard())
        return 1;
    std::puts("owner");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}
