// Memory for a large store: how much can be had, advice to the system
// about a large block, and a file's image: the store's block made from the
// pages the system already holds for the file rather than from fresh
// memory. Advice only changes the time taken; an image is offered where the
// system can keep its promise, and the caller reads the file otherwise.
#ifndef PAGES_H_INCLUDED
#define PAGES_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "fileio.h" // the open file an image is made of: inFile

/* ---- advice -------------------------------------------------------------------- */

// Prepares the pages of a freshly obtained block of bytes that is about to
// be written whole, so that filling it costs fewer page faults.
void pagesPrepare(void *block, size_t bytes);

// Returns about how many more bytes the program can have: the memory the
// machine has available now, and what is left under the program's own
// limits (address space, data). UINT64_MAX when nothing can be told.
uint64_t memoryAvailable(void);

/* ---- a file's image ------------------------------------------------------------- */

// Makes a block of room bytes (at least the file's size) whose first bytes
// are those of the open file f, as f->id says it is (same size and
// modification time), and whose rest is zeros: readable and writable as
// any block, a page becoming the program's own the first time it is
// written. Making it reads nothing into fresh memory: it costs about what a
// read of the file through a small buffer costs. The block keeps the file's
// bytes as they were when it was made, whatever happens to the file: should
// anyone open the file to write it or shorten it, the whole block first
// becomes the program's own (a copy made before the other writes; should
// no memory be had for it, the writer is held back only as long as the
// system lets it wait; a writer that will not wait is refused meanwhile,
// and has to try again). f may be
// closed once the image is made. Returns the block, or a null pointer where
// no image can be had (the system offers none, the file lies on a network
// share, someone has it open to write, the program may not be told of
// writers to it, the file is not as f->id says, no memory): the caller
// then reads the file.
void *pagesImageOf(const inFile *f, size_t room);

// Returns 1 when block is an image pagesImageOf made and pagesRelease has
// not released, 0 for any other block (a null pointer included).
int pagesIsImage(const void *block);

// Makes every page of the image block the program's own at once, keeping
// its address and content: before writing most of it, one copy on large
// pages where the system gives them costs less than a copy of each page as
// it is first written. Returns 1, or 0 when the memory cannot be had (the
// block stays as it is, as valid as before).
int pagesOwn(void *block);

// Releases the image block; it must not be used after.
void pagesRelease(void *block);

#endif
