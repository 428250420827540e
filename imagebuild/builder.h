// The image builder's shared state: the description being compiled, the
// grammar's types by name and the rule numbers by name.
#pragma once
#include <map>
#include <string>
#include "description.h"

extern Description desc;
extern std::map<std::string, int> typeNode;  // type name -> grammar tree
extern std::map<std::string, int> ruleNumber;  // rule name -> rule number

int installText(const std::string &text, int kind);
[[noreturn]] void buildError(int line, const std::string &message);

// Steps of the build, in order.
void buildTokenDefinitions();
void buildGrammar();
void buildRules();
void writeImage(const std::string &imagePath, const std::string &sourcePath, const std::string &symbol);
