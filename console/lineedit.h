// The console's own line editor, for a terminal in key mode: one line being
// typed, its cursor, what each editing key does to them and how the change
// is drawn. It draws with characters, blanks and "\b" alone, through the
// output layer (converted there for the terminal), so it needs nothing of
// the terminal but its width, and knows the screen only as columns: one for
// an ASCII character, two for a GBK double-byte one, one for each "*" of a
// hidden line. The input layer reads the keys and hands them over one by
// one (input.cpp). Part of the console layer, not of its interface.
#ifndef CONSOLE_LINEEDIT_H_INCLUDED
#define CONSOLE_LINEEDIT_H_INCLUDED

#include <stddef.h>

/* ---- keys ---------------------------------------------------------------- */

// What a key asks of the line.
enum {
    EDIT_CHAR,   // insert the character of the key at the cursor
    EDIT_ENTER,  // Enter: the line is done
    EDIT_BACK,   // Backspace: erase the character before the cursor
    EDIT_DELETE, // Delete: erase the character under the cursor
    EDIT_EOF,    // Ctrl-D: the end of input on an empty line, else as EDIT_DELETE
    EDIT_LEFT,   // one character left
    EDIT_RIGHT,  // one character right
    EDIT_HOME,   // to the start of the line
    EDIT_END,    // to the end of the line
    EDIT_CLEAR,  // Ctrl-U: erase the whole line
    EDIT_WORD,   // Ctrl-W: erase the word before the cursor, with the blanks after it
    EDIT_KILL,   // Ctrl-K: erase from the cursor to the end of the line
    EDIT_NONE    // any other key: nothing changes
};

// One key as the editor takes it.
typedef struct EDITKEY {
    int kind;              // one of the EDIT_ values
    unsigned char text[2]; // EDIT_CHAR: the character in GBK; otherwise text[0] is the key's
                           // first byte (27 for an escape sequence)
    size_t len;            // EDIT_CHAR: 1 or 2 bytes of text; otherwise 0
} stuEditKey;

/* ---- one line being edited ----------------------------------------------- */

// The state of one line read, the caller's for the length of the read.
typedef struct LINEEDIT {
    unsigned char *text; // the line in GBK (the caller's buffer); no terminating zero while edited
    size_t max;          // most bytes text may hold: typing stops there
    size_t len;          // bytes of text in use
    size_t pos;          // the cursor: an offset into text where a character starts, at most len
    int hidden;          // 1 for a password: a "*" for each character, the cursor always at the end
    int room;            // most columns the line may take on its row (typing stops there); 0: no limit known
    char prompt[256];    // what the row showed when the read began, shown again after a continue
    size_t promptLen;    // how many of prompt
    int promptKnown;     // 0 when the row began before what the output keeps of it
} stuLineEdit;

// What editKey leaves to the caller.
#define EDIT_GOES_ON 0 // more keys to come
#define EDIT_DONE 1    // Enter: the line is text[0..len); a shown line has written its line break
#define EDIT_AT_END 2  // the end of input, asked for on an empty line

// Starts an empty line in text (max bytes at most), hidden or shown, on
// the row where the output stands: notes what the row shows so far (the
// prompt) and, from the terminal's width in columns (0 when not known),
// how many columns are left on the row for the line.
void editBegin(stuLineEdit *e, unsigned char *text, size_t max, int hidden, int columns);

// Applies one key to the line and draws the change. Returns EDIT_GOES_ON,
// EDIT_DONE or EDIT_AT_END. A character that does not fit (max bytes, or
// the room on the row) is refused: nothing changes. A hidden line takes
// characters, Enter, Backspace, Ctrl-U and Ctrl-D; every other key leaves
// it as it is.
int editKey(stuLineEdit *e, const stuEditKey *key);

// Draws the row again from its start: the prompt, the line (stars for a
// hidden one), and the cursor where it was. For a terminal handed back
// after a stop, on a fresh row.
void editShowAgain(const stuLineEdit *e);

#endif
