#pragma once

#include "EngineFlag.h"
#include "GenerationSlot.h"
#include "LString.h"
#include "LineSpeicherClass.h"
#include "PolyListClass.h"
#include "RuleClass.h"
#include "ShapeSpeicherClass.h"
#include "TurtleClass.h"

#include <atomic>
#include <memory>
#include <vector>

struct DerivationState;
class Generation;

/// One node of the rule list and of the shape-definition list; the node owns its rule.
struct RNODE {
    RNODE *rNext = nullptr;
    RNODE *rPrev = nullptr;
    RuleClass *Rule = nullptr;
};

/// One symbol of the ignore (or consider) list.
struct KNODE {
    KNODE *kNext = nullptr;
    KNODE *kPrev = nullptr;
    char Zeichen = 0;
};

/// The L-system engine: loads a description, derives its generations, interprets the last one with
/// the turtle into segments, shapes and polygons, centres them and writes them as a scene file.
///
/// One derivation or interpretation runs on a worker thread while the window's threads poll the
/// flags and counters below, so every field another thread reads while a worker writes it is atomic.
/// `habestring` is always stored before the running flag falls, so a reader that sees the flag fall
/// also sees whether a finished generation exists.
class LParserClass {
public:
    LParserClass();
    ~LParserClass();
    LParserClass(const LParserClass &) = delete;
    LParserClass &operator=(const LParserClass &) = delete;

    TurtleClass t;
    EngineFlag habestring{false};
    EngineFlag abbruchjetzt{false};
    std::atomic<int> currentstep{0};
    EngineFlag parserunning{false};
    EngineFlag polyrunning{false};
    std::atomic<int> numoflines{0};
    std::atomic<int> numofpolys{0};
    std::atomic<int> numofbranches{0};
    float minscale = 1.0f;
    bool sichtbareelemente = false;
    bool tropism = false;
    float tpvector[3] = {0.0f, 0.0f, 0.0f};
    bool flatx = false, flaty = false, flatz = false;
    float scalex = 1.0f, scaley = 1.0f, scalez = 1.0f;
    /// The two generation strings; after a stopped derivation they may hold their generations flat
    /// until they are read.
    GenerationSlot Str[2];
    /// The slot of the current generation.
    SlotReference returnstring;
    bool StrSwitch = false;
    bool KontextType = false;
    float wgamma = 45.0f;
    float wrand = 0.0f;
    std::atomic<int> steps{5};
    LineSpeicherClass LineSpeicher;
    ShapeSpeicherClass ShapeSpeicher;
    PolyListClass PolySpeicher;
    float range = 1.2f;
    float cypos = 0.1f;
    float maxy = 0.5f, miny = -0.5f, maxx = 0.5f, minx = -0.5f, maxz = 0.5f, minz = -0.5f;
    RNODE *RHead = nullptr, *RTail = nullptr, *RPos = nullptr;
    RNODE *SHead = nullptr, *STail = nullptr, *SPos = nullptr;
    KNODE *KHead = nullptr, *KTail = nullptr, *KPos = nullptr;
    RNODE *rNode = nullptr;
    ZNODE *prekontextnode = nullptr;
    ZNODE *postkontextnode = nullptr;

    /// Symbol counts for the progress display, kept by the engine so that no other thread ever reads
    /// a generation string the worker may free: the generation under construction and the current one.
    std::atomic<int> buildlength{0};
    std::atomic<int> currentlength{0};

    /// The most bytes a derivation's two generation strings, or an interpretation's geometry, may take
    /// before the stage stops as a cancel stops it. 0 (the default) means half of the memory the process
    /// still has room for when the stage starts.
    std::size_t memorybudget = 0;

    // Object and loader
    void SetKontextType(bool consider);
    void Abbrechen();
    void SetString(LString *string);
    void AppendRule(RuleClass *rule);
    void AppendShapeDefine(RuleClass *rule);
    void AppendKontextList(char symbol);
    const char *LoadText(const char *text);
    const char *Load(const char *filename);

    // Derivation
    const char *Run();
    const char *Parse();
    bool PreKontextCheck(ZNODE *node);
    bool PostKontextCheck(ZNODE *node);
    ZNODE *SkipPreBrackets(ZNODE *node);
    ZNODE *SkipPostBrackets(ZNODE *node);
    void PrintRules();
    /// Writes the last generation (`returnstring`) to "temp.ls", stopping when a cancel request comes
    /// meanwhile: then the file is removed, "abbruch parser" printed, `habestring` and `abbruchjetzt`
    /// cleared, and false returned. True when written, or when there is nothing to write.
    bool writeDerivedString();

