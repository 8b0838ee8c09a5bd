#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QLineEdit>
#include <QListView>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace windowtest {

/// A scratch working directory for one main window, made current while it lives: it holds a copy of
/// lsys/ and back.png from the source tree and a settings file of an earlier start, so the window
/// starts as on a user's machine that has run the program before (no About dialog at start). The
/// raytracer's folder is given by POVRAY_HOME and no update server is named, so a start shows no prompt
/// and makes no request. Everything is given back when it goes.
class WindowWorkDir {
public:
    explicit WindowWorkDir(const QString &settings = QStringLiteral("[INT]\nstart=3\nconint=815\n\n"))
        : previous(std::filesystem::current_path()), povrayHome(saveVariable("POVRAY_HOME")),
          updateHost(saveVariable("TIRVANE_UPDATE_HOST")) {
        const std::filesystem::path source(TIRVANE_SOURCE_DIR);
        const std::filesystem::path here(dir.path().toStdString());
        std::filesystem::copy(source / "lsys", here / "lsys", std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(source / "back.png", here / "back.png");
        if (!settings.isNull()) {
            QFile file(dir.filePath(QStringLiteral("Tirvane.ini")));
            if (file.open(QIODevice::WriteOnly))
                file.write(settings.toUtf8());
        }
        setenv("POVRAY_HOME", "/usr", 1);
        unsetenv("TIRVANE_UPDATE_HOST");
        std::filesystem::current_path(here);
    }

    ~WindowWorkDir() {
        std::filesystem::current_path(previous);
        restoreVariable("POVRAY_HOME", povrayHome);
        restoreVariable("TIRVANE_UPDATE_HOST", updateHost);
    }

    WindowWorkDir(const WindowWorkDir &) = delete;
    WindowWorkDir &operator=(const WindowWorkDir &) = delete;

    /// The directory, without a trailing separator.
    QString path() const { return dir.path(); }
    /// A file or folder below it.
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    static std::optional<std::string> saveVariable(const char *name) {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restoreVariable(const char *name, const std::optional<std::string> &value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    QTemporaryDir dir;
    std::filesystem::path previous;
    std::optional<std::string> povrayHome;
    std::optional<std::string> updateHost;
};

/// Sets the application font's size in pixels; the layout zoom follows it.
inline void setFontPixels(int pixels) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    QApplication::setFont(font);
}

/// Sets the application font's size in points, as a desktop's font setting does.
inline void setFontPoints(int points) {
    QFont font = QApplication::font();
    font.setPointSize(points);
    QApplication::setFont(font);
}

/// Types into the dialog's name field and presses Enter, as a user does.
inline void typeAndEnter(QFileDialog &dialog, const QString &text) {
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // A user types once the folder's listing is there; a listing that arrives later selects the name
    // chosen last time over the typed one.
    // An empty folder never lists anything, so the wait may end without a listing.
    if (const auto *list = dialog.findChild<QListView *>(QStringLiteral("listView")))
        static_cast<void>(
            QTest::qWaitFor([list] { return list->model()->rowCount(list->rootIndex()) > 0; }, 5000));
    // The name field has the focus when a user types into it; the dialog then leaves what is typed alone
    // when its sorted listing selects the name chosen last time.
    name->setFocus();
    static_cast<void>(QTest::qWaitFor([name] { return name->hasFocus(); }, 2000));
    name->selectAll();
    QTest::keyClicks(name, text);
    // The name completer's list, if it popped up, is put away before Enter, so that Enter takes the name
    // as typed rather than a completion.
    QCoreApplication::processEvents();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->hide();
    QTest::keyClick(name, Qt::Key_Return);
}

} // namespace windowtest
