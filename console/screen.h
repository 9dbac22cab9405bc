// The screen of the console.
#ifndef CONSOLE_SCREEN_H_INCLUDED
#define CONSOLE_SCREEN_H_INCLUDED

// Clears the screen and puts the cursor at the top left. On a terminal this
// writes the ANSI sequence for it (a Windows console without one is cleared
// through the console's own calls); to a pipe or a file it writes nothing, so
// piped output holds the program's texts alone.
void conClearScreen(void);

#endif
