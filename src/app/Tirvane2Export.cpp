// The window's side of the scene export: the raytracer's folder, the include-file lists and the
// "Povray" button.
#include "Tirvane2.h"

#include "LParserClass.h"
#include "MString.h"
#include "OpenGLExample.h"
#include "PovrayLookup.h"
#include "QtfPrompt.h"

#include <QFile>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <system_error>

namespace {

// The raytracer's web site, named in the prompt when it is not installed.
constexpr const char *povrayWebSite = "https://www.povray.org/";

// Appends every entry of the folder in the order the listing gives it; names beginning with '.'
// (the folder's own "." and ".." among them) are left out. A folder that cannot be opened adds nothing.
void addEntries(QComboBox &list, const QByteArray &folder) {
    DIR *listing = opendir(folder.constData());
    if (listing == nullptr)
        return;
    while (const dirent *entry = readdir(listing))
        if (entry->d_name[0] != '.')
            list.addItem(QFile::decodeName(entry->d_name));
    closedir(listing);
}

// The selected entry's name as the bytes of a file name; empty when nothing is selected.
QByteArray selectedName(const QComboBox &list) {
    return list.currentIndex() >= 0 ? QFile::encodeName(list.currentText()) : QByteArray();
}

} // namespace

void Tirvane2::Registry() {
    PovrayPfad[0] = '\0';
    // The byte count a registry query would report: the folder with its terminator when it is found or
    // too long for the buffer, else the buffer's size, which the query leaves unchanged.
    std::size_t size = sizeof PovrayPfad;
    lookupPovrayHome(reinterpret_cast<char *>(PovrayPfad), sizeof PovrayPfad, &size);
    std::printf("Povray-Pfad: %s (Size: %lu)\n", reinterpret_cast<const char *>(PovrayPfad),
                static_cast<unsigned long>(size));
    if (PovrayPfad[0] != '\0')
        return;
    const QString site = QString::fromLatin1(povrayWebSite);
    PromptOK(this, QStringLiteral("[* ERROR: Could not find Povray, raytracing will not work.&] [ Install "
                                  "Povray from [^") +
                       site + QStringLiteral("^ ") + site + QStringLiteral("] or fix your registry.]"));
}

void Tirvane2::readincludelists() {
    // The working directory as the system reports it; a removed one leaves the lists empty.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const QByteArray folder = error ? QByteArray() : QByteArray(here.c_str());
    Verzeichnis = QFile::decodeName(folder);
    std::printf("%s\n", folder.constData());
    if (folder.isEmpty())
        return;

    addEntries(ElementList, folder + "/lsys/povray/include/elements");
    // Nothing is selected when the preselected file is missing, so the user sees that none is chosen.
    ElementList.setCurrentIndex(ElementList.findText(QStringLiteral("elements.inc"), Qt::MatchExactly));
    addEntries(SceneList, folder + "/lsys/povray/include/enviroments");
    SceneList.setCurrentIndex(SceneList.findText(QStringLiteral("standart.inc"), Qt::MatchExactly));
}

void Tirvane2::WritePovrayFile() {
    // The button comes back at once after "Stop!", while the cancelled geometry worker may still walk
    // the lists the scene is written from; it stops at its next symbol, so the wait is short.
    waitForGeometry();

    const QByteArray filename = QFile::encodeName(Filename);
    std::printf("WritePovrayFile filename: %s\n", filename.constData());

    // The scene lies beside the description, under its name with ".pov" for ".lin". A name without
    // ".lin" gets ".pov" appended, so the scene never takes the description file's own name. Before any
    // file is opened or saved there is no name: the scene path is then the working directory itself,
    // which the engine cannot open, so nothing is written.
    MString name;
    name = filename.constData();
    if (name.includes(".lin"))
        name.replace(".lin", ".pov");
    else if (!filename.isEmpty())
        name += ".pov";
    std::printf("LL:%s\n", name.print());

    const QByteArray scene = selectedName(SceneList);
    const QByteArray elements = selectedName(ElementList);

    const double x = gl != nullptr ? gl->tim / 15.0 : 0.0;
    const double y = gl != nullptr ? gl->tom / 15.0 : 0.0;
    std::printf("tim: %f\n", x);

    if (LParser == nullptr)
        return;
    const QByteArray folder = QFile::encodeName(Verzeichnis);
    LParser->MakePovrayFile(folder.constData(), name.print(), reinterpret_cast<const char *>(PovrayPfad),
                            PovOutput_Switch.value(), scene.constData(), elements.constData(), 0.0, -x, y);
}

void Tirvane2::PovMenu() {
}
