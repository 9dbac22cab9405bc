// worksdesk sessions driven one prompt at a time: each input is sent only
// after the prompt before it has appeared, so that several sessions in one
// directory take their steps in an order the test decides. Between two
// steps a session waits at a prompt and touches no file.
#ifndef TESTS_SESSIONS_H_INCLUDED
#define TESTS_SESSIONS_H_INCLUDED

#include <string>
#include <vector>

#include "child.h"

/* ---- a session and its prompts ---------------------------------------------------- */

struct Session {
    Child child;
    ChildLimits limits;   // what the program starts with (its user, the test seams asked for)
    std::string label;    // who it is, for failure messages ("judge A")
    bool isManager = false;
    bool running = false; // started and not yet ended
    size_t seen = 0;      // output up to the end of the last prompt that came
    bool broken = false;  // a prompt did not come: the session was killed
    std::string why;      // what was awaited then, and the output's end
};

// Starts worksdesk in dir and waits for the role menu. Returns false (and
// breaks the session) when it does not come.
bool startSession(Session &s, const std::string &dir, const std::string &label);

// Sends input, then waits for the first of prompts to appear after the
// last prompt; *said receives the output from there through the prompt.
// Returns the index of the prompt that came; -1 when none came, the
// session then killed and broken.
int answer(Session &s, const std::string &input, const std::vector<std::string> &prompts,
           std::string *said = nullptr);

/* ---- starting a role -------------------------------------------------------------- */

// Logs in as the judge name (or the manager) and passes the import report.
// Returns the number of works imported, -1 when the import failed, -2 when
// the dialogue broke.
int startJudge(Session &s, const std::string &dir, const std::string &name);
int startManager(Session &s, const std::string &dir, const std::string &label);

/* ---- commands: each ends at the menu again ------------------------------------------- */

// The results of a command: 1 when it reported success, 0 when it reported
// that it could not be done, -1 when the dialogue broke.
int gradeWork(Session &s, unsigned num, const std::string &grade);
int createWork(Session &s, const std::string &name);
int deleteWork(Session &s, unsigned num);
int modifyWork(Session &s, unsigned num, const std::string &name);
int publishOne(Session &s, unsigned num);
int publishAll(Session &s);
int averages(Session &s);
int sortWorks(Session &s, bool byAverage);

// What a save told: the question asked, and the result lines.
struct SaveOutcome {
    bool done = false;        // the dialogue went through to its end
    int questions = 0;        // times the overwrite question was asked
    bool saved = false;       // "成功保存%d件作品到文件中"
    int works = -1;           // and that number
    bool merged = false;      // the line saying other sessions' saves were kept
    unsigned lost = 0;        // grades that could not be kept
    unsigned renumbered = 0;  // new works that took a new number
    std::string said;         // everything the save wrote
};

// Saves ("3" for a judge, "5" for the manager); answers each overwrite
// question with reply.
SaveOutcome saveWorks(Session &s, int reply = 1);

// Imports again, answering 1 when asked whether to drop unsaved changes.
// Returns the number of works imported, -1 when it failed, -2 when the
// dialogue broke.
int importWorks(Session &s);

/* ---- leaving ------------------------------------------------------------------------ */

enum Leave {
    LEAVE_SAVING,     // 9, 1, and 1 to the save question when asked
    LEAVE_DISCARDING, // 9, 1, and 0 to the save question when asked
    LEAVE_AT_END,     // the input closed at the menu
    LEAVE_KILLED,     // SIGKILL at the menu
};

// Ends the session. The outcome is that of the save made on the way out
// (saved false when none was); done is false when the dialogue broke or
// the program did not end as leaving says it should.
SaveOutcome leaveSession(Session &s, Leave how);

// Kills a session that is still running (the end of a failed test).
void endSession(Session &s);

#endif
