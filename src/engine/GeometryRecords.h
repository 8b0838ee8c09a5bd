#pragma once

/// One end point of a drawn segment.
struct punktstruct {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// One polygon vertex.
struct ppunktstruct {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// One drawn segment.
struct linestruct {
    punktstruct p1;         // the turtle position before the move
    punktstruct p2;         // the turtle position after the move
    int col[3] = {0, 0, 0}; // all three hold the colour index; the 3D view reads the first
    float segdia = 0.0f;    // diameter at p2
    float segdiaold = 0.0f; // diameter at p1
};

/// One placed shape. The record owns its name buffer: it is allocated zeroed with the record and freed
/// with it, and the pointer itself cannot be replaced, so a shape is never copied and its text is
/// written into the buffer in place (at most nameSize - 1 characters and the terminating zero).
struct shapestruct {
    static constexpr int nameSize = 500;

    shapestruct() : name(new char[nameSize]()) {}
    ~shapestruct() { delete[] name; }
    shapestruct(const shapestruct &) = delete;
    shapestruct &operator=(const shapestruct &) = delete;

    float rx = 0.0f; // rotation in degrees, as the turtle's getxrot, getyrot, getzrot return it
    float ry = 0.0f;
    float rz = 0.0f;
    float x = 0.0f; // position
    float y = 0.0f;
    float z = 0.0f;
    int col[3] = {0, 0, 0};
    char *const name;
};
