/*
 * Checks how LParserClass::MakePovrayFile turns the engine's stored segments, shapes and polygons
 * into a POV-Ray scene file, and what it starts once the file is saved. Helpers append linestruct,
 * shapestruct and polygon records straight into LineSpeicher, ShapeSpeicher and PolySpeicher, so
 * the writer is tested apart from interpretation; two tests instead run a generation or a
 * description through MakePolyList and ScaleAndNormalize first. Each call prints a trace to
 * stdout, which the tests capture and compare, and writes into a scratch folder that the tests
 * read back. The start tests place programs that record the arguments they receive where the
 * engine looks, then compare those arguments.
 */
#include "LParserClass.h"
#include "ProcessStart.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using Argv = std::vector<std::string>;

// Builds the fixed opening of every scene. It writes both include lines under the scene folder,
// then the skalierung declaration carrying minscale as already printed text (for example
// "0.250000"). It ends with the Scene() call and the opening of the union that holds the geometry.
std::string header(const std::string &verzeichnis, const char *minscale) {
    return "#include \"" + verzeichnis + "povray/include/elements/elements.inc\"\n" + "#include \"" +
           verzeichnis + "povray/include/enviroments/standart.inc\"\n" + "#declare skalierung = " + minscale +
           ";\n\n" + "\nScene()\n\n" + "union {\n";
}

// Appends one heap-allocated segment to LineSpeicher. The arguments come in the order the Line
// macro call prints them: first point, its diameter, second point, its diameter.
void addLine(LParserClass &engine, punktstruct p1, float segdiaold, punktstruct p2, float segdia) {
    auto *line = new linestruct;
    line->p1 = p1;
    line->p2 = p2;
    line->segdiaold = segdiaold;
    line->segdia = segdia;
    engine.LineSpeicher.Append(line);
}

// Copies each vertex into its own heap record and appends the finished list to PolySpeicher as one
// polygon. An empty initializer list appends an empty polygon.
void addPolygon(LParserClass &engine, std::initializer_list<ppunktstruct> vertices) {
    auto *polygon = new PunktListClass;
    for (const ppunktstruct &v : vertices)
        polygon->Append(new ppunktstruct(v));
    engine.PolySpeicher.Append(polygon);
}

// The name goes through snprintf into the fixed buffer, so a longer name is cut to nameSize - 1
// characters and stays terminated. The name is printed verbatim before the shape's numbers, which
// is why one row passes an opening parenthesis and a first parameter as part of it.
void addShape(LParserClass &engine, const char *name, float x, float y, float z, float rx, float ry,
              float rz) {
    auto *shape = new shapestruct;
    std::snprintf(shape->name, shapestruct::nameSize, "%s", name);
    shape->x = x;
    shape->y = y;
    shape->z = z;
    shape->rx = rx;
    shape->ry = ry;
    shape->rz = rz;
    engine.ShapeSpeicher.Append(shape);
}

// Each test gets a fresh engine and scratch folder. verzeichnis is the folder path with a trailing
// slash and is declared after scratch, so member order initialises it from an existing directory.
class SceneFileTest : public ::testing::Test {
protected:
    /// Writes scene.pov into the scratch folder without starting anything; returns the console trace.
    std::string write(double rx = 0.0, double ry = 0.0, double rz = 0.0) {
        // Stdout is captured only around this one call, so the returned trace holds exactly what
        // MakePovrayFile printed.
        testsupport::CaptureStdout capture;
        engine.MakePovrayFile(verzeichnis.c_str(), "scene.pov", "/no/povray", 2, "standart.inc",
                              "elements.inc", rx, ry, rz);
        return capture.text();
    }
    // Reads the file back from disk, so the checks see what was actually written.
    std::string scene() const { return testsupport::readFile(scratch.path() / "scene.pov"); }

    testsupport::ScratchDir scratch;
    std::string verzeichnis = scratch.path().string() + "/";
    LParserClass engine;
};

