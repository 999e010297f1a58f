// The launcher's trace lines on standard output: its identity and port at start-up
// and one line per request. Under systemd they go to the journal, in console mode to
// the terminal. Callers never pass a secret (e_data, a password, a deciphered
// request) into a trace line.
#pragma once

// Formats one line (at most 1023 characters), writes it with a line end and flushes,
// so that a reader of a pipe sees each line at once. Lines of different threads do
// not mix.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
