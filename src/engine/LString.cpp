#include "LString.h"

#include "NumberReader.h"
#include "ValueText.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A chunk header; the node memory follows it directly. A mapped chunk is a node block of its own,
// given back to the block cache instead of the heap.
struct LString::Chunk {
    Chunk *next;
    std::size_t bytes;
    bool mapped;
};

namespace {

// Small strings (a rule's instantiated successor, a shape's name) stay in one small chunk; a
// growing generation doubles its chunks so that a string of millions of symbols needs only a few
// dozen allocations.
constexpr std::size_t firstChunkBytes = 1024;
constexpr std::size_t largestChunkBytes = std::size_t(1) << 20;

// Every node starts on a multiple of this; the chunk header keeps the first one aligned.
constexpr std::size_t nodeAlignment = alignof(ZNODE);
static_assert(alignof(PNODE) <= nodeAlignment);

constexpr std::size_t roundUp(std::size_t bytes) {
    return (bytes + nodeAlignment - 1) / nodeAlignment * nodeAlignment;
}

// The printed forms are gathered piece by piece: a piece (a symbol with its opening bracket, or a value
// with the character after it) is written straight into the sink's memory, which `room` hands out for at
// most `pieceMax` characters at a time; `commit` takes the piece's end.
constexpr std::size_t pieceMax = valueTextMax + 2;

// Gathers a file's text in blocks of its buffer and writes each with one fwrite. Before it writes a
// block it looks at the cancel request, when it has one; once that is set, or once a write has failed,
// it writes nothing more and `room` answers null.
class FileSink {
public:
    FileSink(std::FILE *target, char *memory, std::size_t bytes, const EngineFlag *cancelRequest)
        : file(target), buffer(memory), end(memory + bytes - pieceMax), cursor(memory),
          cancel(cancelRequest) {}
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    char *room() {
        if (cursor > end && !flush())
            return nullptr;
        return cursor;
    }
    void commit(char *pieceEnd) { cursor = pieceEnd; }
    /// Writes what is gathered; false when the cancel request stopped it or the file took less.
    bool flush() {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            cursor = buffer;
            return false;
        }
        const auto bytes = static_cast<std::size_t>(cursor - buffer);
        cursor = buffer;
        if (bytes > 0 && std::fwrite(buffer, 1, bytes, file) != bytes) {
            // The file took less (a full disk, a size limit): the rest would be lost as well.
            return false;
        }
        return true;
    }
    /// True once the cancel request has stopped the writing.
    bool stoppedByCancel() const { return cancelled; }

private:
    std::FILE *file;
    char *buffer;
    char *end; // a piece begun at or before it fits into the buffer
    char *cursor;
    const EngineFlag *cancel;
    bool cancelled = false;
};

// Writes into the caller's buffer and drops whatever would not leave room for the terminator. A piece
// that may not fit is written into a scratch space first and cut as it is copied over.
class BufferSink {
public:
    BufferSink(char *target, std::size_t capacity) : out(target), limit(capacity > 0 ? capacity - 1 : 0) {}

    char *room() { return limit - used >= pieceMax ? out + used : scratch; }
    void commit(char *pieceEnd) {
        if (pieceEnd >= scratch && pieceEnd <= scratch + sizeof scratch) {
            const std::size_t n = std::min(static_cast<std::size_t>(pieceEnd - scratch), limit - used);
            std::memcpy(out + used, scratch, n);
            used += n;
        } else {
            used = static_cast<std::size_t>(pieceEnd - out);
        }
    }
    void terminate() { out[used] = '\0'; }

private:
    char *out;
    std::size_t limit;
    std::size_t used = 0;
    char scratch[pieceMax];
};

// The console form and the file close a parameter list with ')'; the buffer form, which names a
// shape, leaves it open with ',' so that the scene writer can add the placement values to the call.
// False when the sink stopped the writing.
template <class Sink> bool writeSymbols(const ZNODE *node, char closing, Sink &sink) {
    for (; node != nullptr; node = node->zNext) {
        char *out = sink.room();
        if (out == nullptr)
            return false;
        *out++ = node->Zeichen;
        const PNODE *p = node->PHead;
        if (p != nullptr) {
            *out++ = '(';
            for (;;) {
                sink.commit(out);
                out = sink.room();
                if (out == nullptr)
                    return false;
                out = writeValueText(out, p->Parameter);
                p = p->pNext;
                if (p == nullptr)
                    break;
                *out++ = ',';
            }
            *out++ = closing;
        }
        sink.commit(out);
    }
    return true;
}

