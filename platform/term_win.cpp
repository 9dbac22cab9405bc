// Windows console: the console mode tells a console from a pipe or a file,
// ReadFile and WriteFile on the standard handles carry the bytes, and the
// console's input mode gives key reads.
//
// The character set: the programs speak GBK, which is code page 936. While a
// program runs, the console's input and output code pages are set to 936
// (SetConsoleCP, SetConsoleOutputCP), and the user's own come back at exit
// and on Ctrl-C, Ctrl-Break and the closing of the console. So Chinese shows
// and types correctly whatever code page the console started in, with no
// conversion: termLocaleCharset says "GBK". (The other way, wide characters
// through WriteConsoleW, would need a conversion on every write and a second
// path for pipes; the code page is one setting for the whole session.) A
// console that refuses 936 keeps its own code page, named "CPnnn", and the
// layers above convert to it as to any other terminal set.
//
// Output goes through WriteFile alone, never the C runtime's console
// printing, and every "\n" leaves as "\r\n", as Windows programs end their
// lines.
#include "term.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

/* ---- file-scope state ---------------------------------------------------- */

static int s_started;               // 1 once a console was seen and the session is set up for it
static DWORD s_userInMode;          // the console's input mode at the start: line input and echo as the user had them
static int s_haveInMode;            // 1 when s_userInMode holds it (standard input was a console then)
static volatile LONG s_keyMode;     // 1 between termKeyMode and termLineMode: each read takes single keys
static volatile LONG s_inRead;      // 1 while a read runs in key mode (the console handler gives the mode back)
static volatile LONG s_restored;    // 1 once the user's settings are back (at exit or from the handler)
static UINT s_userInCP;             // the console's input code page at the start; 0 when it was left alone
static UINT s_userOutCP;            // the console's output code page at the start; 0 when it was left alone
static DWORD s_userOutMode;         // the console's output mode at the start
static int s_haveOutMode;           // 1 when s_userOutMode holds it (standard output was a console then)
static int s_vt;                    // 1 once the console takes ANSI sequences, -1 when it cannot, 0 untried
static int s_outModeChanged;        // 1 when s_userOutMode must be given back
static unsigned char s_heldLead;    // a GBK lead byte whose second byte is still to come (console output)
static int s_holding;               // 1 while s_heldLead is held
static char s_charset[16];          // the console's character set, named once by termLocaleCharset

/* ---- the session --------------------------------------------------------- */

// The standard handles are asked for at each call, not kept: a program (or
// a test) that points them elsewhere is followed.
static HANDLE inHandle(void)
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

static HANDLE outHandle(void)
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

static HANDLE errHandle(void)
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

// Returns 1 when h is a console (the console mode can be read); its mode in
// *mode.
static int isConsole(HANDLE h, DWORD *mode)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, mode);
}

// Gives the console what the user had; runs once, at exit or from the
// console handler, whichever comes first.
static void restoreConsole(void)
{
    if (!s_started || InterlockedExchange(&s_restored, 1) != 0)
        return;
    if (s_inRead)
        SetConsoleMode(inHandle(), s_userInMode);
    if (s_outModeChanged)
        SetConsoleMode(outHandle(), s_userOutMode);
    if (s_userOutCP != 0)
        SetConsoleOutputCP(s_userOutCP);
    if (s_userInCP != 0)
        SetConsoleCP(s_userInCP);
}

static void restoreAtExit(void)
{
    restoreConsole();
}

// Registered before main runs, so that it runs after every exit-time step
// registered later, the output layer's last flush among them: the last text
// still shows in code page 936.
static const int s_restoreAtExitRegistered = atexit(restoreAtExit);

static void noteConsoleEvent(void);

// Ctrl-C, Ctrl-Break, the console closing, the user logging off: the
// settings come back, then the system's own handling ends the process
// (Ctrl-C and Ctrl-Break with STATUS_CONTROL_C_EXIT); an exit of the
// program's own meanwhile waits for it (noteConsoleEvent, at the end of
// this file).
static BOOL WINAPI onConsoleEvent(DWORD event)
{
    (void)event;
    noteConsoleEvent();
    restoreConsole();
    return FALSE;
}

