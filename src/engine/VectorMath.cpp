/*
 * Vector helpers for the turtle frame, kept in doubles. Set_rot fills the shared rows C1, C2, C3,
 * and Util_t multiplies a vector by rows passed to it, so a turn calls Set_rot and then Util_t
 * with C1, C2, C3 before any other Set_rot overwrites them.
 */
#include "VectorMath.h"

#include <cmath>

vstruct C1 = {0.0, 0.0, 0.0};
vstruct C2 = {0.0, 0.0, 0.0};
vstruct C3 = {0.0, 0.0, 0.0};

double Scalar_product(vstruct A, vstruct B) {
    return (A.x * B.x + A.y * B.y) + A.z * B.z;
}

void VectorProduct(vstruct A, vstruct B, vstruct *C) {
    C->x = A.y * B.z - A.z * B.y;
    C->y = A.z * B.x - A.x * B.z;
    C->z = A.x * B.y - A.y * B.x;
}

void Vector_normalize(vstruct *A) {
    const double length = std::sqrt((A->x * A->x + A->y * A->y) + A->z * A->z);
    // Dividing by a zero length (also one whose squares underflowed) would turn the components into
    // non-numbers that then spread through every later turn; such a vector is kept as it is.
    if (!(length > 0.0))
        return;
    const double inverse = 1.0 / length;
    A->x *= inverse;
    A->y *= inverse;
    A->z *= inverse;
}

void Set_rot(double a, vstruct n) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double t = 1.0 - c;
    // Rotation about n by a: each diagonal entry is n.i squared plus (1 - n.i squared) times cos
    // a, and the off-diagonal entries add or subtract n times sin a. Example: a = pi/2 about
    // (0,0,1) gives C1 = (0,-1,0), C2 = (1,0,0), C3 = (0,0,1), and Util_t then turns (1,0,0) into
    // (0,1,0).
    C1.x = n.x * n.x + (1.0 - n.x * n.x) * c;
    C1.y = t * n.x * n.y - n.z * s;
    C1.z = t * n.x * n.z + n.y * s;
    C2.x = t * n.x * n.y + n.z * s;
    C2.y = n.y * n.y + (1.0 - n.y * n.y) * c;
    C2.z = t * n.y * n.z - n.x * s;
    C3.x = t * n.x * n.z - n.y * s;
    C3.y = t * n.y * n.z + n.x * s;
    C3.z = n.z * n.z + (1.0 - n.z * n.z) * c;
}

vstruct Util_t(vstruct In, vstruct r1, vstruct r2, vstruct r3) {
    return vstruct{Scalar_product(r1, In), Scalar_product(r2, In), Scalar_product(r3, In)};
}

double betrag(double x) {
    return x >= 0 ? x : -x;
}

double sqr(double x) {
    return x * x;
}

void Vector_min(vstruct A, vstruct B, vstruct *C) {
    C->x = A.x - B.x;
    C->y = A.y - B.y;
    C->z = A.z - B.z;
}

void Vektor_product(vstruct A, vstruct B, vstruct *C) {
    C->x = A.y * B.z - A.z * B.y;
    C->y = A.z * B.x - A.x * B.z;
    C->z = A.x * B.y - A.y * B.x;
}
