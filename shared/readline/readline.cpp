// The console's line editor: keys and escape sequences, UTF-8 aware insertion and deletion, the
// history in the VM state, tab completion through the REPL and automatic indentation.
#include "shared/readline/readline.h"

#include <cstdio>
#include <cstring>

#include "py/malloc.h"
#include "py/print.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {

// ENABLED lets a new line start with automatic spaces; JUST_ADDED marks that such spaces were
// added and no key has been handled since. Tab and space treat that first key specially.
enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

// What has arrived so far of an escape sequence: ESC alone, ESC [, ESC [ plus one digit, or ESC O.
// The state is kept between calls because keys come in one byte at a time.
enum { ESEQ_NONE = 0, ESEQ_ESC = 1, ESEQ_ESC_BRACKET = 2, ESEQ_ESC_BRACKET_DIGIT = 3, ESEQ_ESC_O = 4 };

struct readline_t {
    vstr_t *line;
    // Length of the text already in the line when editing began. Bytes before this offset are
    // never edited, so it is the left limit for the cursor and for deletion.
    size_t orig_line_len;
    int escape_seq;
    // Index into the history, 0 being the newest entry; -1 means no entry is shown.
    int hist_cur;
    // Byte offset into the buffer, not a screen column. It rests on the first byte of a character
    // or at the end of the line.
    size_t cursor_pos;
    // Continuation bytes received so far for the character being typed.
    uint8_t utf8_cont_chars;
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;

constexpr const char CLEAR_SCREEN[] = "\x1b[;H\x1b[2J";
constexpr const char ERASE_LINE_END[] = "\x1b[K";

void send_strn(const char *s, size_t n) { ko_hal_stdout_tx_strn(s, n); }
void send_str(const char *s) { ko_hal_stdout_tx_str(s); }

bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Characters (not bytes) in buf[from, to).
size_t chars_between(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        if (!is_cont((uint8_t)rl.line->buf[i])) {
            n++;
        }
    }
    return n;
}

size_t needed_cont(uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 3;
    }
    return 0;
}

// Sends the buffer from the cursor on, puts the terminal cursor at cursor + step.
void redraw_from_cursor(size_t chars_before, size_t step) {
    size_t len = rl.line->len;
    // Fewer characters than before the edit means the old tail would stay visible past the new
    // end, so it is erased first. The terminal cursor must already stand at rl.cursor_pos here.
    if (chars_between(rl.orig_line_len, len) < chars_before) {
        send_str(ERASE_LINE_END);
    }
    send_strn(rl.line->buf + rl.cursor_pos, len - rl.cursor_pos);
    size_t target = rl.cursor_pos + step;
    if (target > len) {
        target = len;
    }
    // Sending the tail left the terminal cursor at the end of the line. Typing x between ab and cd
    // sends "xcd", then moves back 2 to stand after the x.
    ko_hal_move_cursor_back((unsigned)chars_between(target, len));
    rl.cursor_pos = target;
}

void ins_strn(vstr_t *v, size_t at, const char *text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(v, at + i, (uint8_t)text[i]);
    }
}

void insert_text(const char *text, size_t n) {
    // Must be counted before the insertion, since redraw_from_cursor compares it with the new
    // length.
    size_t before = chars_between(rl.orig_line_len, rl.line->len);
    ins_strn(rl.line, rl.cursor_pos, text, n);
    redraw_from_cursor(before, n);
}

void cut(size_t at, size_t n) { vstr_cut_out_bytes(rl.line, at, n); }

