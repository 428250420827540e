// File and string run-time support: the numbered stream table, command-line
// word access and the text operations whose exact results other modules use.
#pragma once
#include <cstdio>
#include <string>

// Streams are numbered slot - 2: -2 stdin, -1 stdout, 0 stderr, 1..22 files.
constexpr int runtime_nSlots = 25;

void runtime_initialize(int argc, char **argv);
void runtime_finalize();
// The end of a run's output: closes every open write stream and flushes the
// standard output, reporting the first that lost data (fatal, code 992).
void runtime_finishOutput();
// Report that the stream named name lost output (err: its errno, 0 if not
// known); fatal, code 992.
[[noreturn]] void runtime_writeError(const std::string &name, int err);

int runtime_wordCount();
std::string runtime_word(int i);  // 1-based; "" beyond the count

// Modes of runtime_openStream.
enum StreamOpenMode { openRead = 2, openWrite = 4, openReadBinary = 8, openWriteBinary = 16, openAppend = 37 };
// Modes of runtime_selectStream.
enum StreamSelectMode { selectRead = 1, selectWrite = 2, selectReadBinary = 3, selectWriteBinary = 4 };

// Open a file as a new stream; gives the stream or 0 (an unknown mode too).
int runtime_openStream(int mode, const std::string &name);
// Make sure stream n has an open file, opening it by its name in this mode.
void runtime_selectStream(int n, int mode);
// Close a stream and free its slot; a write stream whose data could not all be
// written is reported (fatal, code 992) once its slot is free.
void runtime_closeStream(int n);
// Flush a write stream; a failure on any but the error stream is reported as above.
void runtime_flushStream(int n);
FILE *runtime_file(int n);
std::string runtime_streamName(int n);
void runtime_flushAll();
// For the signal handler: write out what the write streams hold buffered,
// using only async-signal-safe calls.
void runtime_flushForSignal();  // each write stream as runtime_flushStream
int runtime_firstFree();

// Write text to a stream with the five XML special characters as entities.
void putxmlencode(int stream, const char *text);

// Text operations, 1-based positions.
std::string runtime_substrToEndLess(const std::string &s, int b, int k);
std::string runtime_substr(const std::string &s, int b, int e);
int runtime_index(const std::string &s, const std::string &p);
std::string runtime_intToText(long long value, int base);
double runtime_textToReal(const char *s);  // "%le" reading; 0 when not a number