// The first time a standard handle is a console (standard error too, for
// the lines a program writes there): its modes are noted, the console
// handler is set and the code pages become 936 for the session.
static void start(void)
{
    if (s_started)
        return;
    (void)s_restoreAtExitRegistered;
    s_haveInMode = isConsole(inHandle(), &s_userInMode);
    s_haveOutMode = isConsole(outHandle(), &s_userOutMode);
    DWORD errMode;
    if (!s_haveInMode && !s_haveOutMode && !isConsole(errHandle(), &errMode))
        return;
    s_started = 1;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    UINT inCP = GetConsoleCP(), outCP = GetConsoleOutputCP();
    if (inCP != 936 && SetConsoleCP(936))
        s_userInCP = inCP;
    if (outCP != 936 && SetConsoleOutputCP(936))
        s_userOutCP = outCP;
}

/* ---- what the console is ------------------------------------------------- */

int termInputIsTty(void)
{
    DWORD mode;
    start();
    return isConsole(inHandle(), &mode);
}

int termOutputIsTty(void)
{
    DWORD mode;
    start();
    return isConsole(outHandle(), &mode);
}

int termColumns(void)
{
    start();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(outHandle(), &info) || info.dwSize.X <= 0)
        return 0;
    return info.dwSize.X;       // the buffer's width: where a console row wraps
}

int termEditsLines(void)
{
    return 1;
}

int termKeySequences(void)
{
    return 0;
}

const char *termLocaleCharset(void)
{
    start();
    if (s_charset[0] == '\0') {
        UINT cp = s_started ? GetConsoleOutputCP() : GetACP();
        if (cp == 936)
            snprintf(s_charset, sizeof s_charset, "GBK");
        else if (cp == CP_UTF8)
            snprintf(s_charset, sizeof s_charset, "UTF-8");
        else
            snprintf(s_charset, sizeof s_charset, "CP%u", cp);
    }
    return s_charset;
}

/* ---- raw bytes ----------------------------------------------------------- */

// How long an empty read from the console waits for a console event that
// may be on its way (below), in 10 ms steps.
enum { EVENT_GRACE_STEPS = 25 };

static int consoleEventBegun(void);

// Ctrl-C during a read from the console: with processed input on (always,
// here) the console takes Ctrl-C as a console event, not a key, and ends a
// read that waits: ReadFile returns success with no bytes, the error code
// ERROR_OPERATION_ABORTED (so the error code is cleared before each read,
// as a success leaves it as it was). The event itself runs on a thread the
// system starts in the process for it (HandlerRoutine: "the system creates
// a new thread in the process to execute the function"), and the default
// handler, after onConsoleEvent, calls ExitProcess with
// STATUS_CONTROL_C_EXIT. Read and event race: so a read cut short is never
// the end of input; it is read again, and the process ends meanwhile.
// (Should no event come, a process started with Ctrl-C ignored, the read
// goes on as if Ctrl-C had not been typed, as a POSIX read goes on past an
// ignored SIGINT.) The console's ReadFile on Windows 8 and newer leaves the
// error code unset, so an empty read, the end of input by Ctrl-Z too, first
// gives an event on its way a quarter of a second to begin.
size_t termRead(unsigned char *buf, size_t size)
{
    start();
    HANDLE in = inHandle();
    DWORD mode;
    int console = isConsole(in, &mode);
    DWORD want = size < 65536 ? (DWORD)size : 65536;
    for (;;) {
        int keys = console && s_keyMode && s_haveInMode && !s_restored;
        if (keys) {
            // Line input and echo are off for this read alone: what is typed
            // before it stays in the console's queue and is never echoed.
            // Without virtual-terminal input a key with no character (an
            // arrow, a function key) gives no byte at all.
            s_inRead = 1;
            SetConsoleMode(in, s_userInMode & ~(DWORD)(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                      ENABLE_VIRTUAL_TERMINAL_INPUT));
        }
        DWORD got = 0;
        SetLastError(0);
        BOOL ok = ReadFile(in, buf, want, &got, nullptr);
        DWORD err = GetLastError();
        if (keys && !s_restored) {
            SetConsoleMode(in, s_userInMode);
            s_inRead = 0;
        }
        if (ok && got > 0)
            return got;
        if (!console)
            return 0;
        for (int step = 0; ok && err != ERROR_OPERATION_ABORTED && step < EVENT_GRACE_STEPS &&
                           !consoleEventBegun() && !s_restored;
             ++step)
            Sleep(10);
        if (err == ERROR_OPERATION_ABORTED || consoleEventBegun() || s_restored) {
            Sleep(50); // the event's thread is ending the process
            continue;
        }
        return 0;
    }
}