TEST_F(SceneFileTest, WithoutGeometryOnlyTheFrameIsWritten) {
    // An empty engine still yields a complete scene: the header, a scale by the default minscale
    // of 1, and a rotate line carrying the three passed angles unchanged.
    EXPECT_EQ(write(0.0, 30.0, -45.5), "MakePovrayFile Verzeichnis=\"" + verzeichnis +
                                           "\" name=\"scene.pov\" povraypfad=\"/no/povray\"\n"
                                           "PovFile saved as scene.pov\n");
    EXPECT_EQ(scene(), header(verzeichnis, "1.000000") + "scale <1.000000, 1.000000, 1.000000>\n"
                                                         "rotate <0.000000, 30.000000, -45.500000>\n"
                                                         "}\n");
}

struct BodyCase {
    const char *name;
    std::function<void(LParserClass &)> build;
    const char *body; // the lines inside the union before its scale line
};

TEST_F(SceneFileTest, GeometryBecomesMacroCallsInTheMappedAxes) {
    // The rows fix the axis mapping: an engine point (x, y, z) is printed as (y, z, -x), so {1, 2,
    // 3} becomes 2,3,-1 and {-4, 5, -6} becomes 5,-6,4. A zero x prints as -0.000000 because it is
    // negated. A Line call lists the first point, the old diameter, the second point and the new
    // diameter.
    const BodyCase cases[] = {
        {"one segment: the engine's z is the second and sixth value",
         [](LParserClass &e) {
             addLine(e, {0, 0, -0.5f}, 0.1f, {0, 0, 0.5f}, 0.1f);
         },
         "Line (0.000000,-0.500000,-0.000000,0.100000,0.000000,0.500000,-0.000000,0.100000)\n"},
        {"segment with distinct coordinates and diameters",
         [](LParserClass &e) {
             addLine(e, {1, 2, 3}, 0.25f, {-4, 5, -6}, 0.5f);
         },
         "Line (2.000000,3.000000,-1.000000,0.250000,5.000000,-6.000000,4.000000,0.500000)\n"},
        {"a triangle is a closed fan around its centroid",
         [](LParserClass &e) {
             // The centroid of the three points is (4, 5, 7), printed as 5,7,-4. Each Vertex call
             // takes one edge plus that centroid, starting with the edge from the last point back
             // to the first, so the three calls close the fan.
             addPolygon(e, {{1, 2, 3}, {4, 5, 6}, {7, 8, 12}});
         },
         "Vertex "
         "(8.000000,12.000000,-7.000000,5.000000,7.000000,-4.000000,2.000000,3.000000,-1.000000,0.000000,"
         "0.957031,0.000000)\n"
         "Vertex "
         "(2.000000,3.000000,-1.000000,5.000000,7.000000,-4.000000,5.000000,6.000000,-4.000000,0.000000,"
         "0.957031,0.000000)\n"
         "Vertex "
         "(5.000000,6.000000,-4.000000,5.000000,7.000000,-4.000000,8.000000,12.000000,-7.000000,0.000000,"
         "0.957031,0.000000)\n"},
        {"a shape continues its own parameter list",
         [](LParserClass &e) { addShape(e, "Leaf(1.000000,", 1, 2, 3, 10, 20, 30); },
         "Leaf(1.000000, 2.000000,3.000000,-1.000000,30.000000,20.000000,-10.000000)\n"},
        {"an empty shape name leaves the leading blank",
         [](LParserClass &e) { addShape(e, "", 0.5f, 0, 0, 0, 0, 0); },
         " 0.000000,0.000000,-0.500000,0.000000,0.000000,-0.000000)\n"},
        {"segments, then shapes, then polygons",
         [](LParserClass &e) {
             // The records are added in reverse of the output order; the writer emits all
             // segments, then all shapes, then all polygons, whatever order the lists were filled
             // in.
             addPolygon(e, {{0, 1, 1}, {0, 2, 1}, {0, 3, 4}});
             // A shape prints its name, a blank, its position mapped like a point, then its
             // rotations as rz, ry, -rx. So rotations 10, 20, 30 print as 30,20,-10, followed by a
             // closing parenthesis.
             addShape(e, "S", 1, 1, 1, 0, 0, 0);
             addLine(e, {1, 0, 0}, 0.1f, {2, 0, 0}, 0.1f);
         },
         "Line (0.000000,0.000000,-1.000000,0.100000,0.000000,0.000000,-2.000000,0.100000)\n"
         "S 1.000000,1.000000,-1.000000,0.000000,0.000000,-0.000000)\n"
         "Vertex "
         "(3.000000,4.000000,-0.000000,2.000000,2.000000,-0.000000,1.000000,1.000000,-0.000000,0.000000,"
         "0.957031,0.000000)\n"
         "Vertex "
         "(1.000000,1.000000,-0.000000,2.000000,2.000000,-0.000000,2.000000,1.000000,-0.000000,0.000000,"
         "0.957031,0.000000)\n"
         "Vertex "
         "(2.000000,1.000000,-0.000000,2.000000,2.000000,-0.000000,3.000000,4.000000,-0.000000,0.000000,"
         "0.957031,0.000000)\n"},
    };
    // All three lists are cleared before each row, so geometry from earlier rows does not
    // accumulate. minscale 0.25 then shows up twice, in the skalierung declaration and in the
    // final scale line.
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        engine.LineSpeicher.Clear();
        engine.ShapeSpeicher.Clear();
        engine.PolySpeicher.Clear();
        c.build(engine);
        engine.minscale = 0.25f;
        write();
        EXPECT_EQ(scene(), header(verzeichnis, "0.250000") + c.body +
                               "scale <0.250000, 0.250000, 0.250000>\n"
                               "rotate <0.000000, 0.000000, 0.000000>\n"
                               "}\n");
    }
}

