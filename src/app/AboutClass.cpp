#include "AboutClass.h"

#include "QtfConverter.h"

#include <QFile>
#include <QPainter>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The picture fills an object of 2000 by 2000 rich-text units.
constexpr int objectUnits = 2000;

// The PNG decoder writes its complaint about a damaged file to standard error. A picture that cannot be
// decoded only leaves the dialog's picture empty, without a message, so the error stream is sent to
// /dev/null while decoding.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved = -1;
};

} // namespace

AboutClass::AboutClass() {
    // The title bar shows nothing: an empty title would make the window system show the program's name
    // there, a single blank does not.
    CtrlLayout(*this, QStringLiteral(" "));
    // The dialog keeps its layout's size, as its text and button are placed for that size only.
    setMaximumSize(size());
    QtfConverter::setQtf(
        AboutText, aboutQtf(QtfConverter::object(QString::fromLatin1(pictureName), objectUnits, objectUnits)),
        {QtfPicture{QString::fromLatin1(pictureName), picture()}});
    connect(&OK_Button, &QPushButton::clicked, this, &AboutClass::OK);
}

void AboutClass::OK() {
    accept();
}

void AboutClass::run(AboutClass *&holder, QWidget *parent) {
    holder = new AboutClass;
    // A dialog stays a window of its own under its parent, which the window manager keeps it above.
    if (parent != nullptr)
        holder->setParent(parent, holder->windowFlags());
    holder->setWindowModality(Qt::ApplicationModal);
    holder->exec();
    delete holder;
    holder = nullptr;
}

QImage AboutClass::picture() {
    QImage surface(pictureWidth, pictureHeight, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    QFile file(QStringLiteral("back.png"));
    if (!file.open(QIODevice::ReadOnly))
        return surface;
    const QByteArray data = file.readAll();
    QImage image;
    {
        QuietStderr quiet;
        image = QImage::fromData(data);
    }
    if (!image.isNull()) {
        QPainter painter(&surface);
        painter.drawImage(0, 0, image);
    }
    return surface;
}

QString AboutClass::aboutQtf(const QString &pictureObject) {
    // The author's name and mail address and the web addresses are not given: the line with the
    // author and the links' targets are left out, and the raytracer's name stands as plain text.
    const QString text = QStringLiteral(
        "[= [* [9 Tirvane ]]  && Interpreter for Stochastic, Context-Sensitive and Parametric L-Systems with "
        "OpenGL and Povray support. && Although not required I strongly suggest installing the free "
        "Raytracer Povray for visualization. & A Tutorial and further Help can be found at the Tirvane "
        "Website] ");
    return QStringLiteral("[@0 {{1:1f0g0 ") + pictureObject + QStringLiteral(" ::^ ") + text +
           QStringLiteral(" }}]");
}
