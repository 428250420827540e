// Writing a description in the low-level description format: what the front
// end derived from a source program, item by item, for reading and comparing.
#include <sstream>
#include "source.h"
#include "sourceinternal.h"
#include "../engine/base/options.h"

namespace {

// A pattern's bytes as a description line writes them: control bytes as \xHH.
std::string patternText(const std::string &s) {
    std::string out;
    static const char hex[] = "0123456789abcdef";
    // The unsigned type keeps c in 0 to 255, so c >> 4 below stays within the 16 digits; a
    // negative char would index before the table.
    for (unsigned char c : s) {
        // A tab comes out as \x09 and byte 0xE9 as \xe9, which substituteRawBytes turns back into
        // one byte. Backslashes already in the pattern pass through unchanged.
        if (c < 32 || c >= 127) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Writes one line that readPart can take apart again, so a new modifier has to be added in both
// places.
void writePart(std::ostream &o, const PartDef &p) {
    o << "  " << (p.before ? "before " : "after ") << p.kind;
    if (p.kind == "where" || p.kind == "assert") {
        if (p.negated) o << " not";
        if (p.all) o << " all";
        // An empty text gets no blank, so the line ends in ':'. splitColon accepts both forms and
        // drops just this one blank.
        o << ":" << (p.text.empty() ? "" : " ") << p.text << "\n";
        return;
    }
    if (p.kind == "import" || p.kind == "export") {
        o << " " << p.var << " global " << p.global;
        // The colon alone tells the reader that a text is present, even an empty one.
        if (p.hasText) o << ":" << (p.text.empty() ? "" : " ") << p.text;
        o << "\n";
        return;
    }
    if (p.negated) o << " not";
    if (p.star) o << " *";
    o << " " << p.var;
    if (!p.skipType.empty()) o << " skipping " << p.skipType;
    if (p.skipRepeat) o << " skiprepeat";
    o << ":" << (p.text.empty() ? "" : " ") << p.text << "\n";
}

}  // namespace

std::string describeProgram(const Description &d) {
    std::ostringstream o;
    o << "source " << quoteText(d.source) << "\n";
    for (const std::string &c : d.compounds) o << "compound " << quoteText(c) << "\n";
    for (auto &[open, close] : d.comments)
        o << "comment " << quoteText(open) << " " << (close.empty() ? "eol" : quoteText(close)) << "\n";
    for (const std::string &k : d.keys) o << "key " << quoteText(k) << "\n";
    for (const PatternDef &p : d.patterns) o << "token " << p.kind << " " << p.name << " " << patternText(p.source) << "\n";
    o << "options";
    // With optionNames as the outer loop the options come out in that table's order, whatever
    // their order in d.options; names the table lacks are not written.
    for (int i = 0; i < NOPTIONS; i++)
        for (const std::string &x : d.options)
            if (x == optionNames[i]) o << " " << x;
    o << "\nwidth " << d.width << "\nindent " << d.indent << "\nidchars " << quoteText(d.idchars) << "\nspchars "
      << quoteText(d.spchars) << "\nescapes " << d.stringEscape << " " << d.charEscape << "\n";
    for (const GrammarRow &r : d.rows) {
        o << "define " << r.type << " " << r.kind;
        // The quote or the bracket is what tells the reader a literal from a type reference.
        for (const GrammarKid &k : r.kids) o << " " << (k.literal ? quoteText(k.text) : "[" + k.text + "]");
        o << "\n";
    }
    for (const GlobalDef &g : d.globals) o << "global " << g.number << " " << g.name << " " << g.type << "\n";
    for (const RuleDef &r : d.rules) {
        o << "rule " << r.number << " " << r.kind << " " << r.name << "\n";
        if (!r.flags.empty()) {
            o << "  flags";
            // As with the options, a fixed order makes rules with the same flags print alike.
            for (const char *f : {"starred", "isCondition", "isCalled", "skipRepeat"})
                for (const std::string &x : r.flags)
                    if (x == f) o << " " << x;
            o << "\n";
        }
        if (!r.skipType.empty()) o << "  skipping " << r.skipType << "\n";
        o << "  prepatternlocals " << r.prePatternLocals << "\n";
        for (const LocalDef &l : r.locals)
            o << "  " << (l.formal ? "formal " : "local ") << l.number << " " << l.name << " " << l.type << " " << l.refCount << "\n";
        // Parts are written in two passes around the pattern line, each keeping the order of
        // r.parts. The reader takes the side from the word before or after, not from the position.
        for (const PartDef &p : r.parts)
            if (p.before) writePart(o, p);
        o << "  " << (r.match ? "match " : "replace ") << r.patternType << ":" << (r.patternText.empty() ? "" : " ")
          << r.patternText << "\n";
        for (const PartDef &p : r.parts)
            if (!p.before) writePart(o, p);
        // An empty replacement still gets its "by:" line, which keeps it distinct from a rule that
        // has no replacement.
        if (r.hasReplacement) o << "  by:" << (r.replacementText.empty() ? "" : " ") << r.replacementText << "\n";
        o << "end\n";
    }
    return o.str();
}
