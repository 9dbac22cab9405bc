// The manager's side that worksdesk-records and worksdesk-macros share: a
// growable array of work records holding one built-in sample work, the
// manager's menu, and its create, delete and list commands (the other
// entries are announced as under development). Nothing outlives the run.
#ifndef EDITIONS_RECORDSDESK_H_INCLUDED
#define EDITIONS_RECORDSDESK_H_INCLUDED

// Starts the store (the sample work as number 1) and runs the manager's
// menu until choice 9 ends the program with exit code 1. Does not return.
[[noreturn]] void managerOpt(void);

#endif
