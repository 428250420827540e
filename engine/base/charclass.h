// Character classes: one table per class over the 256 byte values, built at
// start-up; a program adds its identifier and space characters.
#pragma once
#include <string>

extern bool digitP[256], alphaP[256], alphaidP[256], idP[256], upperP[256],
    upperidP[256], lowerP[256], loweridP[256], specialP[256], repeaterP[256],
    optionalP[256], spaceP[256], spaceBeforeP[256], spaceAfterP[256];
extern unsigned char uppercase[256], lowercase[256];

// The classes of plain ASCII, before a program adds its own characters.
void charclass_build();
// The escape characters of string and character literals (92, the
// backslash, unless the program sets others; a blank: no escapes).
extern unsigned char stringlitEscapeChar, charlitEscapeChar;

// The program's extra identifier characters (they also take a space after them).
void charclass_addIdChars(const std::string &chars);
// The program's extra space characters.
void charclass_addSpaceChars(const std::string &chars);
// Whether line ends count as spaces (not when newlines are tokens).
void charclass_setLineEndsSpace(bool on);
