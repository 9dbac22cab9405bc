// The shared "data.txt" fails closed, shown with real worksdesk sessions in
// one folder: one lock every session agrees on whatever became of the lock
// file, a save refused where no lock can be had, waiting shown, every failed
// call of a save leaving the file exactly old or new with no success told,
// no torn file when a save writing in place is killed, the group and mode
// kept when another member of the group saves. The tests' own worksdesk
// (tests/bin/) has the file layer's seams: a call made to fail, a save held
// still at a point (platform/seams.h). The cases with other users and
// groups run as users and groups of their own (numeric ids) and need root.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "gen.h"
#include "public.h"
#include "run.h"
#include "sessions.h"

namespace {

const double TIMEOUT = 30; // seconds for one prompt or pause, far above what any needs

const std::string KEY = "\n请按任意键继续!";
const std::string MENU = "请输入您的选择:";
const std::string WAITING = "\n--------->数据文件正被其他用户保存，请稍候……";
const std::string SAVED = "成功保存";
const std::string MERGED = "\n--------->其他用户保存的评分和作品已一并保留";
const std::string FAILED = "\n--------->保存失败！";
const std::string CANNOT = "\n--------->无法建立数据文件！";
const std::string NOT_SYNCED = "\n--------->作品已写入数据文件，但没能确认已存到磁盘并留下备份，请再保存一次";

// Users and groups of the tests' own: numbers no account has, which root
// can become without an entry in the system's lists.
const int USER_A = 61001, USER_B = 61002;
const int GROUP_A = 61011, GROUP_B = 61012, GROUP_SHARED = 61010;

bool isRoot()
{
    return geteuid() == 0;
}

// A published work numbered num with the given grades.
stuWorksInfo work(unsigned num, const std::vector<std::pair<std::string, float>> &grades = {})
{
    stuWorksInfo w;
    memset(&w, 0, sizeof w);
    w.uNum = num;
    snprintf(w.cName, sizeof w.cName, "作品%u", num);
    snprintf(w.cAuthor, sizeof w.cAuthor, "%s", "作者");
    for (size_t i = 0; i < grades.size() && i < MAX_JUDGES; ++i) {
        snprintf(w.grades[i].cJudgeName, MAX_NAMELEN, "%s", grades[i].first.c_str());
        w.grades[i].nGradeValue = grades[i].second;
    }
    w.cFlag = 1;
    return w;
}

std::string bytesOf(const std::vector<stuWorksInfo> &works)
{
    return std::string((const char *)works.data(), works.size() * sizeof(stuWorksInfo));
}

// The grade judge gave work num in the file's bytes, or -1.
float gradeIn(const std::string &bytes, unsigned num, const std::string &judge)
{
    for (size_t at = 0; at + sizeof(stuWorksInfo) <= bytes.size(); at += sizeof(stuWorksInfo)) {
        stuWorksInfo w;
        memcpy(&w, bytes.data() + at, sizeof w);
        if (w.uNum != num)
            continue;
        for (const stuGradeInfo &g : w.grades)
            if (judge == std::string(g.cJudgeName, strnlen(g.cJudgeName, MAX_NAMELEN)))
                return g.nGradeValue;
    }
    return -1;
}

// A folder every user may write, with its "data.txt".
struct Desk {
    TempDir dir;
    explicit Desk(const std::string &bytes)
    {
        chmod(dir.path.c_str(), 0777);
        writeFile(data(), bytes);
        chmod(data().c_str(), 0666);
    }
    std::string path() const { return dir.path; }
    std::string data() const { return dir.file("data.txt"); }
    std::string lock() const { return dir.file("data.txt.lock"); }
    std::string bytes() const { return readFile(data()); }
};

// Ends the sessions still running when a test ends early (a session held
// still is let go first, so that its kill is collected).
struct Ending {
    std::vector<Session *> sessions;
    ~Ending()
    {
        for (Session *s : sessions) {
            if (s->running)
                resumeChild(s->child);
            endSession(*s);
        }
    }
};

// What a session is started as: a user and groups (root only), the seams.
ChildLimits startsAs(int uid = -1, int gid = -1, std::vector<int> groups = {}, std::vector<std::string> env = {})
{
    ChildLimits limits;
    limits.runAsUid = uid;
    limits.runAsGid = gid;
    limits.groups = groups;
    limits.env = env;
    return limits;
}

// A save begun ("3" for a judge, "5" for the manager), its end not awaited.
void beginSave(Session &s)
{
    sendInput(s.child, s.isManager ? "5\n" : "3\n");
}

// The rest of a save begun: what it wrote through the key prompt (the menu
// comes again after). Empty when the dialogue broke.
std::string endSave(Session &s)
{
    std::string said;
    if (answer(s, "", {KEY}, &said) < 0 || answer(s, "\n", {MENU}) < 0)
        return "";
    return said;
}

// Waits until the session's output after its last prompt holds text.
bool sessionSays(Session &s, const std::string &text)
{
    return waitForText(s.child, text, s.seen, TIMEOUT);
}

bool holds(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

/* ---- one lock every session agrees on --------------------------------------------------- */

// A judge held inside its save (the lock just taken) while another saves:
// the other waits, says so, and goes on when the first is done, whatever
// became of the lock file between their starts. Both grades stay.
TEST(SharedLock, ASaveWaitsForTheOneUnderWayWhateverBecameOfTheLockFile)
{
    struct Case {
        const char *what;
        std::function<void(const Desk &)> betweenStarts;
    } cases[] = {
        {"the lock file as it was", [](const Desk &) {}},
        {"the lock file deleted", [](const Desk &d) { ASSERT_EQ(0, unlink(d.lock().c_str())); }},
        {"the lock file replaced by a copy",
         [](const Desk &d) {
             writeFile(d.lock() + ".copy", readFile(d.lock()));
             ASSERT_EQ(0, rename((d.lock() + ".copy").c_str(), d.lock().c_str()));
         }},
    };
    // The cases side by side, each in a folder of its own, so that their
    // sessions wait for the lock at the same time.
    const size_t n = sizeof cases / sizeof cases[0];
    std::vector<std::unique_ptr<Desk>> desks;
    Session a[n], b[n];
    Ending ending;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].what);
        desks.push_back(std::unique_ptr<Desk>(new Desk(bytesOf({work(1), work(2), work(3)}))));
        const Desk &desk = *desks.back();
        ending.sessions.push_back(&a[i]);
        ending.sessions.push_back(&b[i]);
        a[i].limits = startsAs(-1, -1, {}, {"WORKSDESK_TEST_PAUSE=save-locked"});
        ASSERT_EQ(3, startJudge(a[i], desk.path(), "评委A")) << a[i].why;
        cases[i].betweenStarts(desk);
        ASSERT_EQ(3, startJudge(b[i], desk.path(), "评委B")) << b[i].why;
        ASSERT_EQ(1, gradeWork(a[i], 1, "81")) << a[i].why;
        ASSERT_EQ(1, gradeWork(b[i], 2, "92")) << b[i].why;