size_t termReadOrContinued(unsigned char *buf, size_t size, int *continued)
{
    *continued = 0;
    return termRead(buf, size);
}

// Writes len bytes to out as they are. Returns 1 when all were written,
// else 0.
static int writeRaw(HANDLE out, const unsigned char *buf, size_t len)
{
    while (len > 0) {
        DWORD n = 0;
        DWORD part = len < 65536 ? (DWORD)len : 65536;
        if (!WriteFile(out, buf, part, &n, nullptr) || n == 0)
            return 0;
        buf += n;
        len -= n;
    }
    return 1;
}

// Each "\n" becomes "\r\n" (a GBK second byte is never 0x0A, so no
// character is split). A console gets whole characters only: a lead byte
// at the end waits for its second byte in the next call.
int termWrite(const unsigned char *buf, size_t len)
{
    start();
    HANDLE out = outHandle();
    DWORD mode;
    int console = isConsole(out, &mode);
    unsigned char chunk[8192];
    size_t n = 0;
    size_t i = 0;
    if (s_holding && len > 0) {
        chunk[n++] = s_heldLead;
        s_holding = 0;
        if (buf[0] != '\n')
            chunk[n++] = buf[i++];
    }
    while (i < len) {
        if (n + 2 > sizeof chunk) {
            if (!writeRaw(out, chunk, n))
                return 0;
            n = 0;
        }
        unsigned char c = buf[i++];
        if (c == '\n') {
            chunk[n++] = '\r';
            chunk[n++] = '\n';
        } else if (c >= 0x81 && c <= 0xFE && console) {
            if (i == len) {
                s_heldLead = c;
                s_holding = 1;
                break;
            }
            chunk[n++] = c;
            chunk[n++] = buf[i++];
        } else {
            chunk[n++] = c;
        }
    }
    return writeRaw(out, chunk, n);
}

/* ---- standard error -------------------------------------------------------- */

int termErrorIsTty(void)
{
    DWORD mode;
    start();
    return isConsole(errHandle(), &mode);
}

// Each "\n" leaves as "\r\n" (a GBK second byte is never 0x0A).
int termErrorWrite(const unsigned char *buf, size_t len)
{
    HANDLE err = errHandle();
    if (err == INVALID_HANDLE_VALUE || err == nullptr)
        return 0;
    size_t from = 0;
    for (size_t i = 0; i < len; ++i) {
        if (buf[i] != '\n')
            continue;
        if (!writeRaw(err, buf + from, i - from) || !writeRaw(err, (const unsigned char *)"\r\n", 2))
            return 0;
        from = i + 1;
    }
    return writeRaw(err, buf + from, len - from);
}

// Standard error's own descriptor in the C library (where a library's
// fprintf(stderr) goes) while termErrorMute has NUL in its place; -1 when
// it is not muted.
static int s_mutedError = -1;

int termErrorMute(void)
{
    if (s_mutedError >= 0)
        return 1;
    int nowhere = _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (nowhere < 0)
        return 0;
    fflush(stderr);
    int saved = _dup(2);
    int moved = saved >= 0 && _dup2(nowhere, 2) == 0;
    _close(nowhere);
    if (!moved) {
        if (saved >= 0)
            _close(saved);
        return 0;
    }
    s_mutedError = saved;
    return 1;
}

void termErrorRestore(void)
{
    if (s_mutedError < 0)
        return;
    fflush(stderr);
    _dup2(s_mutedError, 2);
    _close(s_mutedError);
    s_mutedError = -1;
}

/* ---- terminal modes ------------------------------------------------------ */

void termKeyMode(void)
{
    start();
    s_keyMode = 1;
}

void termLineMode(void)
{
    s_keyMode = 0;
}

/* ---- the screen ---------------------------------------------------------- */

