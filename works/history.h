// The history of a data file: its format, and everything done with it that
// needs no file. "<data file>.history" is a log of records, each checkable
// on its own (its header's and its body's CRC-32, its length at both ends):
// a snapshot holds the whole file as it was; a change holds what one save
// did to it (the works created, changed field by field, deleted, and the
// new order), with the digests of the file before and after; a commit says
// that the save of a change took effect. docs/history.md describes the
// bytes for readers of other languages.
//
// Nothing here reads or writes a file: historyfile.h does, around these.
#ifndef HISTORY_H_INCLUDED
#define HISTORY_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "public.h"

/* ---- records: the header and the trailer ---------------------------------------------------- */

enum {
    HIST_HEADER_LEN = 76,  // a record's header, its CRC last
    HIST_TRAILER_LEN = 16, // a record's trailer: the body's CRC, "END\n", the record's length
    HIST_RECORD_MIN = HIST_HEADER_LEN + HIST_TRAILER_LEN, // a record with an empty body
};

// The kinds of record.
enum {
    HIST_SNAPSHOT = 1, // the whole file as it was (size and digest after, the same before)
    HIST_CHANGE = 2,   // what a save did: the file before, the operations, the file after
    HIST_COMMIT = 3,   // the save of the change with this number took effect (no body)
};

// Why a snapshot was taken (its flags).
enum {
    HIST_NO_HISTORY = 1, // the file had no history yet
    HIST_UNMATCHED = 2,  // the file was not what the history said it was (changed outside the programs)
};

// A record's header.
typedef struct HISTHEAD {
    int nKind;            // HIST_SNAPSHOT, HIST_CHANGE or HIST_COMMIT
    int nFlags;           // a snapshot's reason (HIST_NO_HISTORY, HIST_UNMATCHED); else 0
    int nOffsetMinutes;   // how far the local clock of the save was ahead of UTC
    uint64_t uNumber;     // the entry's number, from 1 on; a commit's: the change it confirms
    int64_t nTime;        // when, in seconds since 1970 (UTC)
    uint64_t uSizeBefore; // the data file before the save: its length in bytes
    uint64_t uDigestBefore; // and its digest (digest64.h)
    uint64_t uSizeAfter;  // the data file the save wrote: its length
    uint64_t uDigestAfter; // and its digest
    uint64_t uBodyLen;    // bytes between the header and the trailer
} histHead;

// Writes h as the HIST_HEADER_LEN bytes of a header into out.
void historyPutHead(const histHead *h, unsigned char *out);

// Reads the header at bytes (HIST_HEADER_LEN of them) into *h. Returns 1
// when it is one (the mark, a known kind, its CRC right), 0 otherwise.
int historyGetHead(const unsigned char *bytes, histHead *h);

// Writes the trailer of a record whose body has CRC bodyCrc and whose body
// is bodyLen bytes into out (HIST_TRAILER_LEN bytes).
void historyPutTrailer(uint32_t bodyCrc, uint64_t bodyLen, unsigned char *out);

// Reads the trailer at bytes. Returns 1 with the body's CRC and the whole
// record's length when it is one ("END\n" in its place), 0 otherwise.
int historyGetTrailer(const unsigned char *bytes, uint32_t *bodyCrc, uint64_t *recordLen);

// The CRC-32 of len bytes (the one of zip and PNG) continued from crc
// (0 to start).
uint32_t historyCrc(uint32_t crc, const void *bytes, size_t len);

/* ---- bytes being built ---------------------------------------------------------------------- */

// A growable block of bytes.
typedef struct HISTBYTES {
    unsigned char *pBytes; // the block (null while empty)
    size_t nLen;           // bytes in it
    size_t nCap;           // bytes it has room for
    int nFailed;           // 1 once memory ran out: what follows is not kept
} histBytes;

// Appends len bytes. Returns 1, or 0 when memory runs out (nFailed set).
int historyPut(histBytes *b, const void *bytes, size_t len);

// Frees the block; b is then empty.
void historyBytesFree(histBytes *b);

