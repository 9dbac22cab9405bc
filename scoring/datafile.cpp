// The works data file: saving the store whole, and reading it back.
#include "datafile.h"

#include "arrayOpt.h"
#include "fileio.h"

/* ---- saving ------------------------------------------------------------------------ */

int saveWorksToFile(const char *path)
{
    int result = fileReplace(path, worksArray(), (size_t)worksHeld() * sizeof(stuWorksInfo));
    if (result == FILE_REPLACED)
        arrayMarkSaved();
    return result == FILE_REPLACED ? 1 : result == FILE_NOT_WRITTEN ? 0 : -1;
}

/* ---- reading ------------------------------------------------------------------------ */

// The file is read a piece at a time into a small block that stays in the
// cache, and copied from there into the store: the system's copy straight
// into a large fresh array is several times slower than the read itself.
enum { READ_PIECE = 640 };                   // records: 125 KiB
static stuWorksInfo s_readPiece[READ_PIECE]; // written and read only by readWorksFromFile

int readWorksFromFile(const char *path)
{
    inFile f;
    if (fileOpenRead(path, &f) == 0)
        return -1;
    arrayBeginRead((size_t)(f.size / sizeof(stuWorksInfo)));
    int whole = 1;
    for (;;) {
        size_t want = arrayReadRoom();
        if (want == 0) {
            whole = 0;
            break;
        }
        if (want > READ_PIECE)
            want = READ_PIECE;
        long long got = fileRead(&f, s_readPiece, want * sizeof(stuWorksInfo));
        if (got < 0)
            got = 0; // a read error ends the file here
        size_t records = (size_t)got / sizeof(stuWorksInfo);
        arrayAppendRead(s_readPiece, records);
        if (records < want)
            break; // the end of the file; a last piece of a record is dropped
    }
    fileClose(&f);
    arrayEndRead(whole);
    return whole ? 1 : 0;
}