        beginSave(a[i]);
        ASSERT_TRUE(waitStopped(a[i].child, TIMEOUT)) << "A is held inside its save";
        beginSave(b[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(sessionSays(b[i], WAITING)) << gbkToUtf8(b[i].child.output.substr(b[i].seen));
        EXPECT_FALSE(holds(b[i].child.output.substr(b[i].seen), SAVED)) << "B saved while A held the lock";
        resumeChild(a[i].child);
        std::string saidA = endSave(a[i]), saidB = endSave(b[i]);
        EXPECT_TRUE(holds(saidA, SAVED)) << gbkToUtf8(saidA);
        EXPECT_TRUE(holds(saidB, SAVED) && holds(saidB, MERGED)) << gbkToUtf8(saidB);
        EXPECT_EQ(81.0f, gradeIn(desks[i]->bytes(), 1, "评委A"));
        EXPECT_EQ(92.0f, gradeIn(desks[i]->bytes(), 2, "评委B"));
    }
}

// The lock file pulled away while a save holds it (deleted, or replaced):
// another session can lock the new one and save; the save under way finds
// its lock gone before it writes, and is refused. Saved again, it keeps
// both grades.
TEST(SharedLock, ASaveWhoseLockFileIsPulledAwayFailsClosed)
{
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by another file" : "deleted");
        Desk desk(bytesOf({work(1), work(2), work(3)}));
        Session a, b;
        Ending ending{{&a, &b}};
        a.limits = startsAs(-1, -1, {}, {"WORKSDESK_TEST_PAUSE=save-locked"});
        ASSERT_EQ(3, startJudge(a, desk.path(), "评委A")) << a.why;
        ASSERT_EQ(3, startJudge(b, desk.path(), "评委B")) << b.why;
        ASSERT_EQ(1, gradeWork(a, 1, "81")) << a.why;
        ASSERT_EQ(1, gradeWork(b, 2, "92")) << b.why;
        beginSave(a);
        ASSERT_TRUE(waitStopped(a.child, TIMEOUT));
        if (replaced)
            writeFile(desk.lock() + ".new", "");
        ASSERT_EQ(0, replaced ? rename((desk.lock() + ".new").c_str(), desk.lock().c_str()) : unlink(desk.lock().c_str()));

        SaveOutcome saved = saveWorks(b);
        ASSERT_TRUE(saved.done) << b.why;
        EXPECT_TRUE(saved.saved) << gbkToUtf8(saved.said);
        const std::string afterB = desk.bytes();
        resumeChild(a.child);
        std::string saidA = endSave(a);
        EXPECT_TRUE(holds(saidA, FAILED)) << gbkToUtf8(saidA);
        EXPECT_TRUE(holds(saidA, "\n--------->data.txt.lock在保存期间被删除或替换，这次没有保存，请再保存一次"))
            << gbkToUtf8(saidA);
        EXPECT_FALSE(holds(saidA, SAVED));
        EXPECT_TRUE(sameBytes(afterB, desk.bytes())) << "the refused save wrote nothing";

        saved = saveWorks(a);
        ASSERT_TRUE(saved.done) << a.why;
        EXPECT_TRUE(saved.saved && saved.merged) << gbkToUtf8(saved.said);
        EXPECT_EQ(81.0f, gradeIn(desk.bytes(), 1, "评委A"));
        EXPECT_EQ(92.0f, gradeIn(desk.bytes(), 2, "评委B"));
    }
}