// The nodes of a large string written into memory the process already holds go straight to memory
// without the cache first reading the lines they fill, which halves the memory traffic of writing them;
// those of a small one stay in the cache, where the next reader finds them. Streamed fields are stored
// as whole words, the padding after a symbol or a value as zero.
#if defined(__x86_64__)
static_assert(sizeof(void *) == 8 && sizeof(ZNODE) == 40 && sizeof(PNODE) == 24);
static_assert(offsetof(ZNODE, zPrev) == 8 && offsetof(ZNODE, Zeichen) == 16 && offsetof(ZNODE, PHead) == 24 &&
              offsetof(ZNODE, PTail) == 32);
static_assert(offsetof(PNODE, pPrev) == 8 && offsetof(PNODE, Parameter) == 16);

inline long long word(const void *pointer) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(pointer));
}
#endif

template <bool Streamed>
inline void storeSymbol(ZNODE *z, ZNODE *next, ZNODE *previous, char symbol, PNODE *head, PNODE *tail) {
#if defined(__x86_64__)
    if constexpr (Streamed) {
        auto *q = reinterpret_cast<long long *>(z);
        _mm_stream_si64(q, word(next));
        _mm_stream_si64(q + 1, word(previous));
        _mm_stream_si64(q + 2, static_cast<long long>(static_cast<unsigned char>(symbol)));
        _mm_stream_si64(q + 3, word(head));
        _mm_stream_si64(q + 4, word(tail));
        return;
    }
#endif
    *z = ZNODE{next, previous, symbol, head, tail};
}

template <bool Streamed> inline void storeValue(PNODE *p, PNODE *next, PNODE *previous, float value) {
#if defined(__x86_64__)
    if constexpr (Streamed) {
        auto *q = reinterpret_cast<long long *>(p);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        _mm_stream_si64(q, word(next));
        _mm_stream_si64(q + 1, word(previous));
        _mm_stream_si64(q + 2, static_cast<long long>(bits));
        return;
    }
#endif
    *p = PNODE{next, previous, value};
}

// Makes streamed stores visible before the writing thread reports that it is done.
template <bool Streamed> inline void finishStores() {
#if defined(__x86_64__)
    if constexpr (Streamed)
        _mm_sfence();
#endif
}

} // namespace

LString::LString()
    : size(0), ZHead(nullptr), ZTail(nullptr), ZPos(nullptr), EndofParamList(false), PPos(nullptr),
      nextChunkBytes(firstChunkBytes) {
}

LString::~LString() {
    releaseChunks(false);
}

LString::LString(const LString &other) : LString() {
    set(&other);
}

LString &LString::operator=(const LString &other) {
    if (this != &other)
        set(&other);
    return *this;
}

void *LString::allocate(std::size_t bytes) {
    static_assert(sizeof(Chunk) % nodeAlignment == 0);
    bytes = roundUp(bytes);
    if (static_cast<std::size_t>(poolEnd - poolNext) < bytes) {
        const std::size_t chunkBytes = std::max(nextChunkBytes, bytes);
        void *memory = ::operator new(sizeof(Chunk) + chunkBytes);
        Chunk *chunk = new (memory) Chunk{chunks, chunkBytes, false};
        chunks = chunk;
        poolBytes += sizeof(Chunk) + chunkBytes;
        poolNext = reinterpret_cast<unsigned char *>(chunk + 1);
        poolEnd = poolNext + chunkBytes;
        nextChunkBytes = std::min(nextChunkBytes * 2, largestChunkBytes);
    }
    void *result = poolNext;
    poolNext += bytes;
    return result;
}

void LString::releaseChunks(bool keepOne) {
    Chunk *chunk = chunks;
    if (keepOne && chunk != nullptr && !chunk->mapped) {
        // The newest chunk is the largest; keeping it lets a string that is emptied and refilled
        // (an instantiated successor) run without allocating at all.
        chunk = chunk->next;
        chunks->next = nullptr;
        poolNext = reinterpret_cast<unsigned char *>(chunks + 1);
        poolEnd = poolNext + chunks->bytes;
        poolBytes = sizeof(Chunk) + chunks->bytes;
    } else {
        chunks = nullptr;
        poolNext = nullptr;
        poolEnd = nullptr;
        poolBytes = 0;
    }
    while (chunk != nullptr) {
        Chunk *next = chunk->next;
        if (chunk->mapped)
            NodeBlock::recycle(reinterpret_cast<unsigned char *>(chunk), chunk->bytes);
        else
            ::operator delete(chunk);
        chunk = next;
    }
}

std::size_t LString::FlatBytes(std::size_t symbols, std::size_t values) {
    return sizeof(Chunk) + symbols * sizeof(ZNODE) + values * sizeof(PNODE);
}

unsigned LString::writersAtMost() {
    // Beyond eight the memory, not the cores, sets the pace. Asked once: the system reads the number of
    // cores from a file.
    static const unsigned writers = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    return writers;
}

