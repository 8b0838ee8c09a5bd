#include "SafeFile.h"
#include "Tirvane2.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    // A save past the file-size limit fails and says so; the program and its unsaved text live on.
    letWritesFailAtTheFileSizeLimit();

    // The console trace is read line by line, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The program has no command-line options: Qt is given the program's name only, so that nothing
    // on the command line, not even one of Qt's own options, changes what the program does.
    static int argumentCount = 1;
    static char programName[] = "tirvane";
    static char *arguments[] = {argc > 0 && argv[0] ? argv[0] : programName, nullptr};
    QApplication application(argumentCount, arguments);

    Tirvane2 window;
    window.show();
    return QApplication::exec();
}
