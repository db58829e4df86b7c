// Start-up of qakb-cli: whole-process runs of its reading commands on the
// sample data folder, against programs that do next to nothing in the same
// run (/bin/true, and sqlite3 opening the same database for "select 1").
//   bench_cli [--runs R] [--data DIR] [--cli PATH]
// The folder is made with `qakb-cli init --sample` in a temporary folder
// unless --data names one. The commands are started in turn, one run of each
// per round, so that a busy machine slows them alike; the table gives each
// command's median, its median less the one of /bin/true (the cost of
// starting any process here) and its fastest run (what it costs on a quiet
// machine). qakb-cli is a front that hands what its quick search does not
// answer to qakb-cli-core: the qakb-cli-core rows, the same commands without
// the front, show what it costs. In a folder of its own making the search
// file is there (the qakb-cli search rows read it; qakb-cli-core's search
// runs on the database). `look` goes on to qakb-cli-draw: its row
// against the same command run by qakb-cli-draw itself is the cost of both
// hand-overs.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Task
{
    QString label;
    QStringList command; // program and arguments
    std::vector<double> times;
};

// Runs the command with standard output and error thrown away; the wall time
// in milliseconds, or a negative number when it could not run or failed.
double timeRun(const QStringList &command)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : command)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Start-up of qakb-cli's reading commands"));
    parser.addHelpOption();
    parser.addOption({"runs", "runs of each command", "R", "40"});
    parser.addOption({"data", "an existing data folder (it is only read)", "DIR"});
    parser.addOption({"cli", "the qakb-cli to measure", "PATH",
                      QCoreApplication::applicationDirPath() + QStringLiteral("/qakb-cli")});
    parser.process(app);
    const int runs = qMax(1, parser.value("runs").toInt());
    const QString cli = QFileInfo(parser.value("cli")).absoluteFilePath();
    const QString core = QFileInfo(cli).dir().filePath(QStringLiteral("qakb-cli-core"));
    const QString draw = QFileInfo(cli).dir().filePath(QStringLiteral("qakb-cli-draw"));

    QTemporaryDir tmp;
    QString data = parser.value("data");
    if (data.isEmpty()) {
        data = tmp.filePath(QStringLiteral("kb"));
        if (timeRun({cli, "--data", data, "init", "--sample"}) < 0) {
            fprintf(stderr, "bench_cli: %s init --sample failed\n", qPrintable(cli));
            return 1;
        }
    }
    const QString db = data + QStringLiteral("/Database/Data.db");
    if (parser.value("data").isEmpty()) {
        // The search file a one-off search reads is only made from a database
        // left alone for a few seconds: the new one is made to look so, and
        // one search makes the file.
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 10;
        times[1] = times[0];
        if (utimensat(AT_FDCWD, QFile::encodeName(db).constData(), times, 0) != 0
            || timeRun({cli, "--data", data, "search", "x"}) < 0) {
            fprintf(stderr, "bench_cli: cannot make the search file of %s\n", qPrintable(db));
            return 1;
        }
    }
    QFile text(tmp.filePath(QStringLiteral("pairs.txt")));
    if (!text.open(QIODevice::WriteOnly))
        return 1;
    text.write("Q: first question?\nA: its answer.\nQ: second question?\nA: another answer.\n");
    text.close();

    std::vector<Task> tasks;
    tasks.push_back({"/bin/true", {"/bin/true"}, {}});
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (!sqlite.isEmpty())
        tasks.push_back({"sqlite3 DB \"select 1\"", {sqlite, "-readonly", db, "select 1"}, {}});
    const QStringList base{cli, "--data", data};
    tasks.push_back({"qakb-cli md5", base + QStringList{"md5", "secret"}, {}});
    tasks.push_back({"qakb-cli subjects", base + QStringList{"subjects"}, {}});
    tasks.push_back({"qakb-cli path", base + QStringList{"path", "3"}, {}});
    tasks.push_back({"qakb-cli search", base + QStringList{"search", QString::fromUtf8("آبی")}, {}});
    tasks.push_back({"qakb-cli search --count", base + QStringList{"search", "--count", QString::fromUtf8("نور")}, {}});
    tasks.push_back({"qakb-cli parse", {cli, "parse", text.fileName()}, {}});
    tasks.push_back({"qakb-cli rtf", base + QStringList{"rtf", "--question", "1", tmp.filePath("answer")}, {}});
    tasks.push_back({"qakb-cli export", base + QStringList{"export", "--subject", "3", tmp.filePath("subject")}, {}});
    if (QFileInfo::exists(core)) {
        const QStringList direct{core, "--data", data};
        tasks.push_back({"qakb-cli-core md5", direct + QStringList{"md5", "secret"}, {}});
        tasks.push_back({"qakb-cli-core search", direct + QStringList{"search", QString::fromUtf8("آبی")}, {}});
    }
    tasks.push_back({"qakb-cli look (handed over)", base + QStringList{"look", "About"}, {}});
    if (QFileInfo::exists(draw))
        tasks.push_back({"qakb-cli-draw look", {draw, "--data", data, "look", "About"}, {}});

    for (Task &t : tasks) {
        if (timeRun(t.command) < 0) {
            fprintf(stderr, "bench_cli: '%s' failed: %s\n", qPrintable(t.label), qPrintable(t.command.join(' ')));
            return 1;
        }
    }
    for (int r = 0; r < runs; ++r) {
        for (Task &t : tasks) {
            const double ms = timeRun(t.command);
            if (ms < 0) {
                fprintf(stderr, "bench_cli: '%s' failed in run %d\n", qPrintable(t.label), r + 1);
                return 1;
            }
            t.times.push_back(ms);
        }
    }

    const double floor = median(tasks.front().times);
    printf("%d runs of each, data folder %s\n", runs, qPrintable(data));
    printf("%-30s %12s %18s %12s\n", "command", "median", "less /bin/true", "fastest");
    for (const Task &t : tasks)
        printf("%-30s %9.2f ms %15.2f ms %9.2f ms\n", qPrintable(t.label), median(t.times), median(t.times) - floor,
               *std::min_element(t.times.begin(), t.times.end()));
    return 0;
}
