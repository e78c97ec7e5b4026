// The console's line editor: reads one line with VT100 editing, an 8-entry history, tab completion
// and automatic indentation. Owns the editor state; the history lives in the VM state.
#pragma once

#include <cstddef>
#include <cstdint>

struct vstr_t;

// Clears the history (every new interpreter instance).
void readline_init0();
// Reads a line into line (after what it holds): 0 on Enter, 1/2/4/5 for Ctrl-A/B/D/E on an empty
// line, 3 for Ctrl-C.
int readline(vstr_t *line, const char *prompt);
void readline_init(vstr_t *line, const char *prompt);
// -1 for more input, else the result above.
int readline_process_char(int c);
void readline_push_history(const char *text);
void ko_hal_move_cursor_back(unsigned int pos);