/* ---- who saved ------------------------------------------------------------------------------- */

// What saved, in the role of whom.
enum {
    ROLE_UNKNOWN = 0, // a program that did not say
    ROLE_MANAGER = 1, // worksdesk's manager
    ROLE_JUDGE = 2,   // worksdesk's judge: the name is the judge's name as typed
    ROLE_IMPORT = 3,  // worksdesk-import: the name is the CSV file's, as given
};

// A text in a record: bytes and their count, not NUL-terminated.
typedef struct HISTTEXT {
    const char *pText;
    size_t nLen;
} histText;

// Who saved: the first part of a snapshot's or a change's body.
typedef struct HISTWHO {
    int nRole;          // ROLE_
    histText program;   // the program's name ("worksdesk")
    histText name;      // the judge's name (GBK) or the CSV file's; empty for the manager
    histText user;      // the system's name of the user (UTF-8)
    histText computer;  // the computer's name (UTF-8)
} histWho;

// The longest text a record holds; longer ones are cut.
enum { HIST_TEXT_MAX = 4095 };

// Appends the who part of a body. Returns 1, or 0 when memory runs out.
int historyPutWho(histBytes *b, const histWho *who);

// Reads the who part at the start of a body of len bytes. Returns the
// bytes it takes (the operations or the snapshot's records follow), or 0
// when the body does not begin with one. The texts point into body.
size_t historyGetWho(const unsigned char *body, size_t len, histWho *who);

/* ---- the fields of a record ------------------------------------------------------------------ */

// The fields a change names, as bits of its mask: the 200-byte record cut
// at its fields' borders (public.h), the last piece the bytes after the
// flag.
enum {
    FIELD_NUMBER = 0, FIELD_NAME, FIELD_AUTHOR, FIELD_SPECIALTY, FIELD_YEAR, FIELD_STUDENT_NO,
    FIELD_JUDGE_0,         // the judge's name of slot 0; slots 1 to 4 follow
    FIELD_GRADE_0 = FIELD_JUDGE_0 + MAX_JUDGES, // the grade of slot 0; slots 1 to 4 follow
    FIELD_AVERAGE = FIELD_GRADE_0 + MAX_JUDGES,
    FIELD_PUBLISHED,
    FIELD_REST,            // the three bytes after the flag
    FIELD_COUNT
};

// Where field f lies in the record: *offset and *width in bytes.
void historyField(int f, size_t *offset, size_t *width);

// The mask of the fields in which a and b differ (0 when the same).
uint32_t historyFieldsDiffer(const stuWorksInfo *a, const stuWorksInfo *b);

/* ---- the operations of a change --------------------------------------------------------------- */

// A change's operations, after its who part, in the order of the new file
// (deletions last): each builds the next records of the new file from the
// old file's records, known by their index there; every old record is used
// by exactly one of them.
enum {
    OP_KEEP = 1,   // u32 first, u32 count: old records first .. first + count - 1, unchanged
    OP_PICK = 2,   // u32 count, then count u32 indexes: those old records, unchanged, in that order
    OP_CHANGE = 3, // u32 index, u32 mask, then for each field in the mask (low bit first) its
                   // bytes before and its bytes after: that old record with those fields changed
    OP_CREATE = 4, // 200 bytes: a new work
    OP_DELETE = 5, // u32 index, then its 200 bytes: that old record, gone
};

// One operation as read.
typedef struct HISTOP {
    int nCode;                  // OP_
    uint32_t uIndex;            // OP_KEEP: the first; OP_CHANGE, OP_DELETE: the old record
    uint32_t uCount;            // OP_KEEP, OP_PICK: how many records
    uint32_t uMask;             // OP_CHANGE: the fields
    const unsigned char *pData; // OP_PICK: the indexes; OP_CHANGE: the fields' bytes; OP_CREATE,
                                // OP_DELETE: the record
} histOp;

// Reads the operation at *at of the len bytes at ops and moves *at past it.
// Returns 1, 0 at the end, -1 when the bytes there are no operation.
int historyNextOp(const unsigned char *ops, size_t len, size_t *at, histOp *op);

