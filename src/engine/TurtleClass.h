#pragma once

#include "VectorMath.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

/// One saved turtle state on the bracket stack.
struct TNode {
    TNode *tNext; // the entry above, null for the top entry
    TNode *tPrev; // the entry below, null for the bottom entry
    vstruct pU;
    vstruct pH;
    vstruct pL;
    vstruct h; // saved angle sums: hx, hy, hz in x, y, z
    unsigned char col;
    double px;
    double py;
    double pz;
    double segdia;
    double segdiaold;
};

/// The three-dimensional drawing state that the interpretation carries through a generation:
/// position, frame (U up, H heading, L left), summed turn angles, diameters, colour and bracket stack.
/// z is up; the turtle starts at the origin heading along +z with U along +x and L along +y.
class TurtleClass {
public:
    TurtleClass();
    ~TurtleClass();
    TurtleClass(const TurtleClass &) = delete;
    TurtleClass &operator=(const TurtleClass &) = delete;

    /// Returns to the initial state and drops any entries left on the bracket stack; so, rx, ry, rz stay.
    void clean();
    /// Moves by a along the heading.
    void move(double a);
    /// Turns by a (radians) about U, rotating H and L.
    void turnX(double a);
    /// Turns by a (radians) about H, rotating L and U.
    void turnY(double a);
    /// Turns by a (radians) about L, rotating H and U.
    void turnZ(double a);
    /// Half turn about U; adds nothing to the angle sums.
    void reverse();
    /// Rolls the frame so that L is horizontal and U points upwards (a heading vertical up to rounding
    /// keeps its frame); clears the angle sums.
    void rotatetovertical();
    /// Saves the state on the bracket stack. Throws std::bad_alloc, with the turtle unchanged, when the
    /// stack cannot grow.
    void push();
    /// Restores the state saved by the last push; reports an empty stack and changes nothing.
    void pop();
    /// Drops every entry of the bracket stack and gives back all the memory the stack holds; the depth
    /// becomes 0 and maxbracketdepth keeps its value.
    void dropStack();
    /// The bytes the bracket stack takes from the heap, allocator overhead included: what a memory
    /// budget has to count for the open branches.
    std::size_t stackBytes() const { return chunks.size() * chunkBytes + chunks.capacity() * sizeof(Chunk); }
    /// The angle sums as negated degrees; each is also kept in rx, ry, rz.
    float getxrot();
    float getyrot();
    float getzrot();
    double getx() const { return x; }
    double gety() const { return y; }
    double getz() const { return z; }
    double getsegdia() const { return s; }
    void setsegdia(double d) { s = d; }
    double getsegdiaold() const { return so; }
    /// The current diameter becomes the start diameter of the next segment.
    void setsegdiaold() { so = s; }

    double hx;
    double hy;
    double hz;
    double x;
    double y;
    double z;
    double s;
    double so;
    // The progress display reads this on another thread while the interpretation writes it.
    std::atomic<int> maxbracketdepth;
    int bracketdepth;
    TNode *TNodeFirst;
    TNode *TNodeLast;
    double rx;
    double ry;
    double rz;
    unsigned char currentcolorindex;
    vstruct U;
    vstruct H;
    vstruct L;

private:
    // The saved states live in chunks that the turtle owns, not in one allocation per push: entry i of
    // the stack is entry i % chunkEntries of chunk i / chunkEntries. A chunk emptied by pop is kept
    // while the stack stands just below it, so that brackets opening and closing across its boundary
    // do not allocate each time.
    static constexpr std::size_t chunkEntries = 256;
    // A chunk with the 16 bytes that the allocator adds to each block it hands out.
    static constexpr std::size_t chunkBytes = chunkEntries * sizeof(TNode) + 16;
    struct ChunkDelete {
        void operator()(TNode *chunk) const;
    };
    using Chunk = std::unique_ptr<TNode[], ChunkDelete>;
    std::vector<Chunk> chunks;

    /// Rotates two frame vectors with the same matrix about the axis (the axis itself stays).
    void rotatePair(double a, const vstruct &axis, vstruct &first, vstruct &second);
};
