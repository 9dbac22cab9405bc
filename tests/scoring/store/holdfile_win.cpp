// A program that holds a file open for a while, as an antivirus scanner, the
// search indexer or a sync client does: it reads a path and a number of
// milliseconds, one line each, on standard input, opens the file for
// reading with others let read and write it but neither delete nor rename
// it, writes "held", and closes it after that many milliseconds. Exit
// status 1 when the file cannot be opened, 2 for input it cannot take.
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main()
{
    char path[4096];
    unsigned ms = 0;
    if (fgets(path, sizeof path, stdin) == nullptr || scanf("%u", &ms) != 1)
        return 2;
    path[strcspn(path, "\r\n")] = '\0';
    WCHAR wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) <= 0)
        return 2;
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        printf("cannot open %s\n", path);
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    Sleep(ms);
    CloseHandle(h);
    printf("let go\n");
    return 0;
}
