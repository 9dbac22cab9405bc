/* An independent reader and writer of "data.txt", in plain C with a record
 * struct of its own, for the compatibility tests of the works store.
 * Reads one word from standard input and works on "data.txt" in the current
 * directory:
 *   write  writes three records of known content (see the test);
 *   dump   prints every record, one line each, fields separated by '|':
 *          number, name, author, major, year, student number, then per slot
 *          judge:grade-bits, then average bits, flag and alignment bytes in hex.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* No padding falls inside a slot: the 20 name bytes end on a multiple of 4, so the float follows
   directly and a slot takes 24 bytes. */
struct c_slot {
    char judge[20];
    float value;
};

/* Records go to and from the file as raw memory, so member order and widths are the file format.
   The five texts add up to 68 bytes, which puts the slots at 4 + 68 = 72, already aligned for
   their floats. */
struct c_work {
    uint32_t number;
    char name[20];
    char author[10];
    char major[20];
    char year[5];
    char school_no[13];
    struct c_slot slots[5];
    float average;
    char flag;
    /* Spelled out rather than left as padding, so that these bytes can be given values and
       printed. They fill offsets 197 to 199. */
    unsigned char align[3];
};

/* A compiler that lays the structs out differently stops here instead of building a tool that
   shifts fields. */
_Static_assert(sizeof(struct c_slot) == 24, "slot size");
_Static_assert(sizeof(struct c_work) == 200, "record size");
_Static_assert(offsetof(struct c_work, name) == 4, "name");
_Static_assert(offsetof(struct c_work, author) == 24, "author");
_Static_assert(offsetof(struct c_work, major) == 34, "major");
_Static_assert(offsetof(struct c_work, year) == 54, "year");
_Static_assert(offsetof(struct c_work, school_no) == 59, "student number");
_Static_assert(offsetof(struct c_work, slots) == 72, "slots");
_Static_assert(offsetof(struct c_work, average) == 192, "average");
_Static_assert(offsetof(struct c_work, flag) == 196, "flag");

/* Text that does not fit is cut to width - 1 bytes, which keeps the terminator inside the field: a
   year, 5 wide, holds at most 4 bytes. The cut counts bytes and can split a multi-byte character.
   Whatever lay behind the terminator stays. */
static void put_text(char *field, size_t width, const char *text)
{
    size_t n = strlen(text);
    if (n >= width)
        n = width - 1;
    memcpy(field, text, n);
    field[n] = '\0';
}

/* Copying the representation avoids the aliasing rules a pointer cast would break. The hex form
   compares exactly, without decimal rounding: 88.5f gives 42b10000. */