void LString::AppendFlat(const char *symbols, std::size_t count, const float *values,
                         const std::uint32_t *ends, NodeBlock block, unsigned threadsAtMost) {
    if (count == 0)
        return;
    const std::size_t valueCount = ends != nullptr ? ends[count - 1] : 0;
    const std::size_t bytes = FlatBytes(count, valueCount);
    block.reserve(bytes);
    const std::size_t inMemory = block.inMemory();
    std::size_t capacity = 0;
    unsigned char *memory = block.take(capacity);
    // The block is the newest chunk but is never filled further: the next Append starts a chunk of its
    // own, so the pool's cursor is left on an empty range.
    Chunk *chunk = new (memory) Chunk{chunks, capacity, true};
    chunks = chunk;
    poolBytes += bytes;
    poolNext = poolEnd = memory + bytes;

    unsigned char *const base = reinterpret_cast<unsigned char *>(chunk + 1);
    // Symbol i's node is followed by its parameter nodes, so the place of every node is known from the
    // counts alone and ranges of the string can be written independently.
    auto start = [ends](std::size_t i) -> std::size_t { return ends == nullptr || i == 0 ? 0 : ends[i - 1]; };
    auto place = [&](std::size_t i) {
        return reinterpret_cast<ZNODE *>(base + i * sizeof(ZNODE) + start(i) * sizeof(PNODE));
    };
    ZNODE *const before = ZTail;
    auto writeAs = [&](auto streamed, std::size_t from, std::size_t to) {
        constexpr bool Streamed = decltype(streamed)::value;
        for (std::size_t i = from; i < to; ++i) {
            ZNODE *z = place(i);
            ZNODE *next = i + 1 < count ? place(i + 1) : nullptr;
            ZNODE *previous = i > 0 ? place(i - 1) : before;
            const std::size_t first = start(i);
            const std::size_t last = ends != nullptr ? ends[i] : 0;
            if (first == last) {
                storeSymbol<Streamed>(z, next, previous, symbols[i], nullptr, nullptr);
                continue;
            }
            PNODE *head = reinterpret_cast<PNODE *>(z + 1);
            PNODE *tail = head + (last - first - 1);
            storeSymbol<Streamed>(z, next, previous, symbols[i], head, tail);
            PNODE *p = head;
            for (std::size_t k = first; k < last; ++k, ++p)
                storeValue<Streamed>(p, k + 1 < last ? p + 1 : nullptr, k > first ? p - 1 : nullptr,
                                     values[k]);
        }
        finishStores<Streamed>();
    };
    // Writing the nodes is bound by memory, which several cores fill faster than one. Memory that the
    // kernel has yet to hand out is cleared into the cache as each page is first touched, so nodes
    // stored there right after are cheaper stored through the cache than streamed past it.
    constexpr std::size_t perThread = std::size_t(1) << 19;
    auto write = [&](std::size_t from, std::size_t to) {
        const auto end = static_cast<std::size_t>(reinterpret_cast<unsigned char *>(place(to)) - memory);
        if (count >= perThread && end <= inMemory)
            writeAs(std::true_type{}, from, to);
        else
            writeAs(std::false_type{}, from, to);
    };
    const unsigned most = threadsAtMost != 0 ? threadsAtMost : writersAtMost();
    const std::size_t threads = std::min<std::size_t>(most, count / perThread + 1);
    const std::size_t share = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t from = std::min(count, t * share);
        const std::size_t to = std::min(count, (t + 1) * share);
        try {
            helpers.emplace_back(write, from, to);
        } catch (const std::system_error &) {
            write(from, to); // no thread to be had: this one writes the range itself
        }
    }
    write(0, std::min(count, share));
    for (std::thread &h : helpers)
        h.join();

    ZNODE *first = place(0);
    if (ZHead == nullptr)
        ZHead = first;
    else
        ZTail->zNext = first;
    ZTail = place(count - 1);
    size += static_cast<int32_t>(count);
}

void LString::Destroy() {
    releaseChunks(true);
    size = 0;
    ZHead = nullptr;
    ZTail = nullptr;
    ZPos = nullptr;
    PPos = nullptr;
}

ZNODE *LString::newSymbol(char zeichen) {
    return new (allocate(sizeof(ZNODE))) ZNODE{nullptr, nullptr, zeichen, nullptr, nullptr};
}

void LString::Append(char zeichen) {
    ZNODE *node = newSymbol(zeichen);
    if (ZHead == nullptr) {
        ZHead = node;
    } else {
        node->zPrev = ZTail;
        ZTail->zNext = node;
    }
    ZTail = node;
    ++size;
}

void LString::AppendParameter(float value) {
    // A value without a symbol (an axiom that opens with a parameter list) has nothing to belong to.
    if (ZHead == nullptr)
        return;
    PNODE *p = new (allocate(sizeof(PNODE))) PNODE{nullptr, nullptr, value};
    if (ZTail->PHead == nullptr) {
        ZTail->PHead = p;
    } else {
        p->pPrev = ZTail->PTail;
        ZTail->PTail->pNext = p;
    }
    ZTail->PTail = p;
}