// Where the lock cannot be had, no save writes: it says why in one line
// after "保存失败！" and what to change; the session's start still reads
// the file, and the file is untouched.
TEST(SharedLock, WhereTheLockCannotBeHadASaveIsRefusedAndAReadStillReads)
{
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<void(const Desk &)> make; // makes the lock file as the case has it
        ChildLimits limits;                    // the saving session's
        std::string line;                      // the line after "保存失败！" ("%s": the lock file's path)
    } cases[] = {
        {"the lock file turned into a folder", false,
         [](const Desk &d) { ASSERT_EQ(0, mkdir(d.lock().c_str(), 0755)); }, startsAs(),
         "%s不是普通文件（可能是文件夹），请把它移走后再保存"},
        {"a lock file only root may write, the data file anyone's, a session of another user", true,
         [](const Desk &d) {
             writeFile(d.lock(), "");
             ASSERT_EQ(0, chmod(d.lock().c_str(), 0600));
         },
         startsAs(USER_B, GROUP_B),
         "无法写入锁文件%s：凡是可以修改数据文件的用户都必须能写入它，请它的主人放宽权限"},
        {"a file system that takes no locks (a network share without its lock service)", false,
         [](const Desk &) {}, startsAs(-1, -1, {}, {"WORKSDESK_TEST_FAULTS=lock-fcntl:1:37,lock-fcntl:2:37"}),
         "无法锁定%s：这里的文件系统不支持文件锁，网络共享必须转发文件锁（如开启NFS的锁服务）"},
    };
    static_assert(ENOLCK == 37, "the seam's error number is ENOLCK's");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsRoot && !isRoot()) {
            RecordProperty("skipped", std::string(k.what) + ": needs root, to run as another user");
            continue;
        }
        const std::string old = bytesOf({work(1), work(2)});
        Desk desk(old);
        k.make(desk);
        Session s;
        Ending ending{{&s}};
        s.limits = k.limits;
        ASSERT_EQ(2, startJudge(s, desk.path(), "评委")) << s.why; // the read goes on
        ASSERT_EQ(1, gradeWork(s, 1, "70")) << s.why;
        SaveOutcome saved = saveWorks(s);
        ASSERT_TRUE(saved.done) << s.why;
        std::string line = k.line;
        line.replace(line.find("%s"), 2, "data.txt.lock");
        EXPECT_TRUE(holds(saved.said, FAILED + "\n--------->" + line)) << gbkToUtf8(saved.said);
        EXPECT_FALSE(saved.saved);
        EXPECT_TRUE(sameBytes(old, desk.bytes()));
        EXPECT_EQ(-1.0f, gradeIn(desk.bytes(), 1, "评委"));
    }
}