    // Interpretation
    void MakePolyList();
    float wrnd(float x);

    // Box and centring
    void setminmax(TurtleClass *turtle);
    void ScaleAndNormalize(float norm);

    // Scene file and raytracer start
    void MakePovrayFile(const char *verzeichnis, const char *name, const char *pfad, int mode,
                        const char *scene, const char *elements, double rx, double ry, double rz);

private:
    /// Releases the rule and shape-definition lists with their rules, the ignore list and both
    /// generation strings, leaving every list pointer null and both slots empty (null).
    void releaseDescription();
    /// Releases the description and puts back what a load starts from: no rules, shape definitions or
    /// ignore list (ignore mode), two new empty strings with the first current, the keyword defaults.
    void resetDescription();
    /// How reading a description ended.
    enum class LoadEnd { Loaded, NoAxiom, OverBudget };
    /// Reads the description file into the reset engine, counting the bytes of what it keeps in
    /// `descriptionBytes` against `budget`; `lineOpen` tells whether the console trace stands in the
    /// middle of a line.
    LoadEnd readDescription(const char *filename, std::size_t budget, bool &lineOpen);
    /// Closes the box after a complete interpretation (a unit cube around the origin when nothing
    /// was recorded) and derives `range` and `cypos` from it.
    void finishBox();

    /// The memory budget of a stage that starts now, in bytes: half of the room the process has, with
    /// `reusable` counted as room: the bytes the engine holds that this stage gives back or fills again
    /// before it needs more. Memory the stage keeps as it is (the drawing the window shows while a
    /// derivation runs) is no room for it.
    std::size_t stageBudget(std::size_t reusable) const;
    /// The bytes a derivation fills again: its own arrays and the address space its two generations hold
    /// for their strings.
    std::size_t derivationReusableBytes() const;
    /// True when the generation being built into `destination` may grow on: its symbol count stays in the
    /// range of the counters, and what the derivation holds, with `passes` bytes for the context passes,
    /// within the budget (address space held beyond the strings is given back first). Prints why when it
    /// may not.
    bool generationFits(Generation &source, Generation &destination, std::size_t passes);

    /// Gives back the memory a derivation holds for itself: its prepared rules, the node blocks cached
    /// for its result and the heap's free memory, and unless `keepArrays` its generations' arrays and the
    /// passes' buffers.
    void releaseDerivationMemory(bool keepArrays);
    /// Prepares the rule list for a derivation and sizes the value array for the rule with the most
    /// parameter names.
    void compileRules();
    /// How a generation ended.
    enum class GenerationEnd { Complete, Cancelled, Outgrown, Failed };
    /// Derives the generation after `source` into `destination`; the message of an expression that did
    /// not parse goes to `message`. Address space either generation holds beyond its string may be given
    /// back on the way.
    GenerationEnd deriveGeneration(Generation &source, Generation &destination, const char *&message);
    /// Applies the rules of the symbol at `i`; the message of an expression that did not parse, or null.
    const char *applyRules(const Generation &source, std::size_t i, Generation &destination);

    /// True when a context search passes over the symbol instead of letting it decide.
    bool passedOver(char symbol) const {
        return kontextListed[static_cast<unsigned char>(symbol)] != KontextType;
    }

    // The rules prepared for the derivation and the buffers it reuses.
    std::unique_ptr<DerivationState> derivation;
    // Membership in the ignore list, kept current by AppendKontextList and releaseDescription.
    bool kontextListed[256] = {};
    // The values handed to a rule: at least 60 and at least as many as any rule has names.
    std::vector<double> ruleValues;
    // The budget of the running derivation, fixed when it starts; 0 outside one.
    std::size_t derivationBudget = 0;
    // The bytes the geometry of the last interpretation holds, as its budget counted them: what the next
    // interpretation gives back or fills again (the branch stack is given back at the end of each).
    std::size_t geometryHeld = 0;
    // The message of the last load that refused its description; it names the budget.
    char loadMessage[80] = {};
    // The bytes the description of the last load took, counted as it was read, whether it was kept or
    // given back: the heap keeps such small blocks for the next load rather than returning them.
    std::size_t descriptionBytes = 0;
};

/// Absolute value; nothing in the engine calls it.
float positiv(float x);

// Face normal of a polygon, in single precision; `nvek` holds the last unit vector computed.
extern float nvek[3];
void normalize(float v[3]);
void ncrossprod(const float v1[3], const float v2[3], float cp[3]);
void triagnormal(const float p1[3], const float p2[3], const float p3[3], float norm[3]);