void LString::Append(const LString *other) {
    if (other == nullptr || other->ZHead == nullptr)
        return;
    // Stop at the tail as it is now, so that appending a string to itself doubles it once.
    const ZNODE *last = other->ZTail;
    for (const ZNODE *z = other->ZHead;; z = z->zNext) {
        Append(z->Zeichen);
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext)
            AppendParameter(p->Parameter);
        if (z == last)
            break;
    }
}

void LString::set(const LString *other) {
    if (other == this)
        other = nullptr;
    Destroy();
    Append(other);
}

char LString::GetFirst() {
    ZPos = ZHead;
    return ZHead != nullptr ? ZHead->Zeichen : '\0';
}

namespace {

// Writes the symbols from `head` as one line and flushes it; false when the sink stopped taking text (a
// cancel request, a failed write), after which it gets nothing more.
bool writeLine(const ZNODE *head, FileSink &sink) {
    char *out = writeSymbols(head, ')', sink) ? sink.room() : nullptr;
    if (out == nullptr)
        return false;
    *out = '\n';
    sink.commit(out + 1);
    return sink.flush();
}

} // namespace

void LString::Print() const {
    char buffer[1 << 15];
    FileSink sink(stdout, buffer, sizeof buffer, nullptr);
    writeLine(ZHead, sink);
}

void LString::print(char *buffer, std::size_t capacity) const {
    if (buffer == nullptr || capacity == 0)
        return;
    BufferSink sink(buffer, capacity);
    writeSymbols(ZHead, ',', sink);
    sink.terminate();
}

void LString::GetString() const {
    GetString(nullptr);
}

bool LString::GetString(const EngineFlag *cancel) const {
    std::FILE *file = std::fopen("temp.ls", "w");
    if (file == nullptr)
        return true;
    // Blocks of a megabyte: few system calls, and a cancel request is seen within a few milliseconds.
    constexpr std::size_t blockBytes = std::size_t(1) << 20;
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Without memory for the buffer the file cannot be written, as on a full disk.
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[blockBytes]);
    bool whole = false;
    bool cancelled = false;
    if (buffer != nullptr) {
        FileSink sink(file, buffer.get(), blockBytes, cancel);
        whole = writeLine(ZHead, sink);
        cancelled = sink.stoppedByCancel();
    }
    whole = std::fclose(file) == 0 && whole;
    // What was written would read as a shorter derived string: no file is better than a wrong one. A
    // file that cannot be removed is at least emptied.
    if (!whole && std::remove("temp.ls") != 0) {
        if (std::FILE *emptied = std::fopen("temp.ls", "w"))
            std::fclose(emptied);
    }
    // A write that failed ends as one whose file could not be created; only a cancel stops the caller.
    return !cancelled;
}

void LString::Replace(ZNODE *node, const LString *other) {
    if (node == nullptr)
        return;
    // Build the replacement chain first, unlinked, so that replacing a node by its own string reads
    // the string as it was.
    ZNODE *first = nullptr;
    ZNODE *last = nullptr;
    int32_t count = 0;
    if (other != nullptr && other->ZHead != nullptr) {
        const ZNODE *end = other->ZTail;
        for (const ZNODE *z = other->ZHead;; z = z->zNext) {
            ZNODE *copy = newSymbol(z->Zeichen);
            if (first == nullptr) {
                first = copy;
            } else {
                copy->zPrev = last;
                last->zNext = copy;
            }
            last = copy;
            ++count;
            if (z == end)
                break;
        }
    }
    ZNODE *before = node->zPrev;
    ZNODE *after = node->zNext;
    if (first == nullptr) {
        first = after;
        last = before;
    } else {
        first->zPrev = before;
        last->zNext = after;
    }
    if (before != nullptr)
        before->zNext = first;
    else
        ZHead = first;
    if (after != nullptr)
        after->zPrev = last;
    else
        ZTail = last;
    if (ZPos == node)
        ZPos = first;
    size += count - 1;
}

void LString::ReadAxiom(const char *line) {
    if (line == nullptr || std::strlen(line) < 6)
        return;
    // The reading stops at the line end even where a parameter list is left open, so nothing past
    // the terminating zero is read.
    int i = 6;
    while (line[i] != '\0') {
        while (line[i] == '(' || line[i] == ',') {
            ++i;
            AppendParameter(getnumber(line, i));
            if (line[i] >= '0' && line[i] <= '9')
                i = getnumberend(line, i);
        }
        if (line[i] == '\0')
            break;
        if (line[i] != ')')
            Append(line[i]);
        ++i;
    }
}