// A lock file made while the data file was its owner's alone (0600), then
// the data file shared with a group: the owner's next lock widens the lock
// file to the group, and a member of the group then waits for the owner's
// save and saves, both grades kept. Before that, the member's save is
// refused, its read goes on.
TEST(SharedLock, ALockFileMadeBeforeTheFileWasSharedOpensToTheGroup)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root, to run sessions as users of a group";
    Desk desk(bytesOf({work(1), work(2)}));
    ASSERT_EQ(0, chown(desk.data().c_str(), USER_A, GROUP_A));
    ASSERT_EQ(0, chmod(desk.data().c_str(), 0600));
    Session a, b;
    Ending ending{{&a, &b}};
    a.limits = startsAs(USER_A, GROUP_A, {GROUP_SHARED}, {"WORKSDESK_TEST_PAUSE=save-locked"});
    a.limits.umask = 077;
    ASSERT_EQ(2, startJudge(a, desk.path(), "评委A")) << a.why;
    struct stat st;
    ASSERT_EQ(0, stat(desk.lock().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // Shared with the group afterwards.
    ASSERT_EQ(0, chown(desk.data().c_str(), USER_A, GROUP_SHARED));
    ASSERT_EQ(0, chmod(desk.data().c_str(), 0660));
    b.limits = startsAs(USER_B, GROUP_B, {GROUP_SHARED});
    ASSERT_EQ(2, startJudge(b, desk.path(), "评委B")) << b.why;
    ASSERT_EQ(1, gradeWork(b, 2, "92")) << b.why;
    SaveOutcome saved = saveWorks(b);
    ASSERT_TRUE(saved.done) << b.why;
    EXPECT_TRUE(holds(saved.said, FAILED + "\n--------->无法写入锁文件")) << gbkToUtf8(saved.said);

    ASSERT_EQ(1, gradeWork(a, 1, "81")) << a.why;
    beginSave(a);
    ASSERT_TRUE(waitStopped(a.child, TIMEOUT));
    ASSERT_EQ(0, stat(desk.lock().c_str(), &st));
    EXPECT_EQ(0660u, st.st_mode & 0777) << "widened by its owner";
    EXPECT_EQ((gid_t)GROUP_SHARED, st.st_gid);
    beginSave(b);
    ASSERT_TRUE(sessionSays(b, WAITING)) << gbkToUtf8(b.child.output.substr(b.seen));
    resumeChild(a.child);
    std::string saidA = endSave(a), saidB = endSave(b);
    EXPECT_TRUE(holds(saidA, SAVED)) << gbkToUtf8(saidA);
    EXPECT_TRUE(holds(saidB, SAVED)) << gbkToUtf8(saidB);
    EXPECT_EQ(81.0f, gradeIn(desk.bytes(), 1, "评委A"));
    EXPECT_EQ(92.0f, gradeIn(desk.bytes(), 2, "评委B"));
}

/* ---- waiting is shown ---------------------------------------------------------------------- */

// While a save is held inside, every session that needs the file says once
// that it waits (a save, a judge's start, an import) and goes on by itself
// when the lock is free, without a key.
TEST(SharedLock, WaitingIsShownAndGoesOnByItself)
{
    Desk desk(bytesOf({work(1), work(2)}));
    Session holder, saver, starter, importer;
    Ending ending{{&holder, &saver, &starter, &importer}};
    holder.limits = startsAs(-1, -1, {}, {"WORKSDESK_TEST_PAUSE=save-locked"});
    ASSERT_EQ(2, startJudge(holder, desk.path(), "评委甲")) << holder.why;
    ASSERT_EQ(2, startJudge(saver, desk.path(), "评委乙")) << saver.why;
    ASSERT_EQ(2, startManager(importer, desk.path(), "manager")) << importer.why;
    ASSERT_EQ(1, gradeWork(holder, 1, "81")) << holder.why;
    ASSERT_EQ(1, gradeWork(saver, 2, "92")) << saver.why;
    beginSave(holder);
    ASSERT_TRUE(waitStopped(holder.child, TIMEOUT));

    // The three ask for the file one after another without waiting, so
    // that they wait for it at the same time.
    beginSave(saver);
    ASSERT_TRUE(startSession(starter, desk.path(), "judge 丙"));
    ASSERT_EQ(0, answer(starter, "1\n", {"请输入您的姓名："}));
    sendInput(starter.child, "评委丙\n");
    sendInput(importer.child, "6\n");
    ASSERT_TRUE(sessionSays(saver, WAITING));
    ASSERT_TRUE(sessionSays(starter, WAITING));
    ASSERT_TRUE(sessionSays(importer, WAITING));

    resumeChild(holder.child);
    EXPECT_TRUE(holds(endSave(holder), SAVED));
    EXPECT_TRUE(holds(endSave(saver), SAVED));
    std::string said;
    ASSERT_EQ(0, answer(starter, "", {"请按任意键继续"}, &said)) << starter.why;
    EXPECT_TRUE(holds(said, "------>共导入2件作品")) << gbkToUtf8(said);
    ASSERT_EQ(0, answer(importer, "", {KEY}, &said)) << importer.why;
    EXPECT_TRUE(holds(said, "成功导入2件作品")) << gbkToUtf8(said);
    for (Session *s : {&saver, &starter, &importer}) {
        size_t first = s->child.output.find(WAITING);
        EXPECT_EQ(std::string::npos, s->child.output.find(WAITING, first + 1)) << s->label << ": said once";
    }
}

/* ---- every failed call fails closed -------------------------------------------------------- */

namespace {

// A save as the fault cases make it: the folder set up, a judge's grade,
// the save, then the same save again and a second grade saved.
struct SaveScene {
    const char *what;
    std::function<void(const std::string &dir)> setUp;      // the folder before the judge starts
    std::function<void(const std::string &dir)> beforeSave; // another session's save meanwhile, or nothing
};

const SaveScene SCENES[] = {
    {"a new file takes the old one's place", [](const std::string &) {}, [](const std::string &) {}},
    {"merging what another session saved meanwhile", [](const std::string &) {},
     [](const std::string &dir) {
         writeFile(dir + "/other", bytesOf({work(1), work(2, {{"老评委", 60}}), work(3)}));
         rename((dir + "/other").c_str(), (dir + "/data.txt").c_str());
     }},
    {"a file with a second name, written in place",
     [](const std::string &dir) { link((dir + "/data.txt").c_str(), (dir + "/other.txt").c_str()); },
     [](const std::string &) {}},
};

// One run of a scene under faults ("" for none): what each save said and
// what the file held after it.
struct SceneRun {
    bool done = false;
    std::string why;        // where it broke
    std::string said[3];    // the first save, the same again, the second grade's save
    std::string file[3];    // the file after each
    std::string errors;     // standard error (the trace when asked)
    std::vector<std::string> entries; // the folder at the end
    std::string folder;     // its path, while the run's value lives
};

SceneRun runScene(const SaveScene &scene, const std::string &faults, bool trace)
{
    SceneRun r;
    Desk desk(bytesOf({work(1), work(2), work(3)}));
    scene.setUp(desk.path());
    Session s;
    Ending ending{{&s}};
    std::vector<std::string> env;
    if (!faults.empty())
        env.push_back("WORKSDESK_TEST_FAULTS=" + faults);
    if (trace)
        env.push_back("WORKSDESK_TEST_TRACE=1");
    s.limits = startsAs(-1, -1, {}, env);
    if (startJudge(s, desk.path(), "评委") != 3 || gradeWork(s, 1, "77") != 1) {
        r.why = s.why;
        return r;
    }
    scene.beforeSave(desk.path());
    for (int step = 0; step < 3; ++step) {
        if (step == 2 && gradeWork(s, 2, "66") != 1) {
            r.why = s.why;
            return r;
        }
        SaveOutcome o = saveWorks(s);
        if (!o.done) {
            r.why = s.why;
            return r;
        }
        r.said[step] = o.said;
        r.file[step] = desk.bytes();
    }
    SaveOutcome left = leaveSession(s, LEAVE_DISCARDING);
    r.done = left.done;
    r.errors = s.child.errors;
    r.entries = dirEntries(desk.path());
    return r;
}

// The calls the first save of a scene makes, as "name:pass" (the pass
// counted from the program's start, as the seams count it).
std::vector<std::string> callsOfTheSave(const SaveScene &scene)
{
    SceneRun r = runScene(scene, "", true);
    std::vector<std::string> calls;
    std::map<std::string, int> passes;
    int saves = 0; // marks of a save's lock seen so far: the first save is the first
    size_t at = 0;
    for (size_t end; (end = r.errors.find('\n', at)) != std::string::npos && saves < 2; at = end + 1) {
        std::string line = r.errors.substr(at, end - at);
        if (line.compare(0, 5, "seam ") != 0)
            continue;
        std::string name = line.substr(5);
        saves += name == "lock-for-save";
        int pass = ++passes[name];
        static const std::set<std::string> points = {"lock-for-save", "lock-for-read", "save-locked", "read-locked",
                                                      "replace-synced", "inplace-undo", "inplace-written"};
        if (saves == 1 && points.count(name) == 0)
            calls.push_back(name + ":" + std::to_string(pass));
    }
    return calls;
}

} // namespace

class FailingCall : public testing::TestWithParam<int> {};

// Each call of a save made to fail in turn, with each of a few errors: the
// save never says it succeeded, the file is exactly the old one (or, once
// the new one is in place and only its sync or the backups' turn failed,
// the new one, with a line saying so); saving again then succeeds with
// nothing lost, and once one more save has run nothing is left in the
// folder but the file, its lock and its backups, which hold every version.
TEST_P(FailingCall, LeavesTheFileOldOrNewAndNeverSaysItSaved)
{
    const SaveScene &scene = SCENES[GetParam()];
    SCOPED_TRACE(scene.what);
    SceneRun clean = runScene(scene, "", false);
    ASSERT_TRUE(clean.done) << clean.why;
    ASSERT_TRUE(holds(clean.said[0], SAVED)) << gbkToUtf8(clean.said[0]);
    const std::string old = bytesOf({work(1), work(2), work(3)});
    const std::string before = GetParam() == 1 ? bytesOf({work(1), work(2, {{"老评委", 60}}), work(3)}) : old;
    const std::string fresh = clean.file[0], last = clean.file[2];
    ASSERT_NE(before, fresh);
    ASSERT_EQ(fresh, clean.file[1]) << "the same save again writes the same";

    std::vector<std::string> calls = callsOfTheSave(scene);
    ASSERT_GT(calls.size(), 10u) << "the trace of the save";
    int failures = 0, notSynced = 0;
    for (const std::string &call : calls)
        for (int error : {EIO, ENOSPC, EACCES}) {
            if (call.compare(0, 11, "lock-fcntl:") == 0 && error == EACCES)
                continue; // what a lock held by another process answers: the save waits, and goes on
            std::string fault = call + ":" + std::to_string(error);
            SCOPED_TRACE(fault);
            SceneRun r = runScene(scene, fault, false);
            ASSERT_TRUE(r.done) << r.why;
            EXPECT_TRUE(r.errors.empty()) << r.errors;
            EXPECT_FALSE(holds(r.said[0], SAVED)) << gbkToUtf8(r.said[0]);
            EXPECT_TRUE(holds(r.said[0], FAILED) || holds(r.said[0], CANNOT)) << gbkToUtf8(r.said[0]);
            if (holds(r.said[0], NOT_SYNCED)) {
                EXPECT_TRUE(sameBytes(fresh, r.file[0]));
                ++notSynced;
            } else {
                EXPECT_TRUE(sameBytes(before, r.file[0])) << gbkToUtf8(r.said[0]);
            }
            EXPECT_TRUE(holds(r.said[1], SAVED)) << gbkToUtf8(r.said[1]);
            EXPECT_EQ(GetParam() == 1 && !holds(r.said[0], NOT_SYNCED), holds(r.said[1], MERGED))
                << "only another session's save is merged: " << gbkToUtf8(r.said[1]);
            EXPECT_TRUE(sameBytes(fresh, r.file[1]));
            EXPECT_TRUE(sameBytes(last, r.file[2]));
            for (const std::string &name : r.entries) {
                bool companion = name == "data.txt.lock" || name == "other.txt" || name == "data.txt.history" ||
                                 name.compare(0, 12, "data.txt.bak") == 0;
                EXPECT_TRUE(name == "data.txt" || companion) << "left in the folder: " << name;
            }
            ++failures;
        }
    RecordProperty("faults", failures);
    RecordProperty("not_synced", notSynced);
    printf("%s: %zu calls, %d faults, %d after the new file was in place\n", scene.what, calls.size(), failures,
           notSynced);
    std::string all;
    for (const std::string &call : calls)
        all += " " + call;
    printf("the calls:%s\n", all.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scenes, FailingCall, testing::Range(0, 3));

/* ---- no torn file ------------------------------------------------------------------------- */

namespace {

const uint32_t TORN_WORKS = 100000;

// The bytes of a generated data file of n works.
std::string seedBytes(uint32_t n)
{
    TempDir tmp;
    writeBenchData(tmp.file("seed").c_str(), n, 99);
    return readFile(tmp.file("seed"));
}

// The numbers of the first and the last published work of a data file: a
// save that grades both changes the file at its two ends, so that a write
// cut short shows.
std::pair<uint32_t, uint32_t> endsPublished(const std::string &bytes)
{
    std::pair<uint32_t, uint32_t> ends(0, 0);
    for (size_t at = 0; at + sizeof(stuWorksInfo) <= bytes.size(); at += sizeof(stuWorksInfo)) {
        stuWorksInfo w;
        memcpy(&w, bytes.data() + at, sizeof w);
        if (w.cFlag == 1) {
            if (ends.first == 0)
                ends.first = w.uNum;
            ends.second = w.uNum;
        }
    }
    return ends;
}

// Starts a judge in dir (with limits) who grades the works nums, and waits
// at the menu with the grades given. Returns true when there.
bool readyToSave(Child &c, const std::string &dir, std::pair<uint32_t, uint32_t> nums,
                 const ChildLimits &limits = ChildLimits())
{
    if (!startChild(c, programPath("worksdesk"), dir, limits))
        return false;
    sendInput(c, "1\nkilltest\n\n2\n" + std::to_string(nums.first) + "\n77\n\n2\n" + std::to_string(nums.second) +
                     "\n78\n\n");
    size_t second = std::string::npos;
    return waitForText(c, "评分成功！", 0, TIMEOUT * 4) &&
           waitForText(c, "评分成功！", c.output.find("评分成功！") + 1, TIMEOUT) &&
           (second = c.output.rfind("评分成功！")) != std::string::npos && waitForText(c, MENU, second, TIMEOUT);
}

// Whether the file at path holds exactly bytes, compared where it lies; on a
// difference, where it is (sameBytes on a copy of the file).
testing::AssertionResult holdsExactly(const std::string &path, const std::string &bytes)
{
    if (fileHolds(path, bytes))
        return testing::AssertionSuccess();
    return sameBytes(bytes, readFile(path)) << " (" << path << ")";
}

// What a start in dir reads: the count it imported, -1 when it failed.
long importedAtStart(const std::string &dir)
{
    Child c = runChild(programPath("worksdesk"), "1\nafter\n\n9\n1\n", dir, TIMEOUT * 4);
    size_t at = c.output.find("共导入");
    return at == std::string::npos ? -1 : strtol(c.output.c_str() + at + strlen("共导入"), nullptr, 10);
}

} // namespace

// A save of a file with a second name writes it in place; killed at any
// instant, the next start reads the old bytes or the new ones exactly (the
// rollback copy put back), both names alike; killed between the rollback
// copy and the end, a read-only program takes the copy for the file. What
// the kills leave is cleared by the next save.
TEST(NoTornFile, AKilledSaveInPlaceLeavesTheOldBytesOrTheNew)
{
    const std::string old = seedBytes(TORN_WORKS);
    std::pair<uint32_t, uint32_t> num = endsPublished(old);
    ASSERT_NE(num.first, num.second);
    TempDir dir;
    const std::string data = dir.file("data.txt"), other = dir.file("other.txt");
    writeFile(data, old);
    ASSERT_EQ(0, link(data.c_str(), other.c_str()));

    // One save to its end: the new bytes, and how long a save takes.
    std::string fresh;
    double saveTime = 0;
    {
        Child c;
        ASSERT_TRUE(readyToSave(c, dir.path, num));
        size_t from = c.output.size();
        double t0 = monoNow();
        sendInput(c, "3\n");
        ASSERT_TRUE(waitForText(c, "成功保存100000件作品", from, TIMEOUT * 4));
        saveTime = monoNow() - t0;
        killChild(c);
        fresh = readFile(data);
        ASSERT_NE(old, fresh);
        writeFile(data, old); // both names again
    }
    // Held at the two ends of the write and killed there: the copy stands
    // for the file until a start that may write puts it back.
    for (const char *point : {"inplace-undo", "inplace-written"}) {
        SCOPED_TRACE(point);
        Child c;
        ASSERT_TRUE(readyToSave(c, dir.path, num, startsAs(-1, -1, {}, {std::string("WORKSDESK_TEST_PAUSE=") + point})));
        sendInput(c, "3\n");
        ASSERT_TRUE(waitStopped(c, TIMEOUT * 4));
        killChild(c);
        // The files are compared where they lie: no copy of 20 MB each time.
        EXPECT_TRUE(holdsExactly(dir.file("data.txt.undo"), old));
        if (std::string(point) == "inplace-written") {
            EXPECT_TRUE(holdsExactly(data, fresh)) << "all the new bytes, the copy still there";
        }
        EXPECT_EQ(100000, importedAtStart(dir.path));
        EXPECT_TRUE(holdsExactly(data, old));
        EXPECT_TRUE(holdsExactly(other, old));
        EXPECT_FALSE(fileExists(dir.file("data.txt.undo")));
    }

    // How long the write itself takes, from the rollback copy in place to
    // the end of the save.
    const ChildLimits heldAtCopy = startsAs(-1, -1, {}, {"WORKSDESK_TEST_PAUSE=inplace-undo"});
    double writeTime = 0;
    {
        Child c;
        ASSERT_TRUE(readyToSave(c, dir.path, num, heldAtCopy));
        size_t from = c.output.size();
        sendInput(c, "3\n");
        ASSERT_TRUE(waitStopped(c, TIMEOUT * 4));
        double t0 = monoNow();
        resumeChild(c);
        ASSERT_TRUE(waitForText(c, "成功保存100000件作品", from, TIMEOUT * 4));
        writeTime = monoNow() - t0;
        killChild(c);
        writeFile(data, old);
    }

    // Kills at random instants: of the whole save in even trials, of the
    // write in place in odd ones.
    std::mt19937 rng(4242);
    int oldSeen = 0, newSeen = 0, undone = 0;
    const double budget = monoNow() + 40; // seconds for all trials
    for (int trial = 0; trial < 40 && monoNow() < budget; ++trial) {
        bool inWrite = trial % 2 == 1;
        Child c;
        ASSERT_TRUE(readyToSave(c, dir.path, num, inWrite ? heldAtCopy : ChildLimits()));
        double delay = std::uniform_real_distribution<double>(0, (inWrite ? writeTime : saveTime) * 1.2)(rng);
        sendInput(c, "3\n");
        if (inWrite) {
            ASSERT_TRUE(waitStopped(c, TIMEOUT * 4));
            resumeChild(c);
        }
        usleep((useconds_t)(delay * 1e6));
        killChild(c);
        if (fileExists(dir.file("data.txt.undo"))) {
            ++undone;
            ASSERT_TRUE(holdsExactly(dir.file("data.txt.undo"), old)) << "trial " << trial;
        }
        ASSERT_EQ(100000, importedAtStart(dir.path)) << "trial " << trial;
        bool isOld = fileHolds(data, old);
        ASSERT_TRUE(isOld || fileHolds(data, fresh))
            << "trial " << trial << ", killed after " << delay << " s: " << readFile(data).size() << " bytes";
        ASSERT_TRUE(holdsExactly(other, isOld ? old : fresh)) << "trial " << trial;
        (isOld ? oldSeen : newSeen) += 1;
        writeFile(data, old);
    }
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
    RecordProperty("undone", undone);
    EXPECT_GT(oldSeen + newSeen, 10);

    Child c;
    ASSERT_TRUE(readyToSave(c, dir.path, num));
    size_t from = c.output.size();
    sendInput(c, "3\n");
    ASSERT_TRUE(waitForText(c, "成功保存100000件作品", from, TIMEOUT * 4));
    killChild(c);
    for (const std::string &name : dirEntries(dir.path))
        EXPECT_TRUE(name == "data.txt" || name == "other.txt" || name == "data.txt.lock" ||
                    name == "data.txt.history" || name.compare(0, 12, "data.txt.bak") == 0)
            << "left in the folder: " << name;
}

// Leftovers of earlier builds go too: a backup that was a second name of
// the file itself, and the temporary name of such a backup.
TEST(NoTornFile, ASaveClearsWhatEarlierSavesLeft)
{
    const std::string old = bytesOf({work(1), work(2)});
    Desk desk(old);
    ASSERT_EQ(0, link(desk.data().c_str(), desk.dir.file("data.txt.bak").c_str()));
    ASSERT_EQ(0, link(desk.data().c_str(), desk.dir.file("data.txt.saving-bak4242").c_str()));
    writeFile(desk.dir.file("data.txt.saving-Xy12Zq"), "half of a save");
    Child c = runChild(programPath("worksdesk"), "1\n评委\n\n2\n1\n80\n\n3\n\n9\n1\n", desk.path(), TIMEOUT);
    EXPECT_TRUE(holds(c.output, "成功保存2件作品到文件中")) << gbkToUtf8(c.output);
    EXPECT_EQ(80.0f, gradeIn(desk.bytes(), 1, "评委"));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "data.txt.bak", "data.txt.bak.1", "data.txt.history",
                                        "data.txt.lock"}),
              dirEntries(desk.path()));
    EXPECT_EQ(old, readFile(desk.dir.file("data.txt.bak")));
}

