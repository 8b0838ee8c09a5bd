#include "LParserClass.h"

#include "ProcessStart.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

const char *orEmpty(const char *text) {
    return text != nullptr ? text : "";
}

double wide(float value) {
    return static_cast<double>(value);
}

// The path in the quoted form POV-Ray reads file names in, or nothing when it has none. POV-Ray 3.7 reads
// its scenes as ASCII and in a file name takes only backslash-quote as an escape (for a quote); every
// other backslash stays as it is, yet a backslash pairs with the character after it, so a quote after an
// odd run of backslashes cannot be written at all.
std::optional<std::string> povrayString(const std::string &path) {
    std::string quoted = "\"";
    int backslashes = 0;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return std::nullopt;
        if (c == '"') {
            if (backslashes % 2 != 0)
                return std::nullopt;
            quoted += '\\';
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        quoted += c;
    }
    return quoted + '"';
}

// Every point is written as (y, z, -x), the map the 3D view uses too, so both show the model the same
// way up.
void writePolygon(std::FILE *file, PunktListClass *polygon) {
    float mx = 0.0f;
    float my = 0.0f;
    float mz = 0.0f;
    int anz = 0;
    const ppunktstruct *last = nullptr;
    for (const ppunktstruct *v = polygon->GetFirst(); v != nullptr; v = polygon->GetNext()) {
        mx += v->x;
        my += v->y;
        mz += v->z;
        last = v;
        ++anz;
    }
    if (anz == 0)
        return;
    mx /= static_cast<float>(anz);
    my /= static_cast<float>(anz);
    mz /= static_cast<float>(anz);

    // A closed fan: each vertex with the one before it (the last one for the first) and the centroid.
    const ppunktstruct *previous = last;
    for (const ppunktstruct *v = polygon->GetFirst(); v != nullptr; v = polygon->GetNext()) {
        std::fprintf(file, "Vertex (%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f)\n", wide(previous->y),
                     wide(previous->z), -wide(previous->x), wide(my), wide(mz), -wide(mx), wide(v->y),
                     wide(v->z), -wide(v->x), 0.0, 0.95703125, 0.0);
        previous = v;
    }
}

} // namespace

void LParserClass::MakePovrayFile(const char *verzeichnis, const char *name, const char *pfad, int mode,
                                  const char *scene, const char *elements, double rx, double ry, double rz) {
    verzeichnis = orEmpty(verzeichnis);
    name = orEmpty(name);
    pfad = orEmpty(pfad);
    std::printf("MakePovrayFile Verzeichnis=\"%s\" name=\"%s\" povraypfad=\"%s\"\n", verzeichnis, name, pfad);

    const std::string scenePath = std::string(verzeichnis) + name;
    // Without a file name (no description opened or saved yet) the scene path is the folder itself,
    // which never opens as a file; that is the reason given, whatever the include paths would be.
    std::error_code notChecked;
    if (std::filesystem::is_directory(scenePath, notChecked)) {
        std::printf("Can't open file %s\n", scenePath.c_str());
        return;
    }
    // A scene whose includes POV-Ray could not open is not written, so the raytracer is never started on
    // it. Without a chosen include file the raytracer is told so, rather than asked to include a folder.
    std::string includes[2];
    const char *const names[2] = {orEmpty(elements), orEmpty(scene)};
    const char *const folders[2] = {"povray/include/elements/", "povray/include/enviroments/"};
    const char *const unchosen[2] = {"#error \"No elements include file chosen\"",
                                     "#error \"No environment include file chosen\""};
    for (int i = 0; i < 2; ++i) {
        if (*names[i] == '\0') {
            includes[i] = unchosen[i];
            continue;
        }
        const std::string path = std::string(verzeichnis) + folders[i] + names[i];
        const std::optional<std::string> quoted = povrayString(path);
        if (!quoted) {
            std::printf("Can't write path %s as a POV-Ray string\n", path.c_str());
            return;
        }
        includes[i] = "#include " + *quoted;
    }
    std::FILE *file = std::fopen(scenePath.c_str(), "w");
    if (file == nullptr) {
        std::printf("Can't open file %s\n", scenePath.c_str());
        return;
    }

    for (const std::string &include : includes)
        std::fprintf(file, "%s\n", include.c_str());
    std::fprintf(file, "#declare skalierung = %f;\n\n", wide(minscale));
    std::fputs("\nScene()\n\n", file);
    std::fputs("union {\n", file);
    for (const linestruct *l = LineSpeicher.GetFirst(); l != nullptr; l = LineSpeicher.GetNext()) {
        std::fprintf(file, "Line (%f,%f,%f,%f,%f,%f,%f,%f)\n", wide(l->p1.y), wide(l->p1.z), -wide(l->p1.x),
                     wide(l->segdiaold), wide(l->p2.y), wide(l->p2.z), -wide(l->p2.x), wide(l->segdia));
    }
    for (const shapestruct *s = ShapeSpeicher.GetFirst(); s != nullptr; s = ShapeSpeicher.GetNext()) {
        std::fprintf(file, "%s %f,%f,%f,%f,%f,%f)\n", s->name, wide(s->y), wide(s->z), -wide(s->x),
                     wide(s->rz), wide(s->ry), -wide(s->rx));
    }
    for (PunktListClass *polygon = PolySpeicher.GetFirst(); polygon != nullptr;
         polygon = PolySpeicher.GetNext())
        writePolygon(file, polygon);
    std::fprintf(file, "scale <%f, %f, %f>\n", wide(minscale), wide(minscale), wide(minscale));
    std::fprintf(file, "rotate <%f, %f, %f>\n", rx, ry, rz);
    std::fputs("}\n", file);

    // A scene that did not reach the disk whole is neither reported as saved nor handed to the raytracer.
    const bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || writeFailed) {
        std::printf("Can't write file %s\n", scenePath.c_str());
        return;
    }
    std::printf("PovFile saved as %s\n", name);

    if (mode == 2)
        return;
    // The scene path goes to the raytracer as one argument of its own, never through a shell; a path it
    // could not be given unchanged starts nothing.
    const std::vector<std::string> argv = povrayCommand(pfad, mode, scenePath);
    if (argv.empty())
        return;
    std::printf("[%s]\n", commandLine(argv).c_str());
    std::fflush(stdout);
    // Without the raytracer's folder there is no raytracer to start: the user was told at start-up that
    // raytracing will not work, and "/bin/povray" alone names a program nobody chose. The start fails
    // without a message, as for a folder that lacks the program. The desktop's editor (mode 1) needs no
    // raytracer and is still started.
    if (*pfad == '\0' && mode != 1)
        return;
    startDetached(argv);
}