// For OP_CHANGE: writes the record before (the old one, the fields' bytes
// before) and after into *before and *after, old being the old record.
void historyChangeRecords(const histOp *op, const stuWorksInfo *old, stuWorksInfo *before, stuWorksInfo *after);

/* ---- a change from two states ---------------------------------------------------------------- */

static const uint32_t HIST_NONE = 0xFFFFFFFFu; // no old record: a new work

// Pairs each of the n new works with the old record it continues, knowing
// the m old records by their numbers alone: the k-th work of a number with
// the k-th old record of it (the old order kept where it can be), the
// rest new or gone. oldOf receives, for each new work, the index of its
// old record or HIST_NONE. Returns 1, or 0 when memory runs out.
int historyPair(const uint32_t *oldNums, size_t m, const stuWorksInfo *works, size_t n, uint32_t *oldOf);

// What a change is made from: the pairing, and the old records that
// differ from what they became.
typedef struct HISTOLD {
    size_t nRecords;             // m, the old file's whole records
    const uint32_t *pOldOf;      // for each new work its old record (historyPair); null: each new work
                                 // continues the old record at its own place, those past the old end are new
    const unsigned char *pSame;  // bit j (byte j / 8, bit j % 8): the old record of new work j is it, byte
                                 // for byte; null with pOldOf: every old record not held is
    const uint32_t *pHeldAt;     // ascending indexes of the old records held whole:
    const stuWorksInfo *pHeld;   // those records, among them every old record that is not the
    size_t nHeld;                // same as its new work, and every one gone
} histOld;

// Appends the operations that make the n works from the old file to ops.
// Returns 1, 0 when memory runs out, -1 when an old record the change needs
// is not held.
int historyEncode(const histOld *old, const stuWorksInfo *works, size_t n, histBytes *ops);

// Applies the operations (len bytes at ops) to the old file's bytes (its
// whole records; a piece of one at its end is not carried over) and appends
// the new file's bytes to out. Returns 1; 0 when memory runs out; -1 when
// the operations do not fit the old file (an index out of range or used
// twice or never, a record before that is not the old one).
int historyApply(const unsigned char *old, uint64_t oldLen, const unsigned char *ops, size_t len, histBytes *out);

/* ---- a history as a whole ---------------------------------------------------------------------- */

// A whole record found in a history.
typedef struct HISTRECORD {
    histHead head;  // its header
    uint64_t uAt;   // where it begins in the history
    int nTaken;     // historyTaken: 1 for a snapshot, and for a change whose save took effect
} histRecord;

// What a history's bytes hold.
typedef struct HISTSCAN {
    histRecord *pRecords;  // the whole records in order (a heap block the caller frees)
    size_t nRecords;
    uint64_t uDamaged;     // bytes between whole records that are none (damage within the history)
    uint64_t uTorn;        // bytes after the last whole record that are none (a record cut short)
} histScan;

// Finds the whole records in the len bytes of a history: each checked on
// its own; bytes that are no record are passed over to the next that is.
// Returns 1 with *scan filled, 0 when memory runs out (*scan empty).
int historyScan(const unsigned char *bytes, size_t len, histScan *scan);

// Returns 1 when a record begins at bytes (len of them to the end of the
// history) and is whole: header, trailer and body's CRC.
int historyRecordAt(const unsigned char *bytes, size_t len);

// Marks which of the n records took effect (nTaken): every snapshot; a
// change followed by its commit; the last change when it has none but the
// data file now is what it wrote (dataSize, dataDigest: its save ended
// after the file was replaced, before the commit was written).
void historyTaken(histRecord *records, size_t n, uint64_t dataSize, uint64_t dataDigest);

/* ---- times ------------------------------------------------------------------------------------ */

// Writes a moment (UTC seconds) as the local clock showed it with that
// offset: "YYYY-MM-DD HH:MM:SS +HH:MM" into out (32 bytes). Returns its
// length.
size_t historyTimeText(int64_t utc, int offsetMinutes, char *out);

#endif
