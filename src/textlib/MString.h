#pragma once

#include <string>

/// The program's own string: a text of any length, a print buffer that hands the text to interfaces
/// taking zero-terminated texts, and a search cursor with a found flag for the word and segment
/// searches.
///
/// Positions are 0-based except in insert, which counts from 1. Positions outside the text are cut
/// back to the text, so no operation reads or writes outside it.
class MString {
public:
    MString();
    explicit MString(const char *text);
    ~MString();

    /// Copies text, cursor and found flag; the print buffer stays the object's own.
    MString(const MString &other);
    MString(MString &&other) noexcept;

    // Text setting and appending; none of these touch the cursor or the found flag.
    void set(const char *text);
    void operator=(const char *text);
    /// Copies text, found flag and cursor, not the print buffer.
    void operator=(const MString &other);
    void operator=(MString &&other) noexcept;
    void operator=(int number);
    void concat(char c);
    void concat(const char *text);
    void preconcat(const char *text);
    MString operator+=(const char *text);
    MString operator+=(int number);
    // Both forms of + change this object too, exactly like +=.
    MString operator+(const char *text);
    MString operator+(char c);

    // Tests.
    bool beginswith(const char *text) const;
    bool includes(const char *text) const;
    bool equal(const char *text) const;
    bool operator==(const char *text) const;
    int strlength() const;

    // Editing in place.
    void erase(int pos, int count);
    void erase(const char *text);
    void erase(char c);
    void insert(int pos, const char *text);
    void replace(const char *search, const char *replacement);
    void rev();
    void keineumlaute();

    // Copies and the print buffer.
    MString gross() const;
    MString klein() const;
    MString copy(int length, int start) const;
    char *print();

    // Searches: the result holds the hit with found set, or is empty with found clear.
    MString getfirstword(const char *text);
    MString getnextword(const char *text);
    MString getbedfirst(const char *open, const char *close);
    MString getbednext(const char *open, const char *close);
    MString getlinefirst(const char *text);

    static constexpr int printSize = 8000;

    int bedpos;
    char str[printSize];
    bool found;
    std::string stt;

private:
    static MString holding(const std::string &text);
    static MString hit(std::string text);
    MString wordFrom(std::size_t start, const char *text, bool needBlank);
    MString betweenFrom(std::size_t start, const char *open, const char *close);
};