TEST_F(SceneFileTest, InterpretedTriangleEndToEnd) {
    auto *generation = new LString;
    for (char c : std::string("{f+(90)f&(90)f}"))
        generation->Append(c);
    engine.SetString(generation);
    {
        // MakePolyList turns the generation into polygons and ScaleAndNormalize prepares the
        // coordinates; their trace is discarded, so only the written file is checked.
        testsupport::CaptureStdout quiet;
        engine.MakePolyList();
        engine.ScaleAndNormalize(1.0f);
    }
    write();
    const std::string text = scene();
    // Counting the marker together with its leading newline counts only Vertex calls that begin a
    // line. Three of them make one triangle fan, and no nan may appear anywhere in the file.
    std::size_t vertices = 0;
    for (std::size_t at = text.find("\nVertex ("); at != std::string::npos;
         at = text.find("\nVertex (", at + 1))
        ++vertices;
    EXPECT_EQ(vertices, 3u);
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST_F(SceneFileTest, NumbersBeyondTheFloatRangeNeverReachTheScene) {
    // 42 nines read as infinity.
    const std::string nines(42, '9');
    // Each description puts a number too large for a float into a different place: as a distance
    // parameter in the axiom, or as the turn angle gamma.
    const struct {
        const char *name;
        std::string description;
    } cases[] = {
        {"infinite distance in the axiom", "axiom=FF(" + nines + ")F\n"},
        {"infinite gamma", "gamma=" + nines + "\naxiom=F+F&F\n"},
    };
    // The same engine is reused across rows. LoadText and Run must both return null, or the
    // assertion ends the test. Then at least one Line call must remain while neither inf nor nan
    // appears, so the out-of-range value is kept out of the output without emptying the scene.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            testsupport::CaptureStdout quiet;
            ASSERT_EQ(engine.LoadText(c.description.c_str()), nullptr);
            ASSERT_EQ(engine.Run(), nullptr);
            engine.MakePolyList();
            engine.ScaleAndNormalize(1.0f);
        }
        write();
        const std::string text = scene();
        EXPECT_NE(text.find("\nLine ("), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
}

struct FolderCase {
    const char *name;
    const char *folder;  // the scene folder's own name
    const char *written; // as it stands in the include lines; null: the export is refused
};

// The include lines name the scene's folder; POV-Ray must open them whatever the folder is called, and
// where it could not, nothing is written and nothing would be started.
TEST_F(SceneFileTest, IncludeLinesThatPovRayOpensOrNoScene) {
    // The rows fix the escaping rule. A double quote gains one backslash, while backslashes are
    // left alone, even a trailing one, so a quote after two backslashes is written after three. A
    // quote right after a single backslash, a non-ASCII byte or a carriage return makes the path
    // unwritable, and the export is refused.
    const FolderCase cases[] = {
        {"plain", "plain", "plain"},
        {"quote", "quote\"inside", "quote\\\"inside"},
        {"backslashes", "back\\slash\\\\twice", "back\\slash\\\\twice"},
        {"backslash ending the folder name", "tail\\", "tail\\"},
        {"quote after an even run of backslashes", "two\\\\\"quote", "two\\\\\\\"quote"},
        {"quote after a backslash", "odd\\\"quote", nullptr},
        {"non-ASCII", "\xC3\xBCmlaut", nullptr},
        {"carriage return", "cr\rx", nullptr},
    };
    // A real render is only attempted when the shell finds a povray program, so the include checks
    // still run where none is installed.
    const bool canRender = std::system("command -v povray > /dev/null 2>&1") == 0;
    // The segment is added once; the same engine writes it again into each row's folder.
    addLine(engine, {0, 0, -0.5f}, 0.1f, {0, 0, 0.5f}, 0.1f);
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch.path() / c.folder;
        fs::create_directories(folder);
        // The include tree is copied under each scene folder, so a render can open the files that
        // the header names.
        fs::copy(fs::path(TIRVANE_LSYS_DIR) / "povray", folder / "povray", fs::copy_options::recursive);
        const std::string sceneFolder = folder.string() + "/";
        testsupport::CaptureStdout capture;
        engine.MakePovrayFile(sceneFolder.c_str(), "scene.pov", "", 2, "standart.inc", "elements.inc", 0, 0,
                              0);
        const std::string console = capture.text();

        // A refused path must be reported with the elements include path; no save message may
        // follow, and no scene.pov may exist in the folder.
        if (c.written == nullptr) {
            EXPECT_NE(console.find("Can't write path " + sceneFolder +
                                   "povray/include/elements/elements.inc as a POV-Ray string\n"),
                      std::string::npos)
                << console;
            EXPECT_EQ(console.find("PovFile saved"), std::string::npos);
            EXPECT_FALSE(fs::exists(folder / "scene.pov"));
            continue;
        }
        // written is the expected spelling of the include directory. rfind starting at 0 can only
        // match at position 0, so the check says the file begins with both include lines.
        const std::string written = scratch.path().string() + "/" + c.written + "/povray/include/";
        EXPECT_EQ(testsupport::readFile(folder / "scene.pov")
                      .rfind("#include \"" + written + "elements/elements.inc\"\n#include \"" + written +
                                 "enviroments/standart.inc\"\n",
                             0),
                  0u);
        if (canRender) {
            // The folder names hold no single quote, so the shell takes them as they are.
            const std::string command = "cd '" + folder.string() +
                                        "' && povray -D +W64 +H48 +Iscene.pov +Oscene.png > povray.log 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::readFile(folder / "povray.log");
            EXPECT_TRUE(fs::exists(folder / "scene.png"));
        }
    }
}