// Turns on the console's ANSI sequences once; returns 1 when it takes them.
static int virtualTerminal(HANDLE out)
{
    if (s_vt == 0) {
        s_vt = -1;
        if (s_haveOutMode && (s_userOutMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            s_vt = 1;
        else if (s_haveOutMode && SetConsoleMode(out, s_userOutMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            s_outModeChanged = 1;
            s_vt = 1;
        }
    }
    return s_vt == 1;
}

void termClearScreen(void)
{
    start();
    HANDLE out = outHandle();
    DWORD mode;
    if (!isConsole(out, &mode))
        return;
    if (virtualTerminal(out)) {
        static const unsigned char CLEAR[] = "\x1b[H\x1b[2J";
        writeRaw(out, CLEAR, sizeof CLEAR - 1);
        return;
    }
    // A console without ANSI sequences (before Windows 10): every cell of
    // the buffer blank in the current colours, the cursor home.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info))
        return;
    DWORD cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y;
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(out, ' ', cells, home, &done);
    FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(out, home);
}

/* ---- the end of the process ---------------------------------------------- */

// Two ways out meet here: the program's own exit (the last atexit step
// before the console gets its settings back) and a console event, which
// the system delivers on a thread of its own while the program goes on.
//
// A program started by a double click gets a console of its own, which
// closes with the program: its last lines would vanish unread. So when the
// program is the only process attached to its console and both standard
// input and output are that console, it says so and waits for a key before
// it ends. GetConsoleProcessList counts the processes attached to the
// console; a shell that started the program (cmd, PowerShell, a terminal's
// shell) is one of them, the console host is not. Output to a pipe or a
// file, or input from one, never waits.
//
// A console event ends the process by the system's handling of it (for
// Ctrl-C and Ctrl-Break: ExitProcess with STATUS_CONTROL_C_EXIT, the
// default handler's documented status), and the program's own exit, when
// it comes once the handler has begun, yields to it, so that the status is
// the event's. A read cut short by Ctrl-C does not reach the program as the
// end of input: termRead reads again while the event ends the process (where
// the console leaves the read's error code unset, once the event has begun
// within the quarter of a second termRead waits for it).
static struct {
    volatile LONG eventEnding; // 1 once a console event is ending the process
} s_end;

// The key wait's line, in UTF-16 so that any console code page shows it.
static const wchar_t END_KEY_PROMPT[] = L"\r\n请按任意键关闭窗口……";

// Returns 1 for a key that alone types nothing: Shift, Ctrl, Alt, the lock
// keys, the Windows and menu keys.
static int isModifierKey(WORD key)
{
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
        return 1;
    default:
        return 0;
    }
}

// Waits for one key (pressed after the prompt) when the program is alone
// in a console of its own; does nothing otherwise.
static void waitAloneInConsole(void)
{
    HANDLE in = inHandle(), out = outHandle();
    DWORD inMode, outMode, processes[2];
    if (!isConsole(in, &inMode) || !isConsole(out, &outMode))
        return;
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    // Keys typed before the prompt do not count: they go before it shows,
    // so that a key pressed once it shows is kept. Processed input is off
    // for the wait, so that Ctrl-C is a key like the others and the
    // program's exit code stays its own.
    FlushConsoleInputBuffer(in);
    SetConsoleMode(in, inMode & ~(DWORD)ENABLE_PROCESSED_INPUT);
    DWORD written = 0;
    WriteConsoleW(out, END_KEY_PROMPT, (DWORD)(sizeof END_KEY_PROMPT / sizeof END_KEY_PROMPT[0] - 1), &written,
                  nullptr);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0)
            break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    SetConsoleMode(in, inMode);
}

// The program's own exit: registered before main runs and after
// restoreAtExit, so it runs after every exit-time step the program
// registers (the output layer's last flush among them) and before the
// console's settings come back.
static void endAtExit(void)
{
    if (s_end.eventEnding) {
        // The event's thread is ending the process; the exit waits for it
        // (bounded, should the system not end the process after all).
        Sleep(5000);
        return;
    }
    waitAloneInConsole();
}

static const int s_endAtExitRegistered = atexit(endAtExit);

// Notes that a console event is ending the process (from its handler).
static void noteConsoleEvent(void)
{
    (void)s_endAtExitRegistered;
    InterlockedExchange(&s_end.eventEnding, 1);
}

// Returns 1 once a console event has begun to end the process.
static int consoleEventBegun(void)
{
    return s_end.eventEnding != 0;
}
