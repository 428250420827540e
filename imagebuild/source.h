// Reading a program in the ZOL source format (docs/language.md) into the
// description the builder compiles: the front end that derives token kinds,
// helper types, rule numbers, locals and reference counts.
#pragma once
#include <string>
#include "description.h"

// Reads and checks a source file. Every mistake found is reported to the
// builder's diagnostics; BuildFailed is thrown when there was any.
Description readSource(const std::string &path);
// The same for a text in memory; `file` names it in the diagnostics.
Description readSourceText(const std::string &file, const std::string &text);

// Whether a file is a low-level program description rather than source.
bool isDescriptionFile(const std::string &path);

// Writes a description in the low-level description format.
std::string describeProgram(const Description &d);
