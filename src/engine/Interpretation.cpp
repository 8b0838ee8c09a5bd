#include "LParserClass.h"
#include "MemoryLimit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

float nvek[3] = {0.0f, 0.0f, 0.0f};

namespace {

// The program converts every angle with this value of pi, not the exact one.
constexpr double gradToRad = 3.141592654 / 180.0;
constexpr float segdiastandart = 0.1f;
// Shape definitions see at least this many values; a definition that names more sees more.
constexpr std::size_t varsSize = 60;

// What one record of the geometry costs on the heap with its list node, for the memory budget, each
// allocation counted with the allocator's own overhead. Segments and vertices live in their list's own
// memory and are counted as it grows.
constexpr std::size_t allocationOverhead = 16;
constexpr std::size_t polygonBytes =
    sizeof(PunktListClass) + sizeof(PolyListClass::NODE) + 2 * allocationOverhead;
constexpr std::size_t shapeBytes =
    sizeof(shapestruct) + shapestruct::nameSize + sizeof(ShapeSpeicherClass::NODE) + 3 * allocationOverhead;

// The colour index a parameter selects: its integer part minus one, kept as the low byte the
// turtle stores. A value without an integer part in range (not a number, infinite, beyond what an
// int holds) counts as 0, so that the conversion itself is always defined.
unsigned char colourFromParameter(float p) {
    const double whole = std::trunc(static_cast<double>(p));
    const int index = (whole >= -2147483648.0 && whole <= 2147483647.0) ? static_cast<int>(whole) : 0;
    return static_cast<unsigned char>(static_cast<unsigned>(index) - 1u);
}

// The angle a turn command hands the turtle, in single precision as the program always computed it;
// the sign is applied to the degrees, before the conversion.
float turnAngle(const ZNODE *node, float wgamma, bool negate) {
    const double grad = node->PHead != nullptr ? node->PHead->Parameter : wgamma;
    return static_cast<float>((negate ? -grad : grad) * gradToRad);
}

double distance(const ZNODE *node) {
    return node->PHead != nullptr ? node->PHead->Parameter : 1.0;
}

bool allFinite(std::initializer_list<float> values) {
    return std::all_of(
        values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// A shape's name holds the values of its instantiated text as numbers for the scene file.
bool hasFiniteValues(const LString *text) {
    for (const ZNODE *z = text != nullptr ? text->ZHead : nullptr; z != nullptr; z = z->zNext)
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            if (!std::isfinite(p->Parameter))
                return false;
    return true;
}

bool isUsableNormal(const float n[3]) {
    return std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]) &&
           (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f);
}

// The normal of a polygon whose first three corners span no plane: the summed cross products of
// all its edges (Newell's method), which keeps the winding of the polygon wherever it has any area
// at all; a polygon without area gets the turtle's up axis, so the view always has a unit vector.
void fallbackNormal(PunktListClass *polygon, float norm[3]) {
    double sum[3] = {0.0, 0.0, 0.0};
    const ppunktstruct *first = polygon->GetFirst();
    for (const ppunktstruct *v = first; v != nullptr;) {
        const ppunktstruct *next = polygon->GetNext();
        const ppunktstruct *w = next != nullptr ? next : first;
        sum[0] += (double(v->y) - w->y) * (double(v->z) + w->z);
        sum[1] += (double(v->z) - w->z) * (double(v->x) + w->x);
        sum[2] += (double(v->x) - w->x) * (double(v->y) + w->y);
        v = next;
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (std::isfinite(length) && length > 0.0) {
        for (int i = 0; i < 3; ++i)
            norm[i] = static_cast<float>(sum[i] / length);
        if (isUsableNormal(norm))
            return;
    }
    norm[0] = 0.0f;
    norm[1] = 0.0f;
    norm[2] = 1.0f;
}

} // namespace

void normalize(float v[3]) {
    const float d =
        static_cast<float>(std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                     static_cast<double>(v[2]) * v[2]));
    // A vector without length has no direction: it stays the zero vector instead of becoming
    // non-numbers.
    if (d != 0.0f) {
        v[0] /= d;
        v[1] /= d;
        v[2] /= d;
    }
    nvek[0] = v[0];
    nvek[1] = v[1];
    nvek[2] = v[2];
}

