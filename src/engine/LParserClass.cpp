#include "LParserClass.h"

#include <cstdlib>
#include <ctime>

LParserClass::LParserClass() {
    Str[0] = new LString;
    Str[1] = new LString;
    returnstring = Str[0];
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

LParserClass::~LParserClass() {
    releaseDescription();
    LineSpeicher.Clear();
    ShapeSpeicher.Clear();
    PolySpeicher.Clear();
}

void LParserClass::releaseDescription() {
    for (RNODE **head : {&RHead, &SHead}) {
        RNODE *node = *head;
        while (node != nullptr) {
            RNODE *next = node->rNext;
            delete node->Rule;
            delete node;
            node = next;
        }
    }
    RHead = RTail = RPos = nullptr;
    SHead = STail = SPos = nullptr;
    rNode = nullptr;

    KNODE *k = KHead;
    while (k != nullptr) {
        KNODE *next = k->kNext;
        delete k;
        k = next;
    }
    KHead = KTail = KPos = nullptr;

    // A slot is emptied before its string is freed, so no reader ever finds a freed string in it.
    for (LString *&slot : Str) {
        LString *old = slot;
        slot = nullptr;
        delete old;
    }
    returnstring = nullptr;
    prekontextnode = postkontextnode = nullptr;
    buildlength.store(0, std::memory_order_relaxed);
    currentlength.store(0, std::memory_order_relaxed);
}

void LParserClass::SetKontextType(bool consider) {
    KontextType = consider;
}

void LParserClass::Abbrechen() {
    abbruchjetzt.store(true);
}

void LParserClass::SetString(LString *string) {
    LString *old = Str[0];
    Str[0] = string;
    returnstring = string;
    if (old != string)
        delete old;
    currentlength.store(string != nullptr ? string->size : 0, std::memory_order_relaxed);
}

namespace {

void appendRuleNode(RNODE *&head, RNODE *&tail, RuleClass *rule)
{
    RNODE *node = new RNODE;
    node->Rule = rule;
    node->rPrev = tail;
    if (tail != nullptr)
        tail->rNext = node;
    else
        head = node;
    tail = node;
}

} // namespace

void LParserClass::AppendRule(RuleClass *rule)
{
    appendRuleNode(RHead, RTail, rule);
}

void LParserClass::AppendShapeDefine(RuleClass *rule)
{
    appendRuleNode(SHead, STail, rule);
}

void LParserClass::AppendKontextList(char symbol) {
    KNODE *node = new KNODE;
    node->Zeichen = symbol;
    node->kPrev = KTail;
    if (KTail != nullptr)
        KTail->kNext = node;
    else
        KHead = node;
    KTail = node;
}

float positiv(float x) {
    return x < 0 ? -x : x;
}
