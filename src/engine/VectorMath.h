#pragma once

/// One turtle vector.
struct vstruct {
    double x;
    double y;
    double z;
};

/// Rows of the rotation matrix that Set_rot built last; each turn reads them right after building them,
/// so only one turtle may turn at a time.
extern vstruct C1;
extern vstruct C2;
extern vstruct C3;

/// Dot product A . B.
double Scalar_product(vstruct A, vstruct B);

/// Writes the cross product A x B into C.
void VectorProduct(vstruct A, vstruct B, vstruct *C);

/// Scales A to unit length. A vector of zero length (or one whose squared length underflows) is left
/// unchanged, so a degenerate frame never turns into non-numbers.
void Vector_normalize(vstruct *A);

/// Builds the matrix of the rotation by a (radians) about the axis n into C1, C2, C3.
/// The axis is used as given, without normalising it.
void Set_rot(double a, vstruct n);

/// The matrix with the rows r1, r2, r3 times In.
vstruct Util_t(vstruct In, vstruct r1, vstruct r2, vstruct r3);

/// Absolute value of x.
double betrag(double x);

/// x squared.
double sqr(double x);

/// Writes A - B into C.
void Vector_min(vstruct A, vstruct B, vstruct *C);

/// Writes the cross product A x B into C; the same as VectorProduct.
void Vektor_product(vstruct A, vstruct B, vstruct *C);
