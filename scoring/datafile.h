// The works data file: the store's works as 200-byte records back to back,
// with no header. Usable by any program that opens a store; nothing here
// prints or reads the console. worksdesk's file is "data.txt" in the
// directory it runs in.
#ifndef DATAFILE_H_INCLUDED
#define DATAFILE_H_INCLUDED

// The data file of worksdesk, by relative name.
#define DATA_FILE "data.txt"

// Writes every work of the store to the file at path. Returns 1 when all
// were written (the store is then marked saved), 0 when the write failed,
// -1 when the file cannot be created; on 0 and -1 the previous file is left
// exactly as it was.
int saveWorksToFile(const char *path);

// Replaces the store's works with the whole records of the file at path.
// Returns 1 when read to its end (the store is then marked saved), 0 when
// the array could not grow (the works read so far stay), -1 when the file
// cannot be opened (the store is untouched).
int readWorksFromFile(const char *path);

#endif
