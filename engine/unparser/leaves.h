// The leaf walk shared by printing, quoting and extraction: a tree's leaves and
// formatting markers in output order, handed to a visitor.
#pragma once

// What a pass does at each place of the walk. A leaf is any node of a token
// kind; a marker is an empty node (its name says which marker).
struct LeafVisitor {
    virtual ~LeafVisitor() = default;
    virtual void leaf(int tree) = 0;
    virtual void marker(int tree) { (void)tree; }
    // A newline token: a leaf, except to the printer, which ends the line.
    virtual void newline(int tree) { leaf(tree); }
    // True when nothing more can be added; the walk then leaves the sequence
    // it is in.
    virtual bool full() const { return false; }
};

// Visits, in order: the kids of a sequence up to a hidden attribute marker
// (shown only with the attribute option), the chosen alternative of a choice,
// the elements of a repeat chain, and the elements of a list with a comma leaf
// between each two. Aborts with code 971 when the walk nears the stack limit.
void unparser_walkLeaves(int tree, LeafVisitor &visitor);

// The spacing rule: whether a blank goes between a leaf whose text ends with
// `lastEnd` and one of the given kind whose text starts with `first`.
bool unparser_blankBetween(unsigned char lastEnd, unsigned char first, int kind);
