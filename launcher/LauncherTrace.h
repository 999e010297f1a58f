// The launcher's trace lines on standard output: its identity and port at start-up
// and one line per request. Under systemd they go to the journal, in console mode to
// the terminal. Callers never pass a secret (e_data, a password, a deciphered
// request) into a trace line.
#pragma once

#include <initializer_list>
#include <string_view>

// Formats one line (at most 1023 characters), writes it with a line end and flushes,
// so that a reader of a pipe sees each line at once. Lines of different threads do
// not mix.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the lines (each cut to 1023 characters, as Trace cuts them) together with
// one flush: a block of another thread never comes between them, and a request's
// trace costs one write.
void TraceLines(std::initializer_list<std::string_view> lines);