static uint32_t bits_of(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

static int write_records(void)
{
    struct c_work w[3];
    memset(w, '#', sizeof w); /* bytes behind the terminators carry no meaning */

    w[0].number = 17;
    put_text(w[0].name, sizeof w[0].name, "星空下的歌");
    put_text(w[0].author, sizeof w[0].author, "王小明");
    put_text(w[0].major, sizeof w[0].major, "计算机科学");
    put_text(w[0].year, sizeof w[0].year, "大二");
    put_text(w[0].school_no, sizeof w[0].school_no, "201900112233");
    put_text(w[0].slots[0].judge, sizeof w[0].slots[0].judge, "Li");
    w[0].slots[0].value = 88.5f;
    put_text(w[0].slots[1].judge, sizeof w[0].slots[1].judge, "赵老师");
    w[0].slots[1].value = 92.25f;
    /* Only the first name byte is cleared; the values of these slots keep the '#' fill, 23232323
       in hex. */
    w[0].slots[2].judge[0] = w[0].slots[3].judge[0] = w[0].slots[4].judge[0] = '\0';
    w[0].average = 90.375f;
    w[0].flag = 1;
    w[0].align[0] = 0xAA; w[0].align[1] = 0xBB; w[0].align[2] = 0xCC;

    w[1].number = 3;
    put_text(w[1].name, sizeof w[1].name, "Sunrise");
    put_text(w[1].author, sizeof w[1].author, "Ann");
    put_text(w[1].major, sizeof w[1].major, "Art");
    put_text(w[1].year, sizeof w[1].year, "1");
    put_text(w[1].school_no, sizeof w[1].school_no, "7");
    for (int i = 0; i < 5; ++i) {
        w[1].slots[i].judge[0] = '\0';
        w[1].slots[i].value = 0;
    }
    w[1].average = 0;
    w[1].flag = 0;
    memset(w[1].align, 0, sizeof w[1].align);

    /* Above 2147483647, so a reader that takes the number as a signed 32-bit int is caught. */
    w[2].number = 4000000000u;
    put_text(w[2].name, sizeof w[2].name, "");
    put_text(w[2].author, sizeof w[2].author, "Bo");
    put_text(w[2].major, sizeof w[2].major, "Law");
    put_text(w[2].year, sizeof w[2].year, "4");
    put_text(w[2].school_no, sizeof w[2].school_no, "");
    /* An unnamed slot that still carries a value, ahead of a named one: slots count by position,
       and an empty name does not end them. */
    w[2].slots[0].judge[0] = '\0';
    w[2].slots[0].value = 5;
    put_text(w[2].slots[1].judge, sizeof w[2].slots[1].judge, "Bo");
    w[2].slots[1].value = -1.5f;
    w[2].slots[2].judge[0] = w[2].slots[3].judge[0] = w[2].slots[4].judge[0] = '\0';
    w[2].average = -0.25f;
    w[2].flag = 2;
    w[2].align[0] = 1; w[2].align[1] = 2; w[2].align[2] = 3;

    /* Binary mode, because a byte of a number may equal a newline, which text mode changes on some
       systems. */
    FILE *f = fopen("data.txt", "wb");
    if (f == NULL)
        return 1;
    size_t n = fwrite(w, sizeof w[0], 3, f);
    /* fclose comes first so that the file is closed after a short write too; it also flushes, so a
       failed flush counts as a failure. */
    return fclose(f) == 0 && n == 3 ? 0 : 1;
}

/* strnlen stops at the width, so a field without a terminator prints whole and does not run into
   the next. */
static void print_text(const char *field, size_t width)
{
    fwrite(field, 1, strnlen(field, width), stdout);
    putchar('|');
}

static int dump_records(void)
{
    FILE *f = fopen("data.txt", "rb");
    if (f == NULL)
        return 1;
    struct c_work w;
    /* A trailing piece shorter than a record ends the loop unprinted, and the result is still 0. */
    while (fread(&w, sizeof w, 1, f) == 1) {
        printf("%u|", (unsigned)w.number);
        print_text(w.name, sizeof w.name);
        print_text(w.author, sizeof w.author);
        print_text(w.major, sizeof w.major);
        print_text(w.year, sizeof w.year);
        print_text(w.school_no, sizeof w.school_no);
        for (int i = 0; i < 5; ++i) {
            fwrite(w.slots[i].judge, 1, strnlen(w.slots[i].judge, sizeof w.slots[i].judge), stdout);
            printf(":%08x|", (unsigned)bits_of(w.slots[i].value));
        }
        printf("%08x|%d|%02x%02x%02x\n", (unsigned)bits_of(w.average), w.flag, w.align[0], w.align[1], w.align[2]);
    }
    fclose(f);
    return 0;
}

/* Only the start of the word is compared, so the newline fgets keeps does no harm. Status 2 means
   no known word, 1 that the file work failed. */
int main(void)
{
    char word[16];
    if (fgets(word, sizeof word, stdin) == NULL)
        return 2;
    if (strncmp(word, "write", 5) == 0)
        return write_records();
    if (strncmp(word, "dump", 4) == 0)
        return dump_records();
    return 2;
}
