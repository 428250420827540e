// Program image checks: the indices of a loaded image and the grammar-row shapes.
#pragma once
#include <string>

// Report a damaged image (fatal, code 409).
[[noreturn]] void imagecheck_damaged(const std::string &what);

// Check every index of the image just loaded against the table it indexes;
// a bad one is reported as a damaged image (fatal, code 409).
void imagecheck_loaded();
// Why a grammar node of this kind cannot have count kids; null when it can.
const char *imagecheck_grammarShapeError(int kind, int count);