TEST_F(SceneFileTest, ReplacesAnExistingFile) {
    // A longer file of 10000 x characters is placed first; finding no x afterwards shows the old
    // file was truncated rather than partly overwritten.
    testsupport::writeFile(scratch.path() / "scene.pov", std::string(10000, 'x'));
    write();
    EXPECT_EQ(scene().find('x'), std::string::npos);
    EXPECT_EQ(scene().substr(0, 10), "#include \"");
}

// A missing include choice does not stop the export. The file is still saved, with the include
// line replaced by a #error line naming the missing file, so the raytracer stops when it reads it.
// An empty elements name and a null scene name each count as not chosen here.
TEST_F(SceneFileTest, AnIncludeFileNotChosenHaltsTheRaytracerWithItsName) {
    const std::string elements = "#include \"" + verzeichnis + "povray/include/elements/elements.inc\"\n";
    const std::string environment =
        "#include \"" + verzeichnis + "povray/include/enviroments/standart.inc\"\n";
    const struct {
        const char *name;
        const char *scene;
        const char *elements;
        std::string includes;
    } cases[] = {
        {"no elements file", "standart.inc", "",
         "#error \"No elements include file chosen\"\n" + environment},
        {"no environment file", nullptr, "elements.inc",
         elements + "#error \"No environment include file chosen\"\n"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        testsupport::CaptureStdout capture;
        engine.MakePovrayFile(verzeichnis.c_str(), "scene.pov", "/no/povray", 2, row.scene, row.elements, 0,
                              0, 0);
        EXPECT_NE(capture.text().find("PovFile saved as scene.pov\n"), std::string::npos);
        EXPECT_EQ(scene().substr(0, row.includes.size()), row.includes);
    }
}

// ---- the raytracer start, with stand-ins in place of the raytracer and the desktop's opener ----

void installStandIn(const fs::path &as) {
    // Creates the parent folders, copies the recording program to the given path, overwriting any
    // earlier copy, and makes it runnable by its owner.
    fs::create_directories(as.parent_path());
    fs::copy_file(TIRVANE_STANDIN_PATH, as, fs::copy_options::overwrite_existing);
    fs::permissions(as, fs::perms::owner_all);
}

struct StartCase {
    const char *name;
    int mode;
    const char *folder; // the scene folder's own name
    // The expected argument vector from the raytracer folder and the scene path; empty: nothing starts.
    std::function<Argv(const std::string &pfad, const std::string &scene)> expected;
};

TEST(SceneFileStartTest, StartsTheRaytracerWithTheSceneAsOneArgument) {
    testsupport::ScratchDir scratch;
    const fs::path root = scratch.path();
    const std::string pfad = (root / "pov ray").string();
    // The raytracer is expected at pfad/bin/povray, and pfad holds a blank; the opener is found
    // only through PATH.
    installStandIn(root / "pov ray" / "bin" / "povray");
    installStandIn(root / "desktop" / "xdg-open");
    // The stand-ins are the only programs these starts can find.
    ScopedEnv path("PATH", (root / "desktop").string());
    // With a display the render shows its preview and pauses at the end.
    ScopedEnv display("DISPLAY", ":0");

    const StartCase cases[] = {
        {"render", 0, "my \"scenes\"; touch pwned; x",
         [](const std::string &p, const std::string &s) {
             return Argv{p + "/bin/povray",
                         "+I'" + s + "'",
                         "+O'" + s.substr(0, s.size() - 4) + ".png'",
                         "+FN",
                         "+D",
                         "+P"};
         }},
        {"render, a folder with blanks only", 0, "my scenes; $(touch pwned)",
         [](const std::string &p, const std::string &s) {
             return Argv{p + "/bin/povray",
                         "+I\"" + s + "\"",
                         "+O\"" + s.substr(0, s.size() - 4) + ".png\"",
                         "+FN",
                         "+D",
                         "+P"};
         }},
        {"edit", 1, "my \"scenes\"; touch pwned; x",
         [](const std::string &, const std::string &s) {
             return Argv{"xdg-open", s};
         }},
        {"another mode gives the scene alone", 7, "it's; touch pwned",
         [](const std::string &p, const std::string &s) {
             return Argv{p + "/bin/povray", "+I\"" + s + "\""};
         }},
        {"a scene path with both quotes is not handed over", 0, "it's \"mine\"; touch pwned",
         [](const std::string &, const std::string &) { return Argv{}; }},
    };
    // run numbers the record files so each case reads its own, and a record from an earlier start
    // cannot satisfy a later case.
    int run = 0;
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.folder;
        fs::create_directories(folder);
        const std::string verzeichnis = folder.string() + "/";
        const std::string scenePath = verzeichnis + "tree.pov";
        const fs::path record = root / ("record" + std::to_string(++run));
        ScopedEnv out("TIRVANE_STANDIN_OUT", record.string());
        const Argv expected = c.expected(pfad, scenePath);

        LParserClass engine;
        addLine(engine, {0, 0, 0}, 0.1f, {0, 0, 1}, 0.1f);
        testsupport::CaptureStdout capture;
        engine.MakePovrayFile(verzeichnis.c_str(), "tree.pov", pfad.c_str(), c.mode, "standart.inc",
                              "elements.inc", 0, 0, 0);
        const std::string console = capture.text();

        // The expected trace lists the call and the save message, and adds the bracketed argument
        // vector only when a program is started.
        std::string lines = "MakePovrayFile Verzeichnis=\"" + verzeichnis +
                            "\" name=\"tree.pov\" povraypfad=\"" + pfad + "\"\nPovFile saved as tree.pov\n";
        if (!expected.empty())
            lines += '[' + commandLine(expected) + "]\n";
        EXPECT_EQ(console, lines);
        // The scene is written even in the case where nothing is started.
        EXPECT_TRUE(fs::exists(scenePath));

        // Ten seconds gives a started program time to write its record; when nothing should start,
        // the check accepts 300 milliseconds without one.
        const auto args =
            testsupport::standInArguments(record, std::chrono::milliseconds(expected.empty() ? 300 : 10000));
        if (expected.empty()) {
            EXPECT_FALSE(args.has_value());
        } else {
            ASSERT_TRUE(args.has_value());
            EXPECT_EQ(*args, expected);
        }
        // Had a shell seen the path, the text after ';' would have run in the current folder.
        EXPECT_FALSE(fs::exists(root / "pwned"));
    }
}

