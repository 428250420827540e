// A one-line text form of a tree's structure, for diagnostics and tests:
// type:kind(kid, kid, ...) with leaves as their text and variables as name@local.
#pragma once
#include <string>

std::string tree_dump(int t);