void go_home() {
    ko_hal_move_cursor_back((unsigned)chars_between(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

void go_end() {
    // Printing the rest of the text is what carries the terminal cursor to the end.
    send_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

void backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    bool all_spaces = true;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        all_spaces = all_spaces && rl.line->buf[i] == ' ';
    }
    // A line of nothing but spaces up to the cursor loses one indentation level at a time: 5
    // spaces become 1, while 3 become 2.
    size_t n = all_spaces && typed >= 4 ? 4 : 1;
    size_t start = rl.cursor_pos - n;
    // Steps back from a continuation byte to the lead byte, so a multi-byte character goes as a
    // whole. It took one column, which is why the terminal moves by n and not by the bytes cut.
    while (start > rl.orig_line_len && is_cont((uint8_t)rl.line->buf[start])) {
        start--;
    }
    size_t before = chars_between(rl.orig_line_len, rl.line->len);
    cut(start, rl.cursor_pos - start);
    ko_hal_move_cursor_back((unsigned)n);
    rl.cursor_pos = start;
    redraw_from_cursor(before, 0);
}

void delete_at_cursor() {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t end = rl.cursor_pos + 1;
    while (end < rl.line->len && is_cont((uint8_t)rl.line->buf[end])) {
        end++;
    }
    size_t before = chars_between(rl.orig_line_len, rl.line->len);
    cut(rl.cursor_pos, end - rl.cursor_pos);
    redraw_from_cursor(before, 0);
}

// Replaces the editable part of the line with a history entry, or with nothing when entry is -1.
// Text typed before is not kept.
void show_history(int entry) {
    size_t before = chars_between(rl.orig_line_len, rl.line->len);
    ko_hal_move_cursor_back((unsigned)chars_between(rl.orig_line_len, rl.cursor_pos));
    rl.line->len = rl.orig_line_len;
    if (entry >= 0) {
        vstr_add_str(rl.line, KO_STATE_VM(readline_hist)[entry]);
    }
    rl.cursor_pos = rl.orig_line_len;
    redraw_from_cursor(before, rl.line->len - rl.orig_line_len);
}

void history_up() {
    // A null slot marks the end of the stored history, so stepping stops there as well as at the
    // last slot.
    if (rl.hist_cur < (int)KO_READLINE_HIST_SIZE - 1 && KO_STATE_VM(readline_hist)[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        show_history(rl.hist_cur);
    }
}

void history_down() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        show_history(rl.hist_cur);
    }
}

void redraw_whole_line() {
    send_str(rl.prompt);
    send_strn(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    size_t pos = rl.cursor_pos;
    send_strn(rl.line->buf + pos, rl.line->len - pos);
    ko_hal_move_cursor_back((unsigned)chars_between(pos, rl.line->len));
}

void tab() {
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        // The first Tab after automatic indentation inserts nothing. Clearing the whole state also
        // turns indentation off until readline_init gets an empty line.
        rl.auto_indent_state = 0;
        return;
    }
    // After a space or a line feed there is no word to complete, so Tab indents instead.
    if (rl.cursor_pos > 0 && (rl.line->buf[rl.cursor_pos - 1] == ' ' || rl.line->buf[rl.cursor_pos - 1] == '\n')) {
        insert_text("    ", 4);
        return;
    }
    const char *completion = nullptr;
    size_t n = ko_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                    &ko_plat_print, &completion);
    if (n == 0) {
        return;
    }
    if (n == (size_t)-1) {
        redraw_whole_line();
        return;
    }
    insert_text(completion, n);
}

// Bytes of a multi-byte character go into the buffer as they arrive, but the cursor and screen
// wait for the last one. For C3 A9, C3 needs one more byte and draws nothing; A9 goes in at cursor
// + 1, the count reaches 1, and the redraw steps 2 bytes.
void insert_byte(uint8_t c) {
    uint8_t lead;
    if (is_cont(c)) {
        rl.utf8_cont_chars++;
        // The cursor has not moved since the lead byte was inserted, so that byte is still found
        // at the cursor.
        lead = rl.cursor_pos < rl.line->len ? (uint8_t)rl.line->buf[rl.cursor_pos] : 0;
    } else {
        rl.utf8_cont_chars = 0;
        lead = c;
    }
    size_t need = needed_cont(lead);
    size_t before = chars_between(rl.orig_line_len, rl.line->len);
    vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, c);
    if (rl.utf8_cont_chars == need) {
        redraw_from_cursor(before, need + 1);
        rl.utf8_cont_chars = 0;
    }
}

// Continues the indentation of the previous line, one level deeper after a colon. With "if x:\n
// y:\n" the last line has 4 spaces, giving 1 level, plus 1 for the colon: 8 spaces are added.
void auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    // The previous line: from after the line feed before it up to the last line feed.
    size_t end = line->len - 1;
    size_t start = end;
    while (start > 0 && line->buf[start - 1] != '\n') {
        start--;
    }
    size_t spaces = 0;
    while (start + spaces < end && line->buf[start + spaces] == ' ') {
        spaces++;
    }
    bool blank = start + spaces == end;
    if (blank && start > 0) {
        size_t pend = start - 1;
        size_t pstart = pend;
        while (pstart > 0 && line->buf[pstart - 1] != '\n') {
            pstart--;
        }
        bool prev_blank = true;
        for (size_t i = pstart; i < pend; i++) {
            prev_blank = prev_blank && line->buf[i] == ' ';
        }
        if (prev_blank) {
            return;  // two blank lines end the indentation
        }
    }
    // Only whole groups of four count, so 6 spaces carry over as one level.
    size_t levels = spaces / 4;
    if (end > start && line->buf[end - 1] == ':') {
        levels++;
    }
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", 4);
        send_strn("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

}  // namespace

void ko_hal_move_cursor_back(unsigned int pos) {
    if (pos == 0) {
        return;
    }
    if (pos <= 4) {
        send_strn("\b\b\b\b", pos);
        return;
    }
    // Room for the longest case with a 32-bit count: ESC, [, ten digits, D and the terminating
    // null take 14 bytes.
    char seq[16];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%uD", pos);
    send_strn(seq, (size_t)n);
}