struct FailureCase {
    const char *name;
    std::string verzeichnis;
    std::string file; // the scene file's name
    std::string message;
};

TEST(SceneFileStartTest, AFileThatIsNotWrittenWholeIsNotSavedAndStartsNothing) {
    testsupport::ScratchDir scratch;
    const fs::path root = scratch.path();
    const std::string pfad = (root / "pov").string();
    installStandIn(root / "pov" / "bin" / "povray");
    const fs::path record = root / "record";
    ScopedEnv out("TIRVANE_STANDIN_OUT", record.string());

    // Before a description is opened or saved the window passes its working directory, without a
    // separator, and no name: the scene path is the folder itself, even one POV-Ray could not name.
    const std::string work = root.string() + "/work dir";
    const std::string umlaut = root.string() + "/\xC3\xBCmlaut";
    fs::create_directories(work);
    fs::create_directories(umlaut);
    // Every row fails before the save message. Either the folder does not exist, or the name is
    // empty, so the path is the folder itself and opening it as a file fails. For the non-ASCII
    // folder the trace holds only the open failure, not the include-path refusal seen in the
    // folder test.
    std::vector<FailureCase> cases = {
        {"missing folder", root.string() + "/missing/", "scene.pov",
         "Can't open file " + root.string() + "/missing/scene.pov\n"},
        {"no name: the folder itself", work, "", "Can't open file " + work + "\n"},
        {"no name: a folder POV-Ray could not name", umlaut, "", "Can't open file " + umlaut + "\n"},
    };
    // A device that takes no byte: the file opens, and every write fails.
    if (fs::exists("/dev/full"))
        cases.push_back({"full device", "/dev/", "full", "Can't write file /dev/full\n"});
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // name points into the row's string and serves both the call and the expected trace.
        const char *name = c.file.c_str();
        LParserClass engine;
        addLine(engine, {0, 0, 0}, 0.1f, {0, 0, 1}, 0.1f);
        testsupport::CaptureStdout capture;
        engine.MakePovrayFile(c.verzeichnis.c_str(), name, pfad.c_str(), 0, "standart.inc", "elements.inc", 0,
                              0, 0);
        EXPECT_EQ(capture.text(), "MakePovrayFile Verzeichnis=\"" + c.verzeichnis + "\" name=\"" + name +
                                      "\" povraypfad=\"" + pfad + "\"\n" + c.message);
        // Each row passes mode 0 and a raytracer path whose program is installed, yet no argument
        // record may appear.
        EXPECT_FALSE(testsupport::standInArguments(record, std::chrono::milliseconds(300)).has_value());
    }
    // The failed calls create nothing: no missing folder, nothing inside the two folders, and no
    // file named after the working folder with .pov appended.
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::is_empty(umlaut));
    EXPECT_FALSE(fs::exists(work + ".pov"));
}

} // namespace
