// Reading a menu choice or a work number: one line of at most 9 bytes,
// converted by the console's number rules. Every program reads them so.
#ifndef DIALOG_CHOICE_H_INCLUDED
#define DIALOG_CHOICE_H_INCLUDED

// Reads one line (at most 9 bytes kept, the rest of a longer line dropped)
// and returns it as a menu choice (conToChoice). The end of input ends the
// program.
int readChoice(void);

// Reads one line (at most 9 bytes kept, the rest of a longer line dropped)
// and returns it as a work number by the 64-bit work-number rule
// (conToWorkNum). The end of input ends the program.
unsigned int readWorkNum(void);

#endif
