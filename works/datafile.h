// The works data file: the store's works as 200-byte records back to back,
// with no header. Usable by any program that opens a store; nothing here
// prints or reads the console. worksdesk's file is "data.txt" in the
// directory it runs in.
//
// Several sessions may use one file at once (judges grading, a manager
// keeping the program open). Every read and every save holds the file's
// lock ("<file>.lock" beside it) for as long as it touches the file, never
// while anyone types; each session remembers what the file was when it last
// read or wrote it, and a save that finds it changed merges this session's
// changes onto it rather than writing over another session's.
#ifndef DATAFILE_H_INCLUDED
#define DATAFILE_H_INCLUDED

#include "fileio.h" // the results: fileResult

// The data file of worksdesk, by relative name.
#define DATA_FILE "data.txt"

/* ---- saving ----------------------------------------------------------------------------- */

// What a save did besides writing.
typedef struct SAVEREPORT {
    int nMerged;              // 1 when the file held changes of other sessions, which were kept
    unsigned int nLostGrades; // this session's grades that could not be kept (work gone, slots full)
    unsigned int nRenumbered; // works created here that took a new number (another session had theirs)
    fileRefusal refusal;      // why a save was refused (the lock, the folder), for the user to change
} saveReport;

// Writes the store's works to the file at path, under the exclusive lock.
// When the file has changed since this session last read or wrote it,
// merges first (see merge.h) and the store then holds the merged works.
// When the file holds exactly the bytes the save would write, nothing is
// written (and no backup turns, and nothing goes into the history). What
// the save changes goes into the file's history first (historyfile.h).
// Returns FILE_DONE (the store is then marked saved; *report, when not
// null, tells what the save did), or why not, the file left exactly as it
// was:
//   FILE_ASK          another session changed works this one changed too;
//                     overwrite 1 answers it for the file as it was then:
//                     this session's changes overwrite the other session's
//                     (should the file have changed again since, FILE_ASK
//                     comes again)
//   FILE_PARTIAL      the works are not the whole file: refused
//   FILE_NO_LOCK      the lock cannot be had (report->refusal says why)
//   FILE_NOT_WRITTEN  writing the new file, or the history's entry, failed
//   FILE_NO_CREATE    the new file cannot be made or put in place, or the
//                     file may not be written (report->refusal may say why)
//   FILE_MISSING, FILE_NOT_OPENED, FILE_NOT_READ
//                     whether the file changed could not be told, or the
//                     file as another session left it could not be read or
//                     merged
// or FILE_NOT_SYNCED: the file holds this session's works, but it could not
// be made sure they are on the disk and among the backups; the store then
// holds what was written and is marked unsaved, so that saving again
// writes nothing new and syncs it once more.
fileResult saveWorksToFile(const char *path, int overwrite, saveReport *report);

/* ---- reading ------------------------------------------------------------------------------ */

// Replaces the store's works with the whole records of the file at path.
// Returns FILE_DONE when read to its end (the store is then marked saved
// and whole); FILE_NOT_READ when the file could not be read whole: too
// large for the memory the store can have (the store is as it was), or a
// read error or the array not growing part way (the works read so far
// stay); the store is then marked not whole. FILE_MISSING when there is no
// such file, FILE_NOT_OPENED when it is not a regular file or cannot be
// opened (the store is untouched either way).
fileResult readWorksFromFile(const char *path);

// Reads as readWorksFromFile does, for a program that only reads the file
// (a report): it makes no lock file, and takes the lock only when one is
// there already.
fileResult readWorksReadOnly(const char *path);

#endif
