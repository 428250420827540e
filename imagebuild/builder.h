// The image builder as a library: compiles a program description into the
// engine's tables and serialises them as a binary program image. The shared
// state below lives for one build.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "description.h"
#include "diagnostics.h"

extern Description desc;
extern std::map<std::string, int> typeNode;  // type name -> grammar tree
extern std::map<std::string, int> ruleNumber;  // rule name -> rule number

int installText(const std::string &text, int kind);
// Reports a mistake of the description and stops the build.
[[noreturn]] void buildError(int line, const std::string &message);
[[noreturn]] void buildError(SourcePos pos, const std::string &message);

// Steps of the build, in order.
void buildTokenDefinitions();
void buildGrammar();
void buildRules();
std::vector<unsigned char> serializeImage();

// The whole build: starts the engine as a tool does, runs the steps and gives
// the image's bytes. Throws BuildFailed after reporting to `diagnostics`; the
// engine's tables then hold the partial build.
std::vector<unsigned char> builder_compile(const Description &d);

// Writes the image file and the C++ source that embeds it under `symbol`.
bool builder_writeImageFiles(const std::vector<unsigned char> &image, const std::string &imagePath,
                             const std::string &sourcePath, const std::string &symbol);
