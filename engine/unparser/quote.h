// Quoting and token extraction: a tree rendered as one line of text, and a
// tree's leaves loaded back into the input token table for re-parsing.
#pragma once

void quoteLeaves(int tree, char *destination);
void extractLeaves(int tree);