void ncrossprod(const float v1[3], const float v2[3], float cp[3]) {
    cp[0] = v1[1] * v2[2] - v1[2] * v2[1];
    cp[1] = v1[2] * v2[0] - v1[0] * v2[2];
    cp[2] = v1[0] * v2[1] - v1[1] * v2[0];
    normalize(cp);
}

void triagnormal(const float p1[3], const float p2[3], const float p3[3], float norm[3]) {
    const float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    ncrossprod(a, b, norm);
}

float LParserClass::wrnd(float x) {
    if (wrand == 0.0f)
        return x;
    // A fraction in [0, 1) whatever the runtime's RAND_MAX is: dividing by a fixed 32768 only works
    // where rand stops at 32767, and elsewhere would turn angles into arbitrary values.
    const double r = std::rand() / (static_cast<double>(RAND_MAX) + 1.0);
    const float y = static_cast<float>(2.0 * wrand * x * r);
    return (x + y) - wrand * x;
}

void LParserClass::MakePolyList() {
    LString *generation = returnstring;
    if (generation == nullptr || generation->ZHead == nullptr)
        return;

    t.clean();
    int lines = 0;
    int polys = 0;
    int branches = 0;
    numoflines.store(0);
    numofpolys.store(0);
    numofbranches.store(0);
    polyrunning.store(true);
    sichtbareelemente = false;

    std::puts("MakePolyListe");

    // Fixed while the old geometry is still held: the budget counts it as room, since it is given back
    // here or, the segments' memory, filled again. The segments count by the memory of their list that
    // this interpretation reaches, kept from the last one or new alike, so the same work under the same
    // limit draws the same each time.
    const std::size_t budget = stageBudget(geometryHeld);

    LineSpeicher.Clear();
    PolySpeicher.Clear();
    ShapeSpeicher.Clear();
    // The geometry's bytes besides the segments': polygons, shapes, the branch stack and what the shape
    // definitions compile and build when first applied.
    std::size_t geometryBytes = 0;
    // Of those, what the shape definitions keep until the next load: no later interpretation gives it
    // back, so it is no room for one.
    std::size_t keptByDefinitions = 0;
    auto overBudget = [&] {
        if (geometryBytes + LineSpeicher.arena.filledBytes() <= budget)
            return false;
        std::printf("interpretation stopped: the geometry would pass the memory budget of %llu MB\n",
                    static_cast<unsigned long long>(budget >> 20));
        return true;
    };
    bool Poly = false;
    PunktListClass *PList = nullptr;
    int pc = 0;
    // Records holding an infinite or not-a-number value, which neither the view nor the raytracer
    // can draw; they are left out and counted.
    int leftOut = 0;

    t.setsegdia(segdiastandart);
    t.setsegdiaold();

    // Most symbols have no shape definition; one look-up per symbol keeps the definition list off
    // the hot path.
    std::array<bool, 256> hasShape{};
    std::size_t namesNeeded = varsSize;
    for (RNODE *node = SHead; node != nullptr; node = node->rNext) {
        hasShape[static_cast<unsigned char>(node->Rule->Einsatzzeichen)] = true;
        namesNeeded = std::max(namesNeeded, parameterNameCount(*node->Rule));
    }
    std::vector<double> vars;

    auto discardOpenPolygon = [&] {
        if (PList != nullptr)
            geometryBytes -= polygonBytes + PList->arena.heldBytes();
        delete PList;
        PList = nullptr;
        Poly = false;
    };
    auto appendVertex = [&] {
        const ppunktstruct vertex{static_cast<float>(t.getx()), static_cast<float>(t.gety()),
                                  static_cast<float>(t.getz())};
        if (!allFinite({vertex.x, vertex.y, vertex.z})) {
            ++leftOut;
            return;
        }
        const std::size_t held = PList->arena.heldBytes();
        PList->Append(vertex);
        geometryBytes += PList->arena.heldBytes() - held;
        ++pc;
    };
    // Gives the branch stack back and notes what stays for the next interpretation to give back or fill
    // again: the segments' list memory, the polygons and the shapes.
    auto keepGeometry = [&] {
        discardOpenPolygon();
        geometryBytes -= std::min(geometryBytes, t.stackBytes());
        t.dropStack();
        geometryHeld =
            geometryBytes - std::min(geometryBytes, keptByDefinitions) + LineSpeicher.arena.heldBytes();
    };
    // A cancel, geometry that outgrows the memory and a failed allocation end the interpretation alike:
    // the lists keep what was built, the bracket stack is given back, and the finished flag falls before
    // the running flag.
    auto stopEarly = [&] {
        keepGeometry();
        returnFreeMemory();
        habestring.store(false);
        abbruchjetzt.store(false);
        polyrunning.store(false);
    };

    try {
        vars.resize(SHead != nullptr ? namesNeeded : 0);
        for (const ZNODE *node = generation->ZHead; node != nullptr; node = node->zNext) {
            if (abbruchjetzt.load(std::memory_order_relaxed)) {
                std::puts("abbruch parser");
                stopEarly();
                return;
            }
            if (overBudget()) {
                stopEarly();
                return;
            }

            const char symbol = node->Zeichen;
            if (hasShape[static_cast<unsigned char>(symbol)]) {
                for (RNODE *definition = SHead; definition != nullptr; definition = definition->rNext) {
                    RuleClass *rule = definition->Rule;
                    if (rule->Einsatzzeichen != symbol)
                        continue;
                    // A symbol may have any number of definitions: each counts as it is placed.
                    if (overBudget()) {
                        stopEarly();
                        return;
                    }
                    rule->Einsatz.Print();
                    // Names beyond the symbol's own values see 0; values beyond the names are never read.
                    std::size_t k = 0;
                    for (const PNODE *p = node->PHead; p != nullptr && k < vars.size(); p = p->pNext)
                        vars[k++] = p->Parameter;
                    std::fill(vars.begin() + static_cast<std::ptrdiff_t>(k), vars.end(), 0.0);
                    const std::size_t compiled = rule->appliedBytes();
                    const LString *text = rule->EinsatzString(vars.data());
                    const std::size_t added = std::max(rule->appliedBytes(), compiled) - compiled;
                    geometryBytes += added;
                    keptByDefinitions += added;
                    auto shape = std::make_unique<shapestruct>();
                    shape->x = static_cast<float>(t.getx());
                    shape->y = static_cast<float>(t.gety());
                    shape->z = static_cast<float>(t.getz());
                    shape->rx = t.getxrot();
                    shape->ry = t.getyrot();
                    shape->rz = t.getzrot();
                    if (!hasFiniteValues(text) ||
                        !allFinite({shape->x, shape->y, shape->z, shape->rx, shape->ry, shape->rz})) {
                        ++leftOut;
                        continue;
                    }
                    if (text != nullptr)
                        text->print(shape->name, shapestruct::nameSize);
                    ShapeSpeicher.Append(shape.get());
                    shape.release();
                    geometryBytes += shapeBytes;
                    setminmax(&t);
                }
            }

            switch (symbol) {
            case '?':
                if (node->PHead != nullptr)
                    t.currentcolorindex = colourFromParameter(node->PHead->Parameter);
                else if (t.currentcolorindex < 9)
                    ++t.currentcolorindex;
                break;
            case '\xA7':
                if (node->PHead != nullptr)
                    t.currentcolorindex = colourFromParameter(node->PHead->Parameter);
                else if (t.currentcolorindex > 0)
                    --t.currentcolorindex;
                break;
            case '!':
                t.setsegdiaold();
                t.setsegdia(node->PHead != nullptr ? node->PHead->Parameter : segdiastandart);
                break;
            case '+':
                t.turnX(wrnd(turnAngle(node, wgamma, true)));
                break;
            case '-':
                t.turnX(wrnd(turnAngle(node, wgamma, false)));
                break;
            case '\\':
                t.turnY(wrnd(turnAngle(node, wgamma, false)));
                break;
            case '/':
                t.turnY(wrnd(turnAngle(node, wgamma, true)));
                break;
            case '&':
                t.turnZ(wrnd(turnAngle(node, wgamma, false)));
                break;
            case '^':
                t.turnZ(wrnd(turnAngle(node, wgamma, true)));
                break;
            case '|':
                t.reverse();
                break;
            case '$':
                t.rotatetovertical();
                break;
            // The bracket stack counts with the geometry: every open branch holds a saved turtle state
            // until its ']' gives it back.
            case '[': {
                const std::size_t held = t.stackBytes();
                t.push();
                geometryBytes += t.stackBytes() - held;
                numofbranches.store(++branches, std::memory_order_relaxed);
                break;
            }
            case ']': {
                const std::size_t held = t.stackBytes();
                t.pop();
                geometryBytes -= held - t.stackBytes();
                break;
            }
            case '{':
                // A polygon still open is dropped with its vertices.
                discardOpenPolygon();
                Poly = true;
                PList = new PunktListClass;
                geometryBytes += polygonBytes;
                PList->colorindex = t.currentcolorindex;
                pc = 0;
                break;
            case '}':
                if (Poly && pc > 2) {
                    numofpolys.store(++polys, std::memory_order_relaxed);
                    Poly = false;
                    PunktListClass *polygon = PList;
                    PolySpeicher.Append(polygon);
                    PList = nullptr;
                    float corners[3][3];
                    const ppunktstruct *v = polygon->GetFirst();
                    for (auto &corner : corners) {
                        corner[0] = v->x;
                        corner[1] = v->y;
                        corner[2] = v->z;
                        v = polygon->GetNext();
                    }
                    triagnormal(corners[0], corners[1], corners[2], polygon->norm);
                    if (!isUsableNormal(polygon->norm))
                        fallbackNormal(polygon, polygon->norm);
                }
                break;
            case 'f':
                setminmax(&t);
                t.move(distance(node));
                setminmax(&t);
                if (Poly)
                    appendVertex();
                break;
            case '.':
                if (Poly) {
                    setminmax(&t);
                    appendVertex();
                }
                break;
            case 'G':
                setminmax(&t);
                t.move(distance(node));
                setminmax(&t);
                break;
            case 'F': {
                setminmax(&t);
                linestruct line;
                line.col[0] = line.col[1] = line.col[2] = t.currentcolorindex;
                line.p1 = {static_cast<float>(t.getx()), static_cast<float>(t.gety()),
                           static_cast<float>(t.getz())};
                t.move(distance(node));
                setminmax(&t);
                line.p2 = {static_cast<float>(t.getx()), static_cast<float>(t.gety()),
                           static_cast<float>(t.getz())};
                line.segdiaold = static_cast<float>(t.getsegdiaold());
                line.segdia = static_cast<float>(t.getsegdia());
                if (allFinite({line.p1.x, line.p1.y, line.p1.z, line.p2.x, line.p2.y, line.p2.z,
                               line.segdiaold, line.segdia})) {
                    numoflines.store(++lines, std::memory_order_relaxed);
                    LineSpeicher.Append(line);
                } else {
                    ++leftOut;
                }
                t.setsegdiaold();
                break;
            }
            default:
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        std::printf("interpretation stopped: out of memory\n");
        stopEarly();
        return;
    }

    // Branches still open at the end keep nothing: the states they saved are never restored.
    keepGeometry();
    returnFreeMemory();
    if (leftOut > 0)
        std::printf("%i elements left out: their values are not finite numbers\n", leftOut);
    finishBox();
    polyrunning.store(false);
}
