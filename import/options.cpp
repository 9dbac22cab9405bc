// The command line of worksdesk-import.
#include "options.h"

#include <stdio.h>
#include <string.h>

#include "table.h"

/* ---- the options ------------------------------------------------------------------ */

enum { OPT_PUBLISH, OPT_DRY_RUN, OPT_ENCODING, OPT_COUNT };

// Each option's name and whether a value follows it.
static const struct {
    const char *name;
    int takesValue;
} OPTIONS[OPT_COUNT] = {{"--publish", 0}, {"--dry-run", 0}, {"--encoding", 1}};

// Copies at most 64 bytes of an argument into shown (65 bytes) for a
// message, every byte but printable ASCII as '?': an argument is in the
// terminal's character set, the message in GBK.
static const char *shownArg(const char *arg, char shown[65])
{
    size_t n = 0;
    // Stops at 64 bytes so that the terminator still fits in shown[64]; a longer argument is cut
    // without a mark.
    for (; arg[n] != '\0' && n < 64; ++n)
        shown[n] = arg[n] >= 0x20 && arg[n] < 0x7F ? arg[n] : '?';
    shown[n] = '\0';
    return shown;
}

// Returns 1 when text is word, ignoring ASCII case.
static int sameWordNoCase(const char *text, const char *word)
{
    size_t i = 0;
    for (; text[i] != '\0' && word[i] != '\0'; ++i) {
        // Only text is lowered, so word has to be given in lower case: "GBK" matches "gbk", but a
        // word "GBK" would match nothing.
        char c = text[i] >= 'A' && text[i] <= 'Z' ? (char)(text[i] - 'A' + 'a') : text[i];
        if (c != word[i])
            return 0;
    }
    // The loop ends at the shorter string, so both must end here: "utf" against "utf-8" compares
    // '\0' with '-' and fails.
    return text[i] == word[i];
}

// Takes the --encoding value. Returns 1, or 0 with the reason in why.
static int takeEncoding(const char *value, importOptions *o, char *why, size_t whySize)
{
    if (sameWordNoCase(value, "auto"))
        o->text = TEXT_AUTO;
    else if (sameWordNoCase(value, "utf-8") || sameWordNoCase(value, "utf8"))
        o->text = TEXT_UTF8;
    else if (sameWordNoCase(value, "gbk"))
        o->text = TEXT_GBK;
    else {
        char shown[65];
        snprintf(why, whySize, "--encoding 只能是 auto、utf-8 或 gbk，不能是“%s”", shownArg(value, shown));
        return 0;
    }
    return 1;
}

/* ---- the command line --------------------------------------------------------------- */

int readImportArgs(int argc, char **argv, importOptions *o, char *why, size_t whySize)
{
    // The null paths left by this also tell the loop below which file name comes next.
    memset(o, 0, sizeof *o);
    o->text = TEXT_AUTO;
    why[0] = '\0';
    char shown[65];
    // Every argument measured within the bound before anything is read from it.
    int optionsEnd = argc;
    for (int i = 1; i < argc; ++i) {
        // Looking one byte past the bound tells a 4095-byte argument, which is taken, from a
        // longer one without reading the rest.
        if (strnlen(argv[i], IMPORT_ARG_MAX + 1) > IMPORT_ARG_MAX) {
            snprintf(why, whySize, "第%d个参数太长（超过%d字节）", i, IMPORT_ARG_MAX);
            return 0;
        }
        // Only the first "--" ends the options; a second one is then an ordinary file name.
        if (strcmp(argv[i], "--") == 0 && optionsEnd == argc)
            optionsEnd = i;
    }
    // A separate pass, so that --help wins even beside an unknown option or a missing value, which
    // the loop below would refuse.
    for (int i = 1; i < optionsEnd; ++i) {
        o->help |= strcmp(argv[i], "--help") == 0;
        o->version |= strcmp(argv[i], "--version") == 0;
    }
    if (o->help || o->version)
        return 1;
    int seen[OPT_COUNT] = {0};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (i == optionsEnd)
            continue;
        // A lone "-" counts as a file name, and so does anything after "--", such as "-list.csv".
        if (i > optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            if (o->csvPath == nullptr) {
                o->csvPath = arg;
            } else if (o->dataPath == nullptr) {
                o->dataPath = arg;
            } else {
                snprintf(why, whySize, "最多两个文件：CSV 文件和数据文件，多了“%s”", shownArg(arg, shown));
                return 0;
            }
            continue;
        }
        const char *equals = strchr(arg, '=');
        // For "--encoding=gbk" nameLen is 10 and the value starts at offset 11.
        size_t nameLen = equals != nullptr ? (size_t)(equals - arg) : strlen(arg);
        int opt = 0;
        // Names must match in full, as the lengths are compared first: "--pub" is unknown. Equal
        // lengths also keep memcmp inside both strings.
        while (opt < OPT_COUNT &&
               !(strlen(OPTIONS[opt].name) == nameLen && memcmp(OPTIONS[opt].name, arg, nameLen) == 0))
            ++opt;
        if (opt == OPT_COUNT) {
            snprintf(why, whySize, "没有“%s”这个选项（见 --help）", shownArg(arg, shown));
            return 0;
        }
        // Counts the use while testing the earlier ones, so the first passes with 0 and a second
        // is refused even with the same value.
        if (seen[opt]++) {
            snprintf(why, whySize, "%s 给了两次", OPTIONS[opt].name);
            return 0;
        }
        if (!OPTIONS[opt].takesValue) {
            if (equals != nullptr) {
                snprintf(why, whySize, "%s 不带值", OPTIONS[opt].name);
                return 0;
            }
            if (opt == OPT_PUBLISH)
                o->publish = 1;
            else
                o->dryRun = 1;
            continue;
        }
        const char *value = equals != nullptr ? equals + 1 : nullptr;
        if (value == nullptr) {
            // optionsEnd is argc when there is no "--", so this also keeps argv[i + 1] in range. A
            // next argument starting with '-' is taken as another option, not as the value.
            if (i + 1 >= optionsEnd || argv[i + 1][0] == '-') {
                snprintf(why, whySize, "%s 后面要写一个值", OPTIONS[opt].name);
                return 0;
            }
            // Moves i past the value, which would otherwise be read as a file name on the next
            // turn.
            value = argv[++i];
        }
        if (!takeEncoding(value, o, why, whySize))
            return 0;
    }
    if (o->csvPath == nullptr) {
        snprintf(why, whySize, "没有写要导入的 CSV 文件（见 --help）");
        return 0;
    }
    return 1;
}