void readline_init0() {
    for (size_t i = 0; i < KO_READLINE_HIST_SIZE; i++) {
        KO_STATE_VM(readline_hist)[i] = nullptr;
    }
}

// Stores a private copy as the newest entry. Empty text and a repeat of the newest entry are
// skipped, and if memory runs out the history stays as it was.
void readline_push_history(const char *text) {
    if (text[0] == '\0') {
        return;
    }
    char **hist = KO_STATE_VM(readline_hist);
    if (hist[0] != nullptr && std::strcmp(hist[0], text) == 0) {
        return;
    }
    size_t n = std::strlen(text) + 1;
    char *copy = (char *)m_malloc_maybe(n);
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, text, n);
    // Moves entries from the old end first so that none is overwritten before it is copied; the
    // oldest drops out.
    for (size_t i = KO_READLINE_HIST_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    // Set before auto_indent runs, so the automatic spaces count as typed text and can be deleted.
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    send_str(prompt);
    // Only an empty line resets the state; a continuation line keeps it, including indentation
    // that was turned off.
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

// Handles one input byte. Returns -1 while editing goes on, 0 when Enter completes the line, or
// the control code itself (1 to 5) for the caller to act on.
int readline_process_char(int c) {
    bool empty = rl.line->len == rl.orig_line_len;
    if (rl.escape_seq == ESEQ_NONE) {
        if (c == 1 || c == 2 || c == 4 || c == 5) {
            // These codes reach the caller only when nothing has been typed. Otherwise 1 and 5
            // move the cursor, while 2 and 4 do nothing.
            if (empty) {
                return c;
            }
            if (c == 1) {
                go_home();
            } else if (c == 5) {
                go_end();
            }
        } else if (c == 3) {
            return 3;
        } else if (c == 8 || c == 127) {
            backspace();
        } else if (c == 9) {
            tab();
        } else if (c == 12) {
            send_str(CLEAR_SCREEN);
            redraw_whole_line();
        } else if (c == '\r') {
            send_str("\r\n");
            // The history push reads the text as a C string, so the terminator must be in place
            // first.
            vstr_null_terminated_str(rl.line);
            readline_push_history(rl.line->buf + rl.orig_line_len);
            return 0;
        } else if (c == 27) {
            rl.escape_seq = ESEQ_ESC;
        } else if (c >= 32) {
            if ((rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) && c == ' ') {
                // Pasted code brings its own indentation: it replaces one automatic level.
                rl.auto_indent_state = 0;
                // Three of the four added spaces go and the fourth stands for the space just
                // typed, so nothing is inserted. The cursor is still at the end of the line, as
                // this is the first key.
                cut(rl.line->len - 3, 3);
                ko_hal_move_cursor_back(3);
                rl.cursor_pos -= 3;
            } else {
                insert_byte((uint8_t)c);
            }
        }
    } else if (rl.escape_seq == ESEQ_ESC) {
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
        return -1;
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET) {
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = (char)c;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            return -1;
        }
        rl.escape_seq = ESEQ_NONE;
        switch (c) {
            case 'A': history_up(); break;
            case 'B': history_down(); break;
            case 'C':
                // Over one whole character: its lead byte and continuation bytes.
                if (rl.cursor_pos < rl.line->len) {
                    size_t end = rl.cursor_pos + 1;
                    while (end < rl.line->len && is_cont((uint8_t)rl.line->buf[end])) {
                        end++;
                    }
                    send_strn(rl.line->buf + rl.cursor_pos, end - rl.cursor_pos);
                    rl.cursor_pos = end;
                }
                break;
            case 'D':
                if (rl.cursor_pos > rl.orig_line_len) {
                    // One column for the whole character; the loop below then passes its
                    // continuation bytes in the buffer.
                    ko_hal_move_cursor_back(1);
                    rl.cursor_pos--;
                    while (rl.cursor_pos > rl.orig_line_len && is_cont((uint8_t)rl.line->buf[rl.cursor_pos])) {
                        rl.cursor_pos--;
                    }
                }
                break;
            case 'H': go_home(); break;
            case 'F': go_end(); break;
            default: break;
        }
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET_DIGIT) {
        rl.escape_seq = ESEQ_NONE;
        if (c == '~') {
            char d = rl.escape_seq_buf[0];
            if (d == '1' || d == '7') {
                go_home();
            } else if (d == '4' || d == '8') {
                go_end();
            } else if (d == '3') {
                delete_at_cursor();
            }
        }
    } else {
        rl.escape_seq = ESEQ_NONE;
        if (c == 'H') {
            go_home();
        } else if (c == 'F') {
            go_end();
        }
    }
    // Any key that gets this far ends the special handling of the first Tab or space.
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return -1;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        int r = readline_process_char(c);
        if (r >= 0) {
            return r;
        }
    }
}