/* ---- the owner, the group and the mode ------------------------------------------------------ */

// A member of the file's group saves a file another member owns: the new
// file keeps the group and the mode (its owner becomes the saver, who may
// not give it away), and the owner reads and saves it as before. A user
// who may write the file through its mode alone, outside its group, saves
// it in place: owner, group and mode all stay.
TEST(SharedPermissions, AnotherUserSavesAndTheFileKeepsItsGroupAndMode)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root, to run sessions as users of a group";
    struct Case {
        const char *what;
        gid_t group;
        mode_t mode;
        std::vector<int> saverGroups;
        bool inPlace;
    } cases[] = {
        {"a member of the group", GROUP_SHARED, 0660, {GROUP_SHARED}, false},
        {"a user outside the group, through the mode", GROUP_A, 0666, {}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string old = bytesOf({work(1), work(2)});
        Desk desk(old);
        ASSERT_EQ(0, chown(desk.data().c_str(), USER_A, k.group));
        ASSERT_EQ(0, chmod(desk.data().c_str(), k.mode));
        struct stat before, after;
        ASSERT_EQ(0, stat(desk.data().c_str(), &before));
        ChildLimits saver = startsAs(USER_B, GROUP_B, k.saverGroups);
        Child c = runChild(programPath("worksdesk"), "1\n评委B\n\n2\n1\n80\n\n3\n\n9\n1\n", desk.path(), TIMEOUT, saver);
        EXPECT_TRUE(holds(c.output, "成功保存2件作品到文件中")) << gbkToUtf8(c.output);
        ASSERT_EQ(0, stat(desk.data().c_str(), &after));
        EXPECT_EQ(k.group, after.st_gid);
        EXPECT_EQ(k.mode, after.st_mode & 07777);
        EXPECT_EQ(k.inPlace, before.st_ino == after.st_ino);
        EXPECT_EQ(k.inPlace ? (uid_t)USER_A : (uid_t)USER_B, after.st_uid);
        EXPECT_EQ(old, readFile(desk.dir.file("data.txt.bak")));

        ChildLimits owner = startsAs(USER_A, GROUP_A, {GROUP_SHARED});
        Child o = runChild(programPath("worksdesk"), "1\n评委A\n\n2\n2\n90\n\n3\n\n9\n1\n", desk.path(), TIMEOUT, owner);
        EXPECT_TRUE(holds(o.output, "------>共导入2件作品")) << gbkToUtf8(o.output);
        EXPECT_TRUE(holds(o.output, "成功保存2件作品到文件中")) << gbkToUtf8(o.output);
        EXPECT_EQ(80.0f, gradeIn(desk.bytes(), 1, "评委B"));
        EXPECT_EQ(90.0f, gradeIn(desk.bytes(), 2, "评委A"));
        ASSERT_EQ(0, stat(desk.data().c_str(), &after));
        EXPECT_EQ(k.group, after.st_gid);
        EXPECT_EQ(k.mode, after.st_mode & 07777);
    }
}
