#include "TurtleClass.h"

#include "ListOps.h"

#include <cstdio>

namespace {

// The half turn uses the program's fixed value of pi, the same one that converts every angle the turtle
// is given, not the exact one.
constexpr double halfTurn = 3.141592654;
// -180 / 3.141592654 as one constant; the placed shapes' angles are computed with exactly this value.
constexpr double negatedDegreesPerRadian = -57.29577950560105;
// Turns take their angles in single precision, so a heading that turns bring back to the vertical
// keeps a horizontal part of up to a few 1e-7 of its length (three turns of 120 degrees leave 1.7e-7).
// Below this share the heading counts as vertical: rolling onto it would leave L and U about as short
// as that part, and every later turn about them would turn by next to nothing.
constexpr double verticalTolerance = 1e-6;

// Under AddressSanitizer the entries of a chunk that hold no saved state are marked unusable, so that a
// state read after its pop is reported as a read of freed memory would be.
void markFree([[maybe_unused]] const TNode *first, [[maybe_unused]] std::size_t count) {
#ifdef TIRVANE_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(first, count * sizeof(TNode));
#endif
}

void markUsed([[maybe_unused]] const TNode *first, [[maybe_unused]] std::size_t count) {
#ifdef TIRVANE_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(first, count * sizeof(TNode));
#endif
}

} // namespace

void TurtleClass::ChunkDelete::operator()(TNode *chunk) const {
    markUsed(chunk, chunkEntries);
    delete[] chunk;
}

TurtleClass::TurtleClass()
    : hx(0.0), hy(0.0), hz(0.0), x(0.0), y(0.0), z(0.0), s(1.0), so(0.0), maxbracketdepth(0), bracketdepth(0),
      TNodeFirst(nullptr), TNodeLast(nullptr), rx(0.0), ry(0.0), rz(0.0),
      currentcolorindex(0), U{1.0, 0.0, 0.0}, H{0.0, 0.0, 1.0}, L{0.0, 1.0, 0.0} {
}

TurtleClass::~TurtleClass() {
    dropStack();
}

void TurtleClass::dropStack() {
    std::vector<Chunk>().swap(chunks);
    TNodeFirst = nullptr;
    TNodeLast = nullptr;
    bracketdepth = 0;
}

void TurtleClass::clean() {
    dropStack();
    maxbracketdepth.store(0, std::memory_order_relaxed);
    hx = hy = hz = 0.0;
    currentcolorindex = 0;
    U = {1.0, 0.0, 0.0};
    H = {0.0, 0.0, 1.0};
    L = {0.0, 1.0, 0.0};
    x = y = z = 0.0;
    s = 1.0;
}

void TurtleClass::move(double a) {
    x += H.x * a;
    y += H.y * a;
    z += H.z * a;
}

void TurtleClass::rotatePair(double a, const vstruct &axis, vstruct &first, vstruct &second) {
    Set_rot(a, axis);
    first = Util_t(first, C1, C2, C3);
    second = Util_t(second, C1, C2, C3);
}

void TurtleClass::turnX(double a) {
    hx += a;
    rotatePair(a, U, H, L);
    Vector_normalize(&L);
    Vector_normalize(&H);
}

void TurtleClass::turnY(double a) {
    hy += a;
    rotatePair(a, H, L, U);
    Vector_normalize(&L);
    Vector_normalize(&U);
}

void TurtleClass::turnZ(double a) {
    hz += a;
    rotatePair(a, L, H, U);
    Vector_normalize(&H);
    Vector_normalize(&U);
}

void TurtleClass::reverse() {
    rotatePair(halfTurn, U, H, L);
}

void TurtleClass::rotatetovertical() {
    hx = hy = hz = 0.0;
    // With a vertical heading no horizontal direction is distinguished and the cross products below
    // would be zero vectors, which no later turn could recover from. L and U are then already horizontal
    // for any frame that turns have kept orthogonal, so the frame is kept as it is.
    const double horizontal = H.x * H.x + H.y * H.y;
    if (horizontal <= verticalTolerance * verticalTolerance * (horizontal + H.z * H.z))
        return;
    VectorProduct(H, vstruct{0.0, 0.0, 1.0}, &L);
    VectorProduct(H, L, &U);
    if (U.z < 0.0) {
        U = {-U.x, -U.y, -U.z};
        L = {-L.x, -L.y, -L.z};
    }
}

void TurtleClass::push() {
    const auto depth = static_cast<std::size_t>(bracketdepth);
    if (depth == chunks.size() * chunkEntries) {
        Chunk chunk(new TNode[chunkEntries]);
        markFree(chunk.get(), chunkEntries);
        chunks.push_back(std::move(chunk));
    }
    TNode *node = &chunks[depth / chunkEntries][depth % chunkEntries];
    markUsed(node, 1);
    node->col = currentcolorindex;
    node->pU = U;
    node->pH = H;
    node->pL = L;
    node->px = x;
    node->py = y;
    node->pz = z;
    node->h = {hx, hy, hz};
    node->segdia = s;
    node->segdiaold = so;
    node->tNext = nullptr;
    node->tPrev = TNodeLast;
    if (TNodeFirst == nullptr)
        TNodeFirst = node;
    else
        TNodeLast->tNext = node;
    TNodeLast = node;
    ++bracketdepth;
    if (bracketdepth > maxbracketdepth.load(std::memory_order_relaxed))
        maxbracketdepth.store(bracketdepth, std::memory_order_relaxed);
}

void TurtleClass::pop() {
    if (bracketdepth <= 0) {
        std::printf("ERROR::STACKUNDERFLOW %i\n", bracketdepth);
        return;
    }
    TNode *top = TNodeLast;
    currentcolorindex = top->col;
    U = top->pU;
    H = top->pH;
    L = top->pL;
    x = top->px;
    y = top->py;
    z = top->pz;
    hx = top->h.x;
    hy = top->h.y;
    hz = top->h.z;
    s = top->segdia;
    so = top->segdiaold;
    if (top == TNodeFirst) {
        TNodeFirst = nullptr;
        TNodeLast = nullptr;
    } else {
        TNodeLast = top->tPrev;
        TNodeLast->tNext = nullptr;
    }
    markFree(top, 1);
    --bracketdepth;
    // One emptied chunk stays above the top one in use; a second is given back.
    const std::size_t inUse = (static_cast<std::size_t>(bracketdepth) + chunkEntries - 1) / chunkEntries;
    if (chunks.size() > inUse + 1)
        chunks.pop_back();
}

float TurtleClass::getxrot() {
    rx = hx * negatedDegreesPerRadian;
    return static_cast<float>(rx);
}

float TurtleClass::getyrot() {
    ry = hy * negatedDegreesPerRadian;
    return static_cast<float>(ry);
}

float TurtleClass::getzrot() {
    rz = hz * negatedDegreesPerRadian;
    return static_cast<float>(rz);
}
